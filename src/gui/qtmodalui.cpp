// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/qtmodalui.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace pelloran {

void QtModalUi::message(const QString& text, const QString& caption, MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    caption, text, QMessageBox::Ok, owner_);
    box.exec();
}

bool QtModalUi::question(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, owner_);
    return box.exec() == QMessageBox::Yes;
}

QString QtModalUi::inputBox(const QString& prompt, const QString& caption,
                            const QString& defaultText) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(owner_, caption, prompt, QLineEdit::Normal, defaultText, &ok);
    return ok ? text : QString();
}

QStringList QtModalUi::openFiles(const QString& caption, const QString& filter) {
    // Qt's own dialog matches the filter without regard to letter case.
    return QFileDialog::getOpenFileNames(owner_, caption, QString(), filter, nullptr,
                                         QFileDialog::DontUseNativeDialog);
}

QString QtModalUi::chooseFolder(const QString& caption, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(owner_, caption, startFolder,
                                             QFileDialog::ShowDirsOnly);
}

bool QtModalUi::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace pelloran
