// SPDX-License-Identifier: GPL-3.0-or-later
// The window's face of a share on the local network: the link as a QR code for the
// phone's camera and as text with a Copy button, each download as it happens, and
// "Stop Sharing". It is no modal box: the window stays usable beside it. The share
// ends on Stop Sharing, when the dialog or the window closes, or after
// kShareIdleMinutes without a download.
#pragma once

#include "share/qrcode.h"

#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace pelloran {

class ShareServer;

// The end box's button that shares the results.
inline const QString kShareByQrCode = QStringLiteral("Share by QR Code");

// The code as a picture: `moduleSize` pixels a module, black on white, with the
// quiet zone a reader needs around it.
QImage qrImage(const QrCode& code, int moduleSize);

class ShareDialog : public QDialog {
    Q_OBJECT
public:
    explicit ShareDialog(QWidget* parent = nullptr);
    ~ShareDialog() override;

    // Shares `files` on the local network; false, and why in words for the user,
    // when there is none or nothing can listen there.
    bool start(const QStringList& files, QString* why);
    ShareServer& server() { return *share_; }
    QString link() const;
    // The code as drawn; null once the share has ended.
    QImage codeImage() const;
    // The downloads as listed: "Bells.m4r to 192.168.1.23".
    QStringList downloads() const;
    QString status() const;

    QPushButton* stopButton() const { return stop_; }
    QPushButton* copyButton() const { return copy_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ended(const QString& why);

    ShareServer* share_ = nullptr;
    QLabel* code_ = nullptr;
    QLineEdit* link_ = nullptr;
    QPushButton* copy_ = nullptr;
    QLabel* downloadsCaption_ = nullptr;
    QListWidget* downloads_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* stop_ = nullptr;
};

}  // namespace pelloran
