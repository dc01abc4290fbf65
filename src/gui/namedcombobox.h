// SPDX-License-Identifier: GPL-3.0-or-later
// A combo box that screen readers know by its accessible name. On Linux Qt names a
// combo box by its text, so that a reader would call the bit-rate box "128 kbps";
// this one keeps the name it was given, and its text is its value.
#pragma once

#include <QComboBox>

namespace pelloran {

class NamedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit NamedComboBox(QWidget* parent = nullptr);
};

}  // namespace pelloran
