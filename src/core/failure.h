// SPDX-License-Identifier: GPL-3.0-or-later
// The exception every reporting procedure turns into an "Application Error" report.
#pragma once

#include <QString>

#include <stdexcept>

namespace pelloran {

class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description) {}
    const QString& description() const { return description_; }

private:
    QString description_;
};

// Text for any exception caught at a report.
QString describeException(const std::exception& e);

}  // namespace pelloran
