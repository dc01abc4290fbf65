// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/results/outputdest.h"
#include "convert/results/outputname.h"

#include <QtTest>

using namespace pelloran;

// Covers where an output file goes, how the folder box shows a chosen folder, and how a name
// pattern becomes a file name.
class TestOutputDest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outputPath_data();
    void outputPath();
    void folderBox_data();
    void folderBox();
    void patternNames_data();
    void patternNames();
    void patternProblems_data();
    void patternProblems();
};

// The choice is stored as an int column and cast back to SaveChoice in outputPath.
void TestOutputDest::outputPath_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    const int folder = int(SaveChoice::Folder);
    const int beside = int(SaveChoice::BesideInput);
    // Beside the input, the folder column is ignored.
    QTest::newRow("beside") << "/music/song.mp3" << beside << "/ignored"
                            << "/music/song.m4r";
    QTest::newRow("folder without slash") << "/music/song.mp3" << folder << "/out"
                                          << "/out/song.m4r";
    QTest::newRow("folder with slash") << "/music/song.mp3" << folder << "/out/"
                                       << "/out/song.m4r";
    // A leading double slash is kept, so network-style folders survive.
    QTest::newRow("network style folder") << "/music/song.mp3" << folder << "//server/share/out"
                                          << "//server/share/out/song.m4r";
    QTest::newRow("two dots") << "/music/a.b.mp3" << beside << ""
                              << "/music/a.b.m4r";
    QTest::newRow("no dot") << "/music/track" << beside << ""
                            << "/music/track.m4r";
    // A name that starts with its only dot has no extension to drop, so ".m4r" is appended to all
    // of it.
    QTest::newRow("dot first") << "/music/.mp3" << beside << ""
                               << "/music/.mp3.m4r";
    // The extension is dropped whatever its case, while the base name keeps its case.
    QTest::newRow("upper case extension") << "/music/SONG.MP3" << beside << ""
                                          << "/music/SONG.m4r";
    // The folder text is used as given: its trailing spaces are not trimmed.
    QTest::newRow("trailing spaces kept") << "/m/a.mp3" << folder << "/out  "
                                          << "/out  /a.m4r";
    // SaveChoice::Neither gives an empty path, whatever the folder is.
    QTest::newRow("neither") << "/music/song.mp3" << int(SaveChoice::Neither) << "/out"
                             << "";
}

void TestOutputDest::outputPath() {
    QFETCH(QString, input);
    QFETCH(int, choice);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QCOMPARE(outputPathFor(input, SaveChoice(choice), folder), expected);
}

// The box shows the folder with one trailing slash, and the root stays a single slash.
void TestOutputDest::folderBox_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << "/data/out"
                            << "/data/out/";
    QTest::newRow("root") << "/"
                          << "/";
}

void TestOutputDest::folderBox() {
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QCOMPARE(folderBoxText(chosen), expected);
}

void TestOutputDest::patternNames_data() {
    // The input is "/music/01 song.mp3"; its tags: title "My Tune", artist "Ann",
    // album empty (missing), track "3".
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");  // the result's path
    const int ringtone = int(SoundKind::Ringtone);
    const int alarm = int(SoundKind::Alarm);
    // For an alarm, " (Alarm)" is added unless the pattern names {kind} itself, as the "kind said"
    // row shows.
    QTest::newRow("default") << "{name}" << ringtone << "/out/01 song.m4r";
    QTest::newRow("empty is the default") << "" << alarm << "/out/01 song (Alarm).m4r";
    QTest::newRow("title") << "{title}" << ringtone << "/out/My Tune.m4r";
    QTest::newRow("title and artist")
        << "{title} - {artist}" << ringtone << "/out/My Tune - Ann.m4r";
    // The album tag is empty, so it takes the input's name, "01 song", giving "01 song 3".
    QTest::newRow("missing tag") << "{album} {track}" << ringtone << "/out/01 song 3.m4r";
    QTest::newRow("kind mark kept") << "{title}" << alarm << "/out/My Tune (Alarm).m4r";
    QTest::newRow("kind said") << "{title} {kind}" << alarm << "/out/My Tune Alarm.m4r";
    QTest::newRow("name and text") << "{track}. {name}" << ringtone << "/out/3. 01 song.m4r";
    // Each refused character, tab included, becomes an underscore.
    QTest::newRow("refused characters")
        << "a/b\\c:d*e?f\"g<h>i|j\tk" << ringtone << "/out/a_b_c_d_e_f_g_h_i_j_k.m4r";
    // Spaces and dots at both ends are trimmed; "nothing left" shows that a name trimmed to
    // nothing falls back to the input's name.
    QTest::newRow("ends trimmed") << " .{title}. " << ringtone << "/out/My Tune.m4r";
    QTest::newRow("nothing left") << " ... " << ringtone << "/out/01 song.m4r";
}

// Every row must first pass namePatternProblem. The name and the kind mark are worked out
// separately and then handed to outputPathFor with the m4r extension.
void TestOutputDest::patternNames() {
    QFETCH(QString, pattern);
    QFETCH(int, kind);
    QFETCH(QString, expected);
    SongTags tags;
    tags.title = QStringLiteral("My Tune");
    tags.artist = QStringLiteral("Ann");
    tags.track = QStringLiteral("3");
    QVERIFY(namePatternProblem(pattern).isEmpty());
    const SoundKind sound = SoundKind(kind);
    const QString input = QStringLiteral("/music/01 song.mp3");
    const QString name = patternName(pattern, QStringLiteral("01 song"), tags, sound);
    QCOMPARE(outputPathFor(input, SaveChoice::Folder, QStringLiteral("/out"), QStringLiteral("m4r"),
                           patternNameMark(pattern, sound), name),
             expected);
}

// The tags column tells whether the pattern reads any tag; {name} and {kind} come from the input
// and the kind, not from tags.
void TestOutputDest::patternProblems_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("tags");  // the pattern reads the input's tags
    QTest::newRow("plain") << "Bells"
                           << "" << false;
    QTest::newRow("name and kind") << "{name} {kind}"
                                   << "" << false;
    QTest::newRow("a tag") << "{name} {track}"
                           << "" << true;
    QTest::newRow("unknown field")
        << "{year}"
        << "{year} is not a field of a name ({name} {title} {artist} {album} {track} {kind})"
        << false;
    // Field names are case-sensitive: {Title} is refused, although {title} is a field.
    QTest::newRow("letter case") << "{Title}"
                                 << "{Title} is not a field of a name ({name} {title} {artist} "
                                    "{album} {track} {kind})"
                                 << false;
    // One unmatched brace, open or closing, gets the same message, which quotes the whole pattern.
    QTest::newRow("open brace") << "{title"
                                << "a brace in the name \"{title\" is not closed or not opened"
                                << false;
    QTest::newRow("closing brace")
        << "title}"
        << "a brace in the name \"title}\" is not closed or not opened" << false;
}

void TestOutputDest::patternProblems() {
    QFETCH(QString, pattern);
    QFETCH(QString, problem);
    QFETCH(bool, tags);
    QCOMPARE(namePatternProblem(pattern), problem);
    QCOMPARE(namePatternUsesTags(pattern), tags);
}

QTEST_GUILESS_MAIN(TestOutputDest)
#include "tst_outputdest.moc"
