// SPDX-License-Identifier: GPL-3.0-or-later
// A window's controls as its user and a screen reader know them: by the accessible
// name it was given, or else the name a screen reader reads (a button's caption, a
// group's title), or, for a control whose name is its changing content (the waveform,
// the Start/Stop and Play/Stop buttons), by its object name. The window keeps its
// controls to itself; tests, benches and the screenshot drivers find them here.
#pragma once

#include <QAccessible>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace pelloran::testing {

namespace detail {

inline bool isNamed(QWidget* widget, const QString& name) {
    if (widget->objectName() == name || widget->accessibleName() == name) {
        return true;
    }
    // Unnamed, a control is known by its caption or title, as a screen reader reads it.
    // (On Linux Qt names a combo box by its text: the name given above is what counts.)
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face && face->text(QAccessible::Name) == name;
}

[[noreturn]] inline void noSuchControl(const char* problem, const QString& name, int count,
                                       const char* type, const QWidget& window) {
    qFatal("control: %s \"%s\" (%d of them, of type %s) in %s \"%s\"", problem, qPrintable(name),
           count, type, window.metaObject()->className(), qPrintable(window.objectName()));
}

}  // namespace detail

// The one control of type T inside `window` named `name`. A control the window shows
// (or would show, while the window itself is hidden) is preferred over a hidden one, so
// that a control a test checks to be hidden is found too; none, or several of either
// kind, end the test program with a message naming the control.
template <class T = QWidget>
T* control(QWidget& window, const QString& name) {
    QList<T*> shown;
    QList<T*> hidden;
    for (T* candidate : window.findChildren<T*>()) {
        if (detail::isNamed(candidate, name)) {
            (candidate->isVisibleTo(&window) ? shown : hidden) << candidate;
        }
    }
    const char* type = T::staticMetaObject.className();
    if (shown.size() > 1) {
        detail::noSuchControl("several shown controls named", name, int(shown.size()), type,
                              window);
    }
    if (shown.size() == 1) {
        return shown.first();
    }
    if (hidden.size() != 1) {
        detail::noSuchControl(
            hidden.isEmpty() ? "no control named" : "several hidden controls named", name,
            int(hidden.size()), type, window);
    }
    return hidden.first();
}

}  // namespace pelloran::testing
