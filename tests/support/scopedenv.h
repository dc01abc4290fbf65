// SPDX-License-Identifier: GPL-3.0-or-later
// An environment variable changed for a test's scope and put back as it was after.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace pelloran::testing {

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const char* name)
        : name_(name), was_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    ScopedEnvironment(const char* name, const QString& value) : ScopedEnvironment(name) {
        set(value);
    }
    ~ScopedEnvironment() {
        if (was_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const QString& value) { qputenv(name_, QFile::encodeName(value)); }
    void unset() { qunsetenv(name_); }

private:
    const char* name_;
    bool was_;
    QByteArray old_;
};

}  // namespace pelloran::testing
