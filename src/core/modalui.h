// SPDX-License-Identifier: GPL-3.0-or-later
// Every modal interaction of the program goes through this interface, so that tests
// can answer it in advance and see exactly what a user would have seen.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QObject;

namespace pelloran {

enum class MessageIcon { None, Warning };

class ModalUi {
public:
    virtual ~ModalUi() = default;
    // A box with the OK button only.
    virtual void message(const QString& text, const QString& caption, MessageIcon icon) = 0;
    // A box with OK and one more button, `action`, beside it, and no icon; true when
    // the user chose the action.
    virtual bool messageWithAction(const QString& text, const QString& caption,
                                   const QString& action) = 0;
    // A box with OK and the `actions` beside it, and no icon: the index of the action
    // chosen, or -1 for OK. Where a face has no such box, the first action alone.
    virtual int messageWithActions(const QString& text, const QString& caption,
                                   const QStringList& actions);
    // A box with Yes and No and no icon; true for Yes.
    virtual bool question(const QString& text, const QString& caption) = 0;
    // An input prompt; the empty text when cancelled or cleared.
    virtual QString inputBox(const QString& prompt, const QString& caption,
                             const QString& defaultText) = 0;
    // A file-open dialog with multiple selection; full paths in the dialog's order,
    // empty when cancelled.
    virtual QStringList openFiles(const QString& caption, const QString& filter) = 0;
    // A folder chooser; the chosen folder, or the empty text when cancelled.
    virtual QString chooseFolder(const QString& caption, const QString& startFolder) = 0;
    // Opens a web page in the browser or a folder in the file manager, and later calls
    // `done` (when given) with whether something opened it.
    virtual void openUrl(const QUrl& url, std::function<void(bool opened)> done = {}) = 0;

    // Whether one of this interface's boxes or dialogs is waiting for an answer.
    bool dialogOpen() const { return openDialogs_ > 0; }

protected:
    // Held by an implementation for as long as a box or dialog of its own is open.
    class Showing {
    public:
        explicit Showing(ModalUi& ui);
        ~Showing();
        Showing(const Showing&) = delete;
        Showing& operator=(const Showing&) = delete;

    private:
        ModalUi& ui_;
    };

private:
    int openDialogs_ = 0;
};

// The interface in use; the window installs the real dialogs, tests a scripted one.
ModalUi& modalUi();
void setModalUi(ModalUi* ui);

// The caption of every box and prompt that names no caption of its own.
QString applicationTitle();
// Cuts a product name at its last space, again while longer than 40 characters;
// a name without a space is kept whole.
QString makeApplicationTitle(const QString& productName);
void setApplicationTitle(const QString& title);

// An information box: OK only, no icon, the application title as caption.
void showInfo(const QString& text);

// A box that reports the end of work done in the background: `show` opens it through
// modalUi(). It opens at once when no box or dialog is open; otherwise it waits until
// none is, so that it never comes up over a dialog and takes the keys meant for it.
// Waiting boxes open one at a time, in the order asked; one whose `context` has gone
// by then is dropped.
void showWhenNoDialog(QObject* context, std::function<void()> show);

}  // namespace pelloran
