// SPDX-License-Identifier: GPL-3.0-or-later
#include "environment.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QtTest>

#include <unistd.h>

namespace pelloran::testing {

namespace {

QMap<QString, QString> currentVariables() {
    QMap<QString, QString> variables;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        variables.insert(name, environment.value(name));
    }
    return variables;
}

}  // namespace

EnvironmentGuard::EnvironmentGuard()
    : variables_(currentVariables()), workingFolder_(QDir::currentPath()) {}

EnvironmentGuard::~EnvironmentGuard() {
    const QMap<QString, QString> now = currentVariables();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!variables_.contains(it.key())) {
            qunsetenv(it.key().toLocal8Bit().constData());
        }
    }
    for (auto it = variables_.cbegin(); it != variables_.cend(); ++it) {
        if (now.value(it.key()) != it.value() || !now.contains(it.key())) {
            qputenv(it.key().toLocal8Bit().constData(), it.value().toLocal8Bit());
        }
    }
    QDir::setCurrent(workingFolder_);
}

QStringList EnvironmentGuard::changes() const {
    QStringList lines;
    const QMap<QString, QString> now = currentVariables();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!variables_.contains(it.key())) {
            lines << QStringLiteral("%1 set to %2").arg(it.key(), it.value());
        } else if (variables_.value(it.key()) != it.value()) {
            lines << QStringLiteral("%1 changed from %2 to %3")
                         .arg(it.key(), variables_.value(it.key()), it.value());
        }
    }
    for (auto it = variables_.cbegin(); it != variables_.cend(); ++it) {
        if (!now.contains(it.key())) {
            lines << QStringLiteral("%1 unset (was %2)").arg(it.key(), it.value());
        }
    }
    if (QDir::currentPath() != workingFolder_) {
        lines << QStringLiteral("working folder changed from %1 to %2")
                     .arg(workingFolder_, QDir::currentPath());
    }
    return lines;
}

AsNobody::AsNobody() : active_(::geteuid() == 0) {
    if (active_ && (::setegid(65534) != 0 || ::seteuid(65534) != 0)) {
        qFatal("cannot act as nobody");
    }
}

AsNobody::~AsNobody() {
    if (active_) {
        if (::seteuid(0) != 0 || ::setegid(0) != 0) {
            qFatal("cannot act as root again");
        }
    }
}

void EnvironmentCheck::finish() {
    const QStringList changed = guard_ ? guard_->changes() : QStringList();
    guard_.reset();
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char('\n'))));
}

}  // namespace pelloran::testing
