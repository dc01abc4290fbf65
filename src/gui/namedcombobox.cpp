// SPDX-License-Identifier: GPL-3.0-or-later
// A combo box that screen readers know by its accessible name.
#include "gui/namedcombobox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>

namespace pelloran {

namespace {

// What Qt tells of a combo box (its list, its text field, its value and the action
// that opens the list), with the accessible name as the name.
class NamedComboBoxAccessible : public QAccessibleWidget {
public:
    // The interface reports the box with the combo-box role, so a screen reader treats it as one
    // while the name and value come from the overrides below.
    explicit NamedComboBoxAccessible(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    // Children are numbered the same way in child() and indexOfChild(): 0 is the popup's list
    // view, always present, and 1 is the text field, present only while the box is editable.
    int childCount() const override { return box()->isEditable() ? 2 : 1; }

    QAccessibleInterface* child(int index) const override {
        if (index == 0) {
            return QAccessible::queryAccessibleInterface(box()->view());
        }
        if (index == 1 && box()->isEditable()) {
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        }
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) {
            return -1;
        }
        if (child->object() == box()->view()) {
            return 0;
        }
        if (box()->isEditable() && child->object() == box()->lineEdit()) {
            return 1;
        }
        return -1;
    }

    // Only the text field is found by position, and x and y are in screen coordinates, hence
    // mapToGlobal; a point anywhere else, the list included, gives null, as does a box that is not
    // editable because it has no line edit.
    QAccessibleInterface* childAt(int x, int y) const override {
        QLineEdit* edit = box()->lineEdit();
        if (edit && QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()).contains(x, y)) {
            return child(1);
        }
        return nullptr;
    }

    // The box is the focus proxy of its text field, which is where the typing goes.
    QAccessibleInterface* focusChild() const override {
        return box()->isEditable() ? child(1) : nullptr;
    }

    // The value is the typed text of an editable box and the current item's text otherwise; the
    // name falls back to that value only when no accessible name was set, so a box named "Bit
    // rate" showing "128 kbps" reads as name "Bit rate", value "128 kbps".
    QString text(QAccessible::Text t) const override {
        const QString value =
            box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        if (t == QAccessible::Value) {
            return value;
        }
        if (t == QAccessible::Name) {
            const QString name = QAccessibleWidget::text(t);
            return name.isEmpty() ? value : name;
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    QString localizedActionDescription(const QString& action) const override {
        if (action == showMenuAction() || action == pressAction()) {
            return QComboBox::tr("Open the combo box selection popup");
        }
        return QAccessibleWidget::localizedActionDescription(action);
    }

    // Both actions act as one toggle: if the popup's view is showing they close it, otherwise they
    // open it; any other action name is ignored.
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) {
            return;
        }
        if (box()->view()->isVisible()) {
            box()->hidePopup();
        } else {
            box()->showPopup();
        }
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Qt asks each installed factory for every object's interface; this one answers only for the exact
// class name NamedComboBox and returns null otherwise, so every other widget keeps the interface
// Qt gives it.
QAccessibleInterface* namedComboBoxFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(NamedComboBox::staticMetaObject.className())) {
        return new NamedComboBoxAccessible(static_cast<NamedComboBox*>(object));
    }
    return nullptr;
}

}  // namespace

NamedComboBox::NamedComboBox(QWidget* parent) : QComboBox(parent) {
    // The function-local static runs the lambda once per process, on the first box constructed, so
    // the factory is installed a single time however many boxes are made.
    static const bool installed = [] {
        QAccessible::installFactory(namedComboBoxFactory);
        return true;
    }();
    Q_UNUSED(installed)
}

}  // namespace pelloran
