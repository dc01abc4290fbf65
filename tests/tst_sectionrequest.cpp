// SPDX-License-Identifier: GPL-3.0-or-later
// What a section request becomes once the song is known: the table of edge cases.
#include "convert/measure/songanalysis.h"
#include "convert/run/encodeargs.h"
#include "convert/run/sectionrequest.h"
#include "convert/run/sectionresolve.h"

#include <QtTest>

#include <cmath>

using namespace pelloran;

namespace {

// A song of `seconds` whose every 100 ms block is measured at `lufs` (none:
// silence) with sample peaks at `peakDb`; its chroma repeats nothing, its energy
// follows the loudness.
SongAnalysis steadySong(double seconds, std::optional<double> lufs, double peakDb) {
    constexpr int kRate = 48000;
    SongAnalysis a;
    a.sampleRate = kRate;
    a.frames = qint64(std::llround(seconds * kRate));
    const qsizetype blocks = (a.frames + kRate / 10 - 1) / (kRate / 10);
    const qsizetype steps = (a.frames + kRate / 20 - 1) / (kRate / 20);
    a.blockLoudness.fill(lufs ? float(*lufs) : -HUGE_VALF, blocks);
    a.chroma.fill(0, blocks * kChromaBins);
    a.peaks.fill(lufs ? float(std::pow(10.0, peakDb / 20)) : 0.0F, steps);
    a.energy.fill(lufs ? 0.1F : 0.0F, steps);
    return a;
}

}  // namespace

class TestSectionRequest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resolve_data();
    void resolve();
    void bestStartTakesTheSuggestedPart();
    void needsAnalysis();
    void encodedPart_data();
    void encodedPart();
};

void TestSectionRequest::resolve_data() {
    QTest::addColumn<double>("song");    // seconds
    QTest::addColumn<double>("start");   // asked
    QTest::addColumn<double>("length");  // asked; NaN: to the end
    QTest::addColumn<double>("fadeIn");
    QTest::addColumn<double>("fadeOut");
    QTest::addColumn<double>("lufs");       // its one channel's; NaN: silence; inf: no target
    QTest::addColumn<double>("peak");       // its highest sample, dBFS
    QTest::addColumn<QString>("expected");  // "start length fadeIn fadeOut gain limiter" or
                                            // "problem: ..."
    const double none = qQNaN();
    const double off = qInf();
    QTest::newRow("inside the song")
        << 60.0 << 5.0 << 10.0 << 1.0 << 2.0 << off << -14.0 << "5.0 10.0 1.0 2.0 0.0 -";
    QTest::newRow("longer than the song: ends at its end, fade-out there")
        << 30.0 << 20.0 << 40.0 << 0.0 << 2.0 << off << -14.0 << "20.0 10.0 0.0 2.0 0.0 -";
    QTest::newRow("to the end") << 30.0 << 12.0 << none << 0.0 << 1.0 << off << -14.0
                                << "12.0 18.0 0.0 1.0 0.0 -";
    QTest::newRow("fades longer than the section are shortened")
        << 30.0 << 25.0 << 40.0 << 9.0 << 7.0 << off << -14.0 << "25.0 5.0 5.0 5.0 0.0 -";
    QTest::newRow("start past the end")
        << 30.0 << 40.0 << 10.0 << 0.0 << 0.0 << off << -14.0
        << "problem: the section starts at 40.0 s, past the end of the song (30.0 s)";
    QTest::newRow("start at the end") << 30.0 << 30.0 << 10.0 << 0.0 << 0.0 << off << -14.0
                                      << "problem: past the end of the song";
    QTest::newRow("length 0") << 30.0 << 0.0 << 0.0 << 0.0 << 0.0 << off << -14.0
                              << "problem: the section's length must be more than 0 s";
    QTest::newRow("negative length") << 30.0 << 0.0 << -5.0 << 0.0 << 0.0 << off << -14.0
                                     << "problem: the section's length must be more than 0 s";
    QTest::newRow("negative start")
        << 30.0 << -1.0 << 10.0 << 0.0 << 0.0 << off << -14.0 << "problem: cannot start at -1 s";
    QTest::newRow("negative fade")
        << 30.0 << 0.0 << 10.0 << 0.0 << -1.0 << off << -14.0 << "problem: a fade cannot last -1 s";
    QTest::newRow("quiet: turned up")
        << 60.0 << 0.0 << 10.0 << 0.0 << 0.0 << -20.0 << -14.0
        << QStringLiteral("0.0 10.0 0.0 0.0 %1 -").arg(-14.0 + 20, 0, 'f', 1);
    QTest::newRow("loud: turned down, peaks kept under")
        << 60.0 << 0.0 << 10.0 << 0.0 << 0.0 << -6.0 << 0.0 << "0.0 10.0 0.0 0.0 -8.0 -";
    // Fades make the section quieter as heard: the gain makes up for them. Steady
    // blocks with a fade-in of 2 s and a fade-out of 3 s over 10 s read about
    // 1.2 dB under their own loudness.
    QTest::newRow("fades count") << 60.0 << 0.0 << 10.0 << 2.0 << 3.0 << -20.0 << -14.0
                                 << "0.0 10.0 2.0 3.0 7.2 -";
    QTest::newRow("hiss raised far")
        << 60.0 << 0.0 << 10.0 << 0.0 << 0.0 << -60.0 << -50.0 << "0.0 10.0 0.0 0.0 46.0 -";
    // Peaks everywhere: the limiter takes much away, the gain makes up for 3 dB of it.
    QTest::newRow("quiet with high peaks: turned up, limited, made up for")
        << 60.0 << 0.0 << 10.0 << 0.0 << 0.0 << -20.0 << -3.0
        << QStringLiteral("0.0 10.0 0.0 0.0 %1 limiter").arg(-14.0 + 20 + 3, 0, 'f', 1);
    QTest::newRow("silence: no gain")
        << 60.0 << 0.0 << 10.0 << 0.0 << 0.0 << none << -14.0 << "0.0 10.0 0.0 0.0 0.0 -";
    // Audible, but shorter than the meter's 400 ms block: not silence.
    QTest::newRow("0.3 s: too short to measure, no gain")
        << 60.0 << 0.0 << 0.3 << 0.0 << 0.0 << -20.0 << -14.0 << "0.0 0.3 0.0 0.0 0.0 -";
}

void TestSectionRequest::resolve() {
    QFETCH(double, song);
    QFETCH(double, start);
    QFETCH(double, length);
    QFETCH(double, fadeIn);
    QFETCH(double, fadeOut);
    QFETCH(double, lufs);
    QFETCH(double, peak);
    QFETCH(QString, expected);
    SectionRequest request;
    request.start = start;
    if (!std::isnan(length)) {
        request.length = length;
    }
    request.fadeIn = fadeIn;
    request.fadeOut = fadeOut;
    if (!std::isinf(lufs)) {
        request.loudness = LoudnessTarget{-14.0, -1.0};
    }
    const SongAnalysis analysis = steadySong(
        song, std::isnan(lufs) || std::isinf(lufs) ? std::optional<double>(-20) : lufs, peak);
    const SongAnalysis silent = steadySong(song, std::nullopt, 0);
    const ResolvedSection r = resolveSection(request, std::isnan(lufs) ? silent : analysis);
    if (expected.startsWith(QStringLiteral("problem: "))) {
        QVERIFY(!r.section);
        QVERIFY2(r.problem.contains(expected.mid(9)), qPrintable(r.problem));
        return;
    }
    QVERIFY2(r.section, qPrintable(r.problem));
    const Section& s = *r.section;
    QVERIFY(s.length);
    const QString got = QStringLiteral("%1 %2 %3 %4 %5 %6")
                            .arg(s.start, 0, 'f', 1)
                            .arg(*s.length, 0, 'f', 1)
                            .arg(s.fadeIn, 0, 'f', 1)
                            .arg(s.fadeOut, 0, 'f', 1)
                            .arg(s.gainDb, 0, 'f', 1)
                            .arg(s.limiter ? QStringLiteral("limiter") : QStringLiteral("-"));
    QCOMPARE(got, expected);
    // The hiss is named once the gain applied is known, after the result is measured.
    const QString warning = std::isnan(lufs)                      ? kSilentSection
                            : request.loudness && *s.length < 0.4 ? kTooShortToMeasure
                                                                  : QString();
    QCOMPARE(r.warning, warning);
    // The engine takes it as it is.
    QVERIFY(sectionArguments(s).problem.isEmpty());
}

// "best" starts where the analysis suggests, for the length asked; a long section
// on a short song keeps all of it.
void TestSectionRequest::bestStartTakesTheSuggestedPart() {
    SongAnalysis song = steadySong(120, -20.0, -10.0);
    // A loud stretch from 70 to 90 s: the loudest passage, where nothing repeats.
    for (qsizetype i = 1400; i < 1800; ++i) {
        song.energy[i] = 0.8F;
    }
    SectionRequest request;
    request.bestStart = true;
    request.start = 3;  // not used with bestStart
    request.length = 20;
    request.fadeOut = 1;
    const ResolvedSection r = resolveSection(request, song);
    QVERIFY2(r.section, qPrintable(r.problem));
    QCOMPARE(r.section->start, song.bestPart(20).start);
    QVERIFY2(std::abs(r.section->start - 70) <= 1.0, qPrintable(QString::number(r.section->start)));
    QCOMPARE(*r.section->length, 20.0);

    request.length = 200;
    const ResolvedSection whole = resolveSection(request, steadySong(12, -20.0, -10.0));
    QVERIFY(whole.section);
    QCOMPARE(whole.section->start, 0.0);
    QCOMPARE(*whole.section->length, 12.0);
}

void TestSectionRequest::needsAnalysis() {
    SectionRequest plain;
    plain.start = 5;
    plain.length = 10;
    plain.fadeIn = 1;
    QVERIFY(!plain.needsAnalysis());
    QVERIFY(!plain.needsSong());
    QCOMPARE(plainSection(plain).start, 5.0);
    QCOMPARE(plainSection(plain).length, std::optional<double>(10.0));
    SectionRequest best = plain;
    best.bestStart = true;
    QVERIFY(best.needsAnalysis());
    QVERIFY(best.needsSong());
    SectionRequest even = plain;
    even.loudness = LoudnessTarget{};
    QVERIFY(even.needsAnalysis());
    SectionRequest faded = plain;
    faded.fadeOut = 2;
    // A known start with a fade-out needs only the song's length.
    QVERIFY(!faded.needsAnalysis());
    QVERIFY(faded.needsSong());
}

// The window's options (the cut box, "Cut From", "Even out loudness", the kind) and
// pelloran-convert's (a section from its options, --max-seconds, --sound), with an
// entry's own section or none, against what a run encodes.
void TestSectionRequest::encodedPart_data() {
    QTest::addColumn<QString>("own");  // "start length fadeIn fadeOut", "best length ...", ""
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("fromBestPart");
    QTest::addColumn<bool>("even");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("maxSeconds");  // 0: none
    // "whole", "section start length fadeIn fadeOut" or "song start length fadeIn
    // fadeOut" for a section the run makes once it has looked at the song ("best" for
    // the start; "even" appended for a loudness target).
    QTest::addColumn<QString>("expected");
    QTest::newRow("window: no cut") << "" << false << true << false << "Ringtone" << 0.0 << "whole";
    QTest::newRow("window: no cut, own section unused")
        << "10 20 0 0" << false << true << true << "Ringtone" << 0.0 << "whole";
    QTest::newRow("window: cut at the best part")
        << "" << true << true << false << "Ringtone" << 0.0 << "song best 40 0 1";
    // The fade-out must end where the song does: the run learns its length first.
    QTest::newRow("window: cut from the start")
        << "" << true << false << false << "Ringtone" << 0.0 << "song 0 40 0 1";
    QTest::newRow("window: own section, no fade-out")
        << "10 20 1 0" << true << true << false << "Ringtone" << 0.0 << "section 10 20 1 0";
    QTest::newRow("window: own section, even loudness")
        << "10 20 1 0" << true << true << true << "Ringtone" << 0.0 << "song 10 20 1 0 even";
    QTest::newRow("window: Use For All not placed yet")
        << "best 12 0 2" << true << false << false << "Ringtone" << 0.0 << "song best 12 0 2";
    QTest::newRow("window: a notification is cut without the box")
        << "" << false << true << false << "Notification" << 0.0 << "song best 5 0 0.5";
    QTest::newRow("window: an alarm's own section")
        << "3 30 0 0" << false << false << false << "Alarm" << 0.0 << "section 3 30 0 0";
    QTest::newRow("convert: whole songs")
        << "" << false << true << false << "Ringtone" << 0.0 << "whole";
    QTest::newRow("convert: --max-seconds")
        << "" << false << true << false << "Ringtone" << 30.0 << "section 0 30 0 1";
    QTest::newRow("convert: --max-seconds of a second or less")
        << "" << false << true << false << "Ringtone" << 0.5 << "section 0 0.5 0 0";
    QTest::newRow("convert: --max-seconds for a notification")
        << "" << false << true << false << "Notification" << 3.0 << "section 0 3 0 1";
    QTest::newRow("convert: --start and --length")
        << "5 10 0 0" << true << true << false << "Ringtone" << 0.0 << "section 5 10 0 0";
    QTest::newRow("convert: --start with its fade-out")
        << "5 40 0 1" << true << true << false << "Ringtone" << 0.0 << "song 5 40 0 1";
}

void TestSectionRequest::encodedPart() {
    QFETCH(QString, own);
    QFETCH(bool, cut);
    QFETCH(bool, fromBestPart);
    QFETCH(bool, even);
    QFETCH(QString, kind);
    QFETCH(double, maxSeconds);
    QFETCH(QString, expected);
    std::optional<SectionRequest> ownRequest;
    if (!own.isEmpty()) {
        const QStringList f = own.split(QLatin1Char(' '));
        SectionRequest r;
        r.bestStart = f[0] == QLatin1String("best");
        r.start = r.bestStart ? 0 : f[0].toDouble();
        r.length = f[1].toDouble();
        r.fadeIn = f[2].toDouble();
        r.fadeOut = f[3].toDouble();
        ownRequest = r;
    }
    RunCut options;
    options.cut = cut;
    options.fromBestPart = fromBestPart;
    options.evenLoudness = even;
    options.kind = *kindFromText(kind);
    if (maxSeconds > 0) {
        options.maxSeconds = maxSeconds;
    }
    const EncodedPart part = pelloran::encodedPart(ownRequest, options);
    QVERIFY(!(part.section && part.request));
    const auto n = [](double v) { return QString::number(v); };
    QString got = QStringLiteral("whole");
    if (part.section) {
        const Section& x = *part.section;
        QVERIFY(x.length);
        got = QStringLiteral("section %1 %2 %3 %4")
                  .arg(n(x.start), n(*x.length), n(x.fadeIn), n(x.fadeOut));
    } else if (part.request) {
        const SectionRequest& x = *part.request;
        QVERIFY(x.needsSong());
        QVERIFY(x.length);
        got = QStringLiteral("song %1 %2 %3 %4")
                  .arg(x.bestStart ? QStringLiteral("best") : n(x.start), n(*x.length), n(x.fadeIn),
                       n(x.fadeOut));
        if (x.loudness) {
            got += QStringLiteral(" even");
        }
    }
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(TestSectionRequest)
#include "tst_sectionrequest.moc"
