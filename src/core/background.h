// SPDX-License-Identifier: GPL-3.0-or-later
// The pool every piece of background work runs on (folder scans, analyses, the
// finishing of results, a run's plan, phone searches): Qt's global pool, started
// with QtConcurrent::run and cancelled through what goes with its future. Work on it
// mostly waits for a disk or a decoder; what uses the processors hard (the measuring
// of analyses) has threads of its own.
#pragma once

class QThreadPool;

namespace pelloran {

// Qt's global pool, with room for work that waits (reads, fsync, a child) beside the
// analyses that keep one thread each busy.
QThreadPool* backgroundPool();

// Waits until no work runs on the pool any more (cancel it first), at most
// `timeoutMs`; true when it is idle. Call it on the thread that started the work;
// it takes no events.
bool waitForBackgroundWork(int timeoutMs);

// The end of a program: `status` once the work on the pool has ended (two seconds
// at most); when some will not (a read that never returns), the process ends at
// once with `status`, its output flushed, without tearing its globals down under
// that work (Qt's application object would wait for it without end).
int endAfterBackgroundWork(int status);

}  // namespace pelloran
