// pelloran-convert: the window's conversion from a terminal, several files at once.
#include "cli/batch.h"
#include "cli/cliargs.h"
#include "convert/paths.h"
#include "convert/process.h"
#include "convert/tools.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <set>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int signal) {
    const char byte = static_cast<char>(signal);
    const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    (void)n;
}

void print(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pelloran-convert"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    QString error;
    const std::optional<pelloran::CliOptions> parsed = pelloran::parseCliArguments(args, &error);
    if (!parsed) {
        print(stderr,
              QStringLiteral("pelloran-convert: %1\nTry 'pelloran-convert --help'.\n").arg(error));
        return 2;
    }
    pelloran::CliOptions options = *parsed;
    if (options.help) {
        print(stdout, pelloran::cliUsage());
        return 0;
    }
    if (options.version) {
        print(stdout,
              QStringLiteral("pelloran-convert %1\n").arg(QStringLiteral(PELLORAN_VERSION)));
        return 0;
    }
    if (!options.outputFolder.isEmpty() && pelloran::IsFolder(options.outputFolder) != true) {
        print(stderr, QStringLiteral("pelloran-convert: %1: Folder does not exist. Please select "
                                     "another folder.\n")
                          .arg(options.outputFolder));
        return 2;
    }

    // Ctrl+C (and a polite kill) stops the encoders, cleans up and ends with 130.
    std::atomic<bool> interrupted{false};
    int signalNumber = 0;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        print(stderr, QStringLiteral("pelloran-convert: cannot set up signal handling\n"));
        return 2;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        while (::read(g_signalPipe[0], &byte, 1) == 1) {
            if (signalNumber == 0) {
                signalNumber = byte;
            }
        }
        interrupted = true;
        pelloran::killRunningChildren();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);

    QList<pelloran::BatchItem> items = pelloran::planBatch(options);

    QString problem;
    std::unique_ptr<pelloran::ToolSession> tools = pelloran::ToolSession::provision(&problem);
    if (!tools) {
        print(stderr, QStringLiteral("pelloran-convert: %1\n").arg(problem));
        return 2;
    }

    const bool live = ::isatty(STDERR_FILENO) == 1;
    const int jobs = options.jobs > 0 ? options.jobs : std::max(1, QThread::idealThreadCount());
    int printed = 0;
    int finished = 0;
    std::set<int> running;
    const auto progress = [&] {
        if (!live) {
            return;
        }
        QStringList names;
        for (const int i : running) {
            names << pelloran::GetFileNameFromPath(items[i].input);
        }
        QString line = QStringLiteral("[%1/%2] %3")
                           .arg(finished)
                           .arg(items.size())
                           .arg(names.join(QStringLiteral(", ")));
        if (line.size() > 120) {
            line = line.left(117) + QStringLiteral("...");
        }
        print(stderr, QStringLiteral("\r\033[K") + line);
    };
    const auto flush = [&] {
        while (printed < items.size() && items[printed].done) {
            if (live) {
                print(stderr, QStringLiteral("\r\033[K"));
            }
            print(stdout, pelloran::resultLine(items[printed]) + QLatin1Char('\n'));
            ++printed;
        }
        progress();
    };
    pelloran::runBatch(
        items, options, *tools, jobs, interrupted,
        [&](int i) {
            running.insert(i);
            progress();
        },
        [&](int i) {
            running.erase(i);
            ++finished;
            flush();
        });
    tools.reset();
    if (live) {
        print(stderr, QStringLiteral("\r\033[K"));
    }
    if (interrupted) {
        print(stderr, QStringLiteral("pelloran-convert: interrupted\n"));
        return 130;
    }
    for (const pelloran::BatchItem& item : items) {
        if (!item.converted) {
            return 1;
        }
    }
    return 0;
}
