// SPDX-License-Identifier: GPL-3.0-or-later
// The "Application Error" report and the steps of its procedures.
#include "core/errorreport.h"

#include "core/failure.h"
#include "core/modalui.h"

#ifndef PELLORAN_SUPPORT_EMAIL
// Used only when the build supplies no address of its own; supportEmail() ends every report with
// it.
#define PELLORAN_SUPPORT_EMAIL "support@pelloran.invalid"
#endif

namespace pelloran {

// A Failure keeps its QString description; any other exception's what() is decoded as local 8-bit
// text.
QString describeException(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const Failure*>(&e)) {
        return failure->description();
    }
    return QString::fromLocal8Bit(e.what());
}

QString supportEmail() {
    return QStringLiteral(PELLORAN_SUPPORT_EMAIL);
}

QString errorReportText(const QString& description, const QString& procedurePath, int line) {
    return description + QLatin1Char('\n') + procedurePath + QStringLiteral("at line ") +
           QString::number(line) +
           QStringLiteral("\n\nPlease email screenshot of this message to ") + supportEmail();
}

void showErrorReport(const QString& description, const QString& procedurePath, int line) {
    modalUi().message(errorReportText(description, procedurePath, line),
                      QStringLiteral("Application Error"), MessageIcon::Warning);
}

void Procedure::operator()(int line, const std::function<void()>& statement) {
    try {
        statement();
    } catch (...) {
        report(line, std::current_exception());
    }
}

// Returning true on a throw makes the caller take the guarded branch, as if the condition were
// met.
bool Procedure::test(int line, const std::function<bool()>& condition) {
    try {
        return condition();
    } catch (...) {
        report(line, std::current_exception());
        return true;
    }
}

void Procedure::report(int line, const std::exception_ptr& error) {
    QString description;
    try {
        // Rethrowing sorts the captured exception: standard ones give their text, anything else
        // becomes "Unknown failure".
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        description = describeException(e);
    } catch (...) {
        description = QStringLiteral("Unknown failure");
    }
    ++reports_;
    showErrorReport(description, path_, line);
}

}  // namespace pelloran
