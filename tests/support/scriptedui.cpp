// SPDX-License-Identifier: GPL-3.0-or-later
#include "scriptedui.h"

namespace pelloran::testing {

// A plain box takes no answer, so no queue is read; only the record is kept.
void ScriptedUi::message(const QString& text, const QString& caption, MessageIcon icon) {
    shown.append({QStringLiteral("message"), text, caption, icon, {}});
}

// Recorded as a message, with its action button.
bool ScriptedUi::messageWithAction(const QString& text, const QString& caption,
                                   const QString& action) {
    shown.append({QStringLiteral("message"), text, caption, MessageIcon::None, action});
    // Each call takes the next queued answer. With the queue empty it returns false, as if the
    // action button were not pressed.
    return actions.isEmpty() ? false : actions.dequeue();
}

int ScriptedUi::messageWithActions(const QString& text, const QString& caption,
                                   const QStringList& actionButtons) {
    // The captions are joined into extra, so a box with Retry and Skip is recorded as "Retry,
    // Skip", and one string check covers them.
    shown.append({QStringLiteral("message"), text, caption, MessageIcon::None,
                  actionButtons.join(QStringLiteral(", "))});
    // Returns -1 when no choice is queued.
    return choices.isEmpty() ? -1 : choices.dequeue();
}

bool ScriptedUi::question(const QString& text, const QString& caption) {
    shown.append({QStringLiteral("question"), text, caption, MessageIcon::None, {}});
    return answers.isEmpty() ? false : answers.dequeue();
}

QString ScriptedUi::inputBox(const QString& prompt, const QString& caption,
                             const QString& defaultText) {
    shown.append({QStringLiteral("input"), prompt, caption, MessageIcon::None, defaultText});
    return inputs.isEmpty() ? QString() : inputs.dequeue();
}

QStringList ScriptedUi::openFiles(const QString& caption, const QString& filter) {
    shown.append({QStringLiteral("openFiles"), {}, caption, MessageIcon::None, filter});
    return fileLists.isEmpty() ? QStringList() : fileLists.dequeue();
}

QString ScriptedUi::chooseFolder(const QString& caption, const QString& startFolder) {
    shown.append({QStringLiteral("chooseFolder"), {}, caption, MessageIcon::None, startFolder});
    return folders.isEmpty() ? QString() : folders.dequeue();
}

// The callback runs at once, before openUrl returns, with whatever opensUrls holds at that moment.
// A null callback is skipped.
void ScriptedUi::openUrl(const QUrl& url, std::function<void(bool opened)> done) {
    shown.append({QStringLiteral("openUrl"), {}, {}, MessageIcon::None, url.toString()});
    if (done) {
        done(opensUrls);
    }
}

// Filters by kind, so questions, inputs and dialogs are left out. Boxes from messageWithAction and
// messageWithActions are included because they are recorded as "message" too.
QStringList ScriptedUi::messages() const {
    QStringList texts;
    for (const Shown& s : shown) {
        if (s.kind == QLatin1String("message")) {
            texts << s.text;
        }
    }
    return texts;
}

}  // namespace pelloran::testing
