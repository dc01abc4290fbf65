// SPDX-License-Identifier: GPL-3.0-or-later
// pelloran-convert: the window's conversion from a terminal, several files at once.
#include "cli/analysecommand.h"
#include "cli/cliargs.h"
#include "cli/runio.h"
#include "cli/shareresults.h"
#include "convert/results/inputcheck.h"
#include "convert/results/paths.h"
#include "convert/run/batch.h"
#include "convert/run/ringtonelimit.h"
#include "convert/run/runsetup.h"
#include "convert/tools/phonesend.h"
#include "core/background.h"
#include "core/systemerror.h"
#include "core/termination.h"
#include "core/versiontext.h"
#include "filelist/entrylist.h"
#include "share/shareaddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <set>

namespace {

// Writes the text; false when it could not be written (a full disk, a closed pipe).
bool print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream) ==
               static_cast<size_t>(bytes.size()) &&
           std::fflush(stream) == 0;
}

// A message on standard error, after the program's name: whatever it quotes (a
// path, a variable's value) is escaped as in the result lines, so that no name can
// send the terminal its own control codes.
bool complain(const QString& message) {
    return print(stderr, QStringLiteral("pelloran-convert: ") +
                             pelloran::escapeControlCharacters(message) + QLatin1Char('\n'));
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
        complain(error);
        print(stderr, QStringLiteral("Try 'pelloran-convert --help'.\n"));
        return 2;
    }
    const pelloran::CliOptions options = *parsed;
    if (options.help || options.version) {
        const QString text = options.help
                                 ? pelloran::cliUsage()
                                 : pelloran::versionText(QStringLiteral("pelloran-convert"));
        return print(stdout, text) ? 0 : 1;
    }
    // A name that is not valid UTF-8 cannot be opened again from its text form.
    QHash<QString, QByteArray> unhandledNames;
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (!pelloran::nameCanBeHandled(raw)) {
            unhandledNames.insert(QFile::decodeName(raw), raw);
        }
    }
    if (options.analyse) {
        // Ctrl+C, a polite kill, a hang-up or a closed output pipe end the running
        // analysis and the program with 128 + the signal.
        pelloran::TerminationWatcher termination;
        pelloran::AnalyseOutput output;
        output.line = [](const QString& line) { return print(stdout, line + QLatin1Char('\n')); };
        output.complain = [](const QString& message) { complain(message); };
        return pelloran::endAfterBackgroundWork(
            pelloran::runAnalyse(options, unhandledNames, termination, output));
    }
    // A missing output folder whose parent is a folder is made once the run is sure
    // to start, as `mkdir` would make it; anything else at that name stops the run.
    bool makeOutputFolder = false;
    if (!options.outputFolder.isEmpty() && pelloran::IsFolder(options.outputFolder) != true) {
        // "~/Ringtones/" names the folder "Ringtones" too.
        const QFileInfo folder(QDir::cleanPath(options.outputFolder));
        makeOutputFolder = !folder.exists() && !folder.isSymLink() &&
                           pelloran::IsFolder(folder.absolutePath()) == true;
        if (!makeOutputFolder) {
            complain(QStringLiteral("the output folder %1 does not exist. Please select another "
                                    "folder.")
                         .arg(options.outputFolder));
            return 2;
        }
    }

    // The phone the results go to, or the local network they are shared on, must be
    // there before anything is converted.
    std::optional<pelloran::Phone> phone;
    std::optional<pelloran::ShareAddress> shareAt;
    if (const auto web = options.send ? pelloran::parseShareWish(*options.send) : std::nullopt) {
        shareAt = pelloran::shareAddress(*web);
        if (!shareAt->why.isEmpty()) {
            complain(QStringLiteral("cannot share on the local network: %1").arg(shareAt->why));
            return 2;
        }
    } else if (options.send) {
        QString why;
        const auto wish = pelloran::parsePhoneWish(*options.send);
        const QList<pelloran::Phone> phones = wish->link == pelloran::PhoneLink::KdeConnect
                                                  ? pelloran::kdeConnectPhones(&why)
                                                  : pelloran::mtpPhones();
        if (why.isEmpty()) {
            phone = pelloran::choosePhone(phones, *wish, &why);
        }
        if (!phone) {
            complain(QStringLiteral("cannot send to a phone: %1").arg(why));
            return 2;
        }
    }

    if (makeOutputFolder) {
        if (::mkdir(QFile::encodeName(QDir::cleanPath(options.outputFolder)).constData(), 0777) !=
                0 &&
            errno != EEXIST) {
            complain(QStringLiteral("the output folder %1 cannot be made: %2")
                         .arg(options.outputFolder, pelloran::systemErrorText(errno)));
            return 2;
        }
        complain(QStringLiteral("made the output folder %1").arg(options.outputFolder));
    }

    // Ctrl+C, a polite kill, a hang-up or a closed output pipe stop the encoders,
    // clean up and end with 128 + the signal.
    pelloran::TerminationWatcher termination;
    pelloran::raiseOpenFileLimit();

    // A signal ends the folder search at its next entry.
    std::optional<QList<pelloran::BatchItem>> collected = pelloran::collectInputs(
        options, [&termination] { return termination.signalNumber() != 0; });
    if (!collected) {
        complain(QStringLiteral("interrupted"));
        return termination.exitStatus();
    }
    QList<pelloran::BatchItem> items = *collected;
    if (items.isEmpty()) {
        // Only folders were named, and they held nothing to convert.
        complain(QStringLiteral("nothing to convert: ") + pelloran::nothingFoundText(options));
        return 1;
    }
    // The list as the window keeps it: every input with the section the options give
    // (the same for all). What is converted of each is its row's section, else the
    // first --max-seconds, else the whole song.
    pelloran::EntryList entries;
    for (const pelloran::BatchItem& item : std::as_const(items)) {
        entries.insert(entries.rowCount(), item.shown, options.section);
    }
    pelloran::RunCut cut;
    cut.cut = options.section.has_value();
    cut.kind = options.kind;
    cut.maxSeconds = options.maxSeconds;
    for (int row = 0; row < items.size(); ++row) {
        pelloran::BatchItem& item = items[row];
        item.setPart(pelloran::encodedPart(entries.section(row), cut));
        if (const auto it = unhandledNames.constFind(item.shown); it != unhandledNames.constEnd()) {
            item.reason = pelloran::unhandledNameReason(*it);
            item.state = pelloran::ItemState::Failed;
        }
    }
    // The plan and the tools, as the window gets them; a signal cuts short the
    // question asked of ffmpeg.
    pelloran::RunSetup setup(items, pelloran::batchSettings(options));
    QString problem;
    bool prepared = false;
    QObject::connect(&setup, &pelloran::RunSetup::ready, &app, [&] {
        prepared = true;
        QCoreApplication::quit();
    });
    QObject::connect(&setup, &pelloran::RunSetup::failed, &app, [&](const QString& why) {
        problem = why;
        QCoreApplication::quit();
    });
    const QMetaObject::Connection interruptSetup =
        QObject::connect(&termination, &pelloran::TerminationWatcher::received, &app, [&] {
            setup.cancel();
            QCoreApplication::quit();
        });
    setup.start();
    QCoreApplication::exec();
    QObject::disconnect(interruptSetup);
    if (termination.signalNumber() != 0) {
        complain(QStringLiteral("interrupted"));
        return termination.exitStatus();
    }
    if (!prepared) {
        complain(problem);
        return 2;
    }
    const pelloran::BatchSettings& settings = setup.settings();
    if (!setup.fallbackReason().isEmpty()) {
        complain(QStringLiteral("every file is converted at %1, as the input's own bit rate "
                                "cannot be read: %2")
                     .arg(settings.constantRate, setup.fallbackReason()));
    }
    const std::unique_ptr<pelloran::BatchRun> runOwner = setup.takeRun();
    pelloran::BatchRun& run = *runOwner;
    const auto& runItems = run.items();
    const bool live = ::isatty(STDERR_FILENO) == 1;
    bool outputFailed = false;
    bool closedPipe = false;
    int printed = 0;
    int finished = 0;
    std::set<int> running;
    const auto progress = [&] {
        if (!live) {
            return;
        }
        QStringList names;
        for (const int i : running) {
            names << pelloran::escapeControlCharacters(
                pelloran::GetFileNameFromPath(runItems[i].input));
        }
        QString line = QStringLiteral("[%1/%2] %3")
                           .arg(finished)
                           .arg(runItems.size())
                           .arg(names.join(QStringLiteral(", ")));
        if (line.size() > 120) {
            line = line.left(117) + QStringLiteral("...");
        }
        print(stderr, QStringLiteral("\r\033[K") + line);
    };
    // Results are printed in the order of the inputs, each as soon as it and every
    // input before it are done.
    const auto flush = [&] {
        while (printed < runItems.size() && runItems[printed].done()) {
            if (live) {
                print(stderr, QStringLiteral("\r\033[K"));
            }
            if (!print(stdout, pelloran::resultLine(runItems[printed]) + QLatin1Char('\n')) &&
                !outputFailed) {
                outputFailed = true;
                const int cause = errno;
                if (cause == EPIPE) {
                    closedPipe = true;  // the reader is gone: end as SIGPIPE would
                } else {
                    complain(QStringLiteral("cannot write the results: %1")
                                 .arg(pelloran::systemErrorText(cause)));
                }
                run.stop();
            }
            // A result that counts but is not what one would expect is said on
            // standard error too, where a script's user looks for trouble.
            if (const pelloran::BatchItem& item = runItems[printed];
                item.converted() && !item.warning.isEmpty()) {
                complain(QStringLiteral("warning: %1: %2").arg(item.shown, item.warning));
            }
            ++printed;
        }
        progress();
    };
    QObject::connect(&run, &pelloran::BatchRun::itemStarted, &app, [&](int i) {
        running.insert(i);
        progress();
    });
    QObject::connect(&run, &pelloran::BatchRun::itemFinished, &app, [&](int i) {
        running.erase(i);
        ++finished;
        if (termination.signalNumber() == 0 && !outputFailed) {
            flush();
        }
    });
    QObject::connect(&run, &pelloran::BatchRun::finished, &app, [&] { QCoreApplication::quit(); });
    QObject::connect(&termination, &pelloran::TerminationWatcher::received, &app,
                     [&] { run.stop(); });
    run.start();
    if (!run.isFinished()) {
        QCoreApplication::exec();
    }
    if (live) {
        print(stderr, QStringLiteral("\r\033[K"));
    }
    if (closedPipe || termination.signalNumber() == SIGPIPE) {
        return 128 + SIGPIPE;
    }
    if (termination.signalNumber() != 0) {
        complain(QStringLiteral("interrupted"));
        return termination.exitStatus();
    }
    if (const QString notice = run.notice(); !notice.isEmpty()) {
        complain(notice);
    }
    // A run that skipped finished work says how much it did and how much it left.
    if (options.skipExisting && !outputFailed) {
        const int failed =
            static_cast<int>(runItems.size()) - run.convertedCount() - run.skippedCount();
        print(stdout, pelloran::skipCountText(run.convertedCount(), run.skippedCount(), failed) +
                          QLatin1Char('\n'));
    }
    QStringList files;
    for (const pelloran::BatchItem& item : runItems) {
        if (item.converted()) {
            files << item.output;
        }
    }
    // The results go to the phone one by one, each said on its own line; a file
    // that cannot be sent stays here as it is.
    bool sendFailed = false;
    if (phone && !outputFailed) {
        std::atomic<bool> cancel{false};
        QFutureWatcher<QList<pelloran::SendResult>> sending;
        QObject::connect(&sending, &QFutureWatcherBase::finished, &app,
                         [] { QCoreApplication::quit(); });
        const QMetaObject::Connection interruptSending = QObject::connect(
            &termination, &pelloran::TerminationWatcher::received, &app, [&] { cancel = true; });
        const pelloran::Phone target = *phone;
        const pelloran::SoundKind kind = options.kind;
        sending.setFuture(QtConcurrent::run([target, files, kind, &cancel] {
            return pelloran::sendAllToPhone(target, files, kind, &cancel);
        }));
        if (!files.isEmpty()) {
            QCoreApplication::exec();
        }
        sending.waitForFinished();
        QObject::disconnect(interruptSending);
        if (termination.signalNumber() != 0) {
            complain(QStringLiteral("interrupted"));
            return termination.exitStatus();
        }
        int sent = 0;
        for (const pelloran::SendResult& result : sending.result()) {
            const QString shown = pelloran::escapeControlCharacters(result.file);
            if (result.problem.isEmpty()) {
                ++sent;
                print(stdout, QStringLiteral("sent %1 -> %2\n")
                                  .arg(shown, pelloran::escapeControlCharacters(
                                                  pelloran::phoneLabel(target))));
            } else {
                sendFailed = true;
                print(stdout, QStringLiteral("not sent %1: %2\n")
                                  .arg(shown, pelloran::escapeControlCharacters(result.problem)));
            }
        }
        if (sent > 0) {
            complain(pelloran::arrivalText(target, kind));
        }
    }
    // The advice fits what was typed: a section is made shorter with --length (which
    // cannot go with --max-seconds), a whole song is cut with --max-seconds.
    const QString remedy =
        options.startOrLength ? QStringLiteral("--length %1") : QStringLiteral("--max-seconds %1");
    if (const QString tooLong = pelloran::tooLongForRingtonesText(
            pelloran::resultsTooLongForRingtones(run), remedy.arg(pelloran::kRingtoneLimitSeconds));
        !tooLong.isEmpty()) {
        complain(tooLong);
    }
    // Shared on the local network until each result was downloaded, a signal, or the
    // time without a download runs out.
    if (shareAt && !outputFailed && !files.isEmpty()) {
        pelloran::ShareOutput output;
        output.line = [](const QString& line) { return print(stdout, line + QLatin1Char('\n')); };
        output.complain = [](const QString& message) { complain(message); };
        output.terminal = ::isatty(STDOUT_FILENO) == 1;
        switch (pelloran::shareResults(files, *shareAt, termination, output)) {
            case pelloran::ShareEnd::AllDownloaded:
                break;
            case pelloran::ShareEnd::NotAllDownloaded:
                sendFailed = true;
                break;
            case pelloran::ShareEnd::Interrupted:
                complain(QStringLiteral("interrupted"));
                return termination.exitStatus();
        }
    }
    if (outputFailed || sendFailed) {
        return 1;
    }
    for (const pelloran::BatchItem& item : runItems) {
        if (!item.converted() && item.state != pelloran::ItemState::Skipped) {
            return 1;
        }
    }
    return 0;
}
