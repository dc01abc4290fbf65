// SPDX-License-Identifier: GPL-3.0-or-later
// The real dialogs behind ModalUi, owned by the main window.
#pragma once

#include "core/modalui.h"

#include <QPointer>
#include <QWidget>

namespace pelloran {

class QtModalUi : public ModalUi {
public:
    explicit QtModalUi(QWidget* owner) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

    void message(const QString& text, const QString& caption, MessageIcon icon) override;
    bool question(const QString& text, const QString& caption) override;
    QString inputBox(const QString& prompt, const QString& caption,
                     const QString& defaultText) override;
    QStringList openFiles(const QString& caption, const QString& filter) override;
    QString chooseFolder(const QString& caption, const QString& startFolder) override;
    bool openUrl(const QUrl& url) override;

private:
    QPointer<QWidget> owner_;
};

}  // namespace pelloran
