// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/sharedialog.h"

#include "core/modalui.h"
#include "share/shareaddress.h"
#include "share/shareserver.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelloran {

// side = (code.size + 2 * kQrQuietZone) * moduleSize. Module (x, y) is drawn at ((x +
// kQrQuietZone) * moduleSize, (y + kQrQuietZone) * moduleSize), so with moduleSize 6 the top-left
// module starts kQrQuietZone * 6 pixels in from each edge.
QImage qrImage(const QrCode& code, int moduleSize) {
    const int side = (code.size + 2 * kQrQuietZone) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    // The white fill makes both the light modules and the quiet zone, so only dark modules are
    // painted.
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code.size; ++y) {
        for (int x = 0; x < code.size; ++x) {
            if (code.dark(x, y)) {
                painter.fillRect((x + kQrQuietZone) * moduleSize, (y + kQrQuietZone) * moduleSize,
                                 moduleSize, moduleSize, Qt::black);
            }
        }
    }
    return image;
}

// share_ is a child of the dialog and goes with it; together with WA_DeleteOnClose, closing the
// dialog ends the server.
ShareDialog::ShareDialog(QWidget* parent) : QDialog(parent), share_(new ShareServer(this)) {
    setWindowTitle(QStringLiteral("Share by QR Code - %1").arg(applicationTitle()));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Point the phone's camera at the code, or open the link in its browser, "
                       "and download the files from the page that opens. The phone must be on "
                       "the same network as this computer."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    code_ = new QLabel(this);
    code_->setAlignment(Qt::AlignCenter);
    code_->setAccessibleName(QStringLiteral("QR code of the link"));
    layout->addWidget(code_);
    auto* linkRow = new QHBoxLayout;
    link_ = new QLineEdit(this);
    link_->setReadOnly(true);
    link_->setAccessibleName(QStringLiteral("Link"));
    copy_ = new QPushButton(QStringLiteral("Copy"), this);
    copy_->setAccessibleName(QStringLiteral("Copy the link"));
    // Copies what the field shows, which start() sets to the server's link.
    connect(copy_, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(link_->text()); });
    linkRow->addWidget(link_, 1);
    linkRow->addWidget(copy_);
    layout->addLayout(linkRow);
    downloadsCaption_ = new QLabel(QStringLiteral("Downloads: none yet."), this);
    layout->addWidget(downloadsCaption_);
    downloads_ = new QListWidget(this);
    downloads_->setAccessibleName(QStringLiteral("Downloads"));
    // Caps the list's height so a long run of downloads scrolls instead of stretching the dialog.
    downloads_->setMaximumHeight(110);
    layout->addWidget(downloads_);
    status_ = new QLabel(
        QStringLiteral("Anyone on this network who has the link can download these files "
                       "until sharing stops: on Stop Sharing, when this window or Pelloran's "
                       "closes, or after %1 minutes without a download.")
            .arg(kShareIdleMinutes),
        this);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    stop_ = new QPushButton(QStringLiteral("Stop Sharing"), this);
    // Stop Sharing closes the dialog rather than only stopping the server; closeEvent() does the
    // stopping. After ended() the same button reads Close.
    connect(stop_, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(stop_);
    layout->addLayout(buttons);

    // Each download the server reports is appended and scrolled into view, and the caption drops
    // its "none yet".
    connect(share_, &ShareServer::downloaded, this,
            [this](const QString& name, const QString& address) {
                downloads_->addItem(downloadText(name, address));
                downloads_->scrollToBottom();
                downloadsCaption_->setText(QStringLiteral("Downloads:"));
            });
    // An idle timeout leaves the dialog open: ended() stops the share, removes the code and shows
    // the reason.
    connect(share_, &ShareServer::timedOut, this, [this] { ended(shareTimedOutText()); });
}

ShareDialog::~ShareDialog() = default;

bool ShareDialog::start(const QStringList& files, QString* why) {
    // A non-empty `why` from shareAddress() means there is no address to share on, and the server
    // is not started.
    const ShareAddress address = shareAddress(ShareWish{});
    if (!address.why.isEmpty()) {
        *why = address.why;
        return false;
    }
    // On failure the server fills *why itself.
    if (!share_->start(files, address.listen, why, address.shown)) {
        return false;
    }
    link_->setText(share_->link());
    // Puts the cursor at 0 so that a link longer than the field shows its start.
    link_->setCursorPosition(0);
    // When no code can be made, the label stays empty and the link can still be used as text.
    if (const std::optional<QrCode> code = makeQrCode(share_->link())) {
        code_->setPixmap(QPixmap::fromImage(qrImage(*code, 6)));
    }
    return true;
}

QString ShareDialog::link() const {
    return link_->text();
}

QImage ShareDialog::codeImage() const {
    // An empty pixmap converts to a null image, which is what codeImage() gives once ended() has
    // cleared the label.
    return code_->pixmap().toImage();
}

QStringList ShareDialog::downloads() const {
    QStringList lines;
    for (int i = 0; i < downloads_->count(); ++i) {
        lines << downloads_->item(i)->text();
    }
    return lines;
}

QString ShareDialog::status() const {
    return status_->text();
}

void ShareDialog::closeEvent(QCloseEvent* event) {
    // The share stops before the dialog closes, and with WA_DeleteOnClose before it is deleted.
    share_->stop();
    QDialog::closeEvent(event);
}

// The link no longer works: its code goes, so that no phone scans it.
void ShareDialog::ended(const QString& why) {
    share_->stop();
    code_->clear();
    code_->setText(QStringLiteral("Sharing has ended."));
    // The dialog stays open in this state; only its controls change, and stop_ still closes it.
    link_->setEnabled(false);
    copy_->setEnabled(false);
    status_->setText(why);
    stop_->setText(QStringLiteral("Close"));
}

}  // namespace pelloran
