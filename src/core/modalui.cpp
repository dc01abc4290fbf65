// SPDX-License-Identifier: GPL-3.0-or-later
// The interface every modal interaction goes through.
#include "core/modalui.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QTimer>

namespace pelloran {

namespace {

ModalUi* g_ui = nullptr;
QString g_title = QStringLiteral("Pelloran");

struct WaitingBox {
    QPointer<QObject> context;
    std::function<void()> show;
};
QList<WaitingBox> g_waiting;

// Opens the waiting boxes while no other is open. One that opens a box returns once
// it is closed, and the next follows.
void showWaiting() {
    while (!g_waiting.isEmpty() && !modalUi().dialogOpen()) {
        const WaitingBox next = g_waiting.takeFirst();
        if (next.context) {
            next.show();
        }
    }
}

// Without an installed interface (no window yet) boxes go to standard error, so
// nothing ever blocks on a prompt that nobody can see.
class StderrUi : public ModalUi {
public:
    void message(const QString& text, const QString& caption, MessageIcon) override {
        qWarning("%s: %s", qPrintable(caption), qPrintable(text));
    }
    bool messageWithAction(const QString& text, const QString& caption, const QString&) override {
        message(text, caption, MessageIcon::None);
        return false;
    }
    bool question(const QString&, const QString&) override { return false; }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFiles(const QString&, const QString&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    void openUrl(const QUrl&, std::function<void(bool)> done) override {
        if (done) {
            done(false);
        }
    }
};

}  // namespace

int ModalUi::messageWithActions(const QString& text, const QString& caption,
                                const QStringList& actions) {
    if (actions.isEmpty()) {
        message(text, caption, MessageIcon::None);
        return -1;
    }
    return messageWithAction(text, caption, actions.first()) ? 0 : -1;
}

ModalUi::Showing::Showing(ModalUi& ui) : ui_(ui) {
    ++ui_.openDialogs_;
}

ModalUi::Showing::~Showing() {
    // Waiting boxes open from the event loop, once the procedure that asked this
    // dialog has gone on: it may open the next dialog of its own first.
    if (--ui_.openDialogs_ == 0 && !g_waiting.isEmpty() && QCoreApplication::instance()) {
        QTimer::singleShot(0, QCoreApplication::instance(), showWaiting);
    }
}

ModalUi& modalUi() {
    static StderrUi fallback;
    return g_ui ? *g_ui : fallback;
}

void setModalUi(ModalUi* ui) {
    g_ui = ui;
}

QString makeApplicationTitle(const QString& productName) {
    QString title = productName;
    if (!title.contains(QLatin1Char(' '))) {
        return title;
    }
    do {
        const qsizetype space = title.lastIndexOf(QLatin1Char(' '));
        title = space < 0 ? title : title.left(space);
        if (space < 0) {
            break;
        }
    } while (title.size() > 40);
    return title;
}

QString applicationTitle() {
    return g_title;
}

void setApplicationTitle(const QString& title) {
    g_title = title;
}

void showInfo(const QString& text) {
    modalUi().message(text, applicationTitle(), MessageIcon::None);
}

void showWhenNoDialog(QObject* context, std::function<void()> show) {
    g_waiting.append({context, std::move(show)});
    showWaiting();
}

}  // namespace pelloran
