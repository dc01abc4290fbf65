// SPDX-License-Identifier: GPL-3.0-or-later
// The real dialogs behind ModalUi, owned by the main window.
#pragma once

#include "core/modalui.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QDialog;

namespace pelloran {

class QtModalUi : public ModalUi {
public:
    explicit QtModalUi(QWidget* owner) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

    void message(const QString& text, const QString& caption, MessageIcon icon) override;
    bool messageWithAction(const QString& text, const QString& caption,
                           const QString& action) override;
    int messageWithActions(const QString& text, const QString& caption,
                           const QStringList& actions) override;
    bool question(const QString& text, const QString& caption) override;
    QString inputBox(const QString& prompt, const QString& caption,
                     const QString& defaultText) override;
    QStringList openFiles(const QString& caption, const QString& filter) override;
    QString chooseFolder(const QString& caption, const QString& startFolder) override;
    void openUrl(const QUrl& url, std::function<void(bool opened)> done = {}) override;

    // The program is ending (a signal): every box and dialog that is open closes as
    // if cancelled, and any asked for later is answered so at once, unseen.
    void closeAll();
    bool closed() const { return closed_; }

private:
    // Shows the dialog modally unless the program is ending; its result code.
    int run(QDialog& dialog);

    QPointer<QWidget> owner_;
    QList<QPointer<QDialog>> open_;
    bool closed_ = false;
};

}  // namespace pelloran
