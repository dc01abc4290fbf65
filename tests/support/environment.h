// SPDX-License-Identifier: GPL-3.0-or-later
// Tests point HOME, TMPDIR, the tool variables and the working folder at their own
// scratch places. An EnvironmentGuard notes the process environment and the working
// folder when it is made and puts both back as they were when it goes.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelloran::testing {

class EnvironmentGuard {
public:
    EnvironmentGuard();
    ~EnvironmentGuard();
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

    // What differs now from what was noted, one line per variable (and one for the
    // working folder); empty when nothing does.
    QStringList changes() const;

private:
    QMap<QString, QString> variables_;
    QString workingFolder_;
};

// The per-test check of a test class: start() in init(), finish() in cleanup().
// finish() puts everything back and fails the test that changed anything.
class EnvironmentCheck {
public:
    void start() { guard_.emplace(); }
    void finish();

private:
    std::optional<EnvironmentGuard> guard_;
};

// Permissions do not stop root: tests that need them act as "nobody" (uid and gid
// 65534) for the lifetime of one of these when run as root, and as themselves
// otherwise. Whatever they touch must be reachable by that user.
class AsNobody {
public:
    AsNobody();
    ~AsNobody();
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

private:
    bool active_;
};

// Rows about permissions that root would pass through (an unreadable file, a closed
// folder) run as an ordinary user also when the tests run as root (CI does): as root,
// this runs the current row again in a copy of this test program as "nobody"
// (setpriv), from a folder of its own that nobody owns, with TMPDIR, HOME and
// XDG_CACHE_HOME in it, and fails the row with that run's output when it does not
// pass. The caller returns after it:
//   if (::geteuid() == 0) { runRowAsNobody(); return; }
void runRowAsNobody();

}  // namespace pelloran::testing
