// SPDX-License-Identifier: GPL-3.0-or-later
// A ModalUi that records every box and prompt and answers from queues set up in
// advance by the test.
#pragma once

#include "core/modalui.h"

#include <QList>
#include <QQueue>

namespace pelloran::testing {

struct Shown {
    QString kind;  // "message", "question", "input", "openFiles", "chooseFolder", "openUrl"
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
    QString extra;  // default text, filter, start folder, URL or a box's action button
};

class ScriptedUi : public ModalUi {
public:
    ScriptedUi() { setModalUi(this); }
    ~ScriptedUi() override { setModalUi(nullptr); }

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

    QList<Shown> shown;
    QQueue<bool> answers;           // questions; No when empty
    QQueue<bool> actions;           // boxes with an action button; OK when empty
    QQueue<int> choices;            // boxes with several (the index chosen); OK when empty
    QQueue<QString> inputs;         // input boxes; cancel when empty
    QQueue<QStringList> fileLists;  // file dialogs; cancel when empty
    QQueue<QString> folders;        // folder choosers; cancel when empty
    bool opensUrls = true;          // what openUrl answers: false as without xdg-open

    QStringList messages() const;  // texts of the message boxes, in order
};

}  // namespace pelloran::testing
