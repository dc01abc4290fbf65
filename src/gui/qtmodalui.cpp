// SPDX-License-Identifier: GPL-3.0-or-later
// The real dialogs behind ModalUi.
#include "gui/qtmodalui.h"

#include "gui/desktopopen.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace pelloran {

// Once closeAll has run, no dialog is shown any more and every call answers Rejected.
int QtModalUi::run(QDialog& dialog) {
    if (closed_) {
        return QDialog::Rejected;
    }
    const Showing showing(*this);
    open_.append(&dialog);
    const int result = dialog.exec();
    open_.removeAll(&dialog);
    // A dialog closed by closeAll reports Rejected even if it was accepted as it closed.
    return closed_ ? int(QDialog::Rejected) : result;
}

void QtModalUi::closeAll() {
    // closed_ is set before the dialogs are closed, so each run() returning from its exec(), and
    // every later call, sees it.
    closed_ = true;
    // The innermost first: each returns from its own exec() as it closes.
    for (qsizetype i = open_.size() - 1; i >= 0; --i) {
        if (open_[i]) {
            open_[i]->done(QDialog::Rejected);
        }
    }
}

void QtModalUi::message(const QString& text, const QString& caption, MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    caption, text, QMessageBox::Ok, owner_);
    run(box);
}

bool QtModalUi::messageWithAction(const QString& text, const QString& caption,
                                  const QString& action) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner_);
    // Ok stays the default and the escape button, so Enter or Escape never chooses the action.
    QPushButton* chosen = box.addButton(action, QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    run(box);
    // A box closed as the program ends chose nothing.
    return !closed_ && box.clickedButton() == chosen;
}

int QtModalUi::messageWithActions(const QString& text, const QString& caption,
                                  const QStringList& actions) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner_);
    QList<QAbstractButton*> buttons;
    for (const QString& action : actions) {
        buttons << box.addButton(action, QMessageBox::ActionRole);
    }
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    run(box);
    // A box closed as the program ends chose nothing.
    return closed_ ? -1 : static_cast<int>(buttons.indexOf(box.clickedButton()));
}

bool QtModalUi::question(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, owner_);
    // Any answer other than Yes, including a box closed by closeAll, counts as No.
    return run(box) == QMessageBox::Yes;
}

QString QtModalUi::inputBox(const QString& prompt, const QString& caption,
                            const QString& defaultText) {
    QInputDialog dialog(owner_);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(defaultText);
    // A cancelled or closed dialog gives an empty string, the same as an empty entry.
    return run(dialog) == QDialog::Accepted ? dialog.textValue() : QString();
}

QStringList QtModalUi::openFiles(const QString& caption, const QString& filter) {
    // Qt's own dialog matches the filter without regard to letter case.
    QFileDialog dialog(owner_, caption, QString(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // ExistingFiles lets several files be chosen, each of which must already exist.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return run(dialog) == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString QtModalUi::chooseFolder(const QString& caption, const QString& startFolder) {
    QFileDialog dialog(owner_, caption, startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // value(0) gives an empty string when no folder was selected.
    return run(dialog) == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

void QtModalUi::openUrl(const QUrl& url, std::function<void(bool opened)> done) {
    if (closed_) {
        // done is never called here, so a caller must not rely on it being called once the program
        // is ending.
        return;  // the program is ending: nothing more is opened or told
    }
    openOnDesktop(url, owner_, std::move(done));
}

}  // namespace pelloran
