// SPDX-License-Identifier: GPL-3.0-or-later
// The list's model: each row keeps its own section through every change of the rows,
// and the marks of a run go with any change of the rows, not with a section's.
#include "filelist/entrylist.h"

#include <QSignalSpy>
#include <QtTest>

using namespace pelloran;

namespace {

SectionRequest at(double start) {
    SectionRequest s;
    s.start = start;
    s.length = 20;
    return s;
}

// "a=5 b c=7": each row's path, and its section's start when it has one.
QString rows(const EntryList& list) {
    QStringList parts;
    for (int row = 0; row < list.rowCount(); ++row) {
        const std::optional<SectionRequest> own = list.section(row);
        parts << (own ? QStringLiteral("%1=%2").arg(list.path(row)).arg(own->start)
                      : list.path(row));
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace

class TestEntryList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsKeepTheirSections_data();
    void rowsKeepTheirSections();
    void marks();
};

void TestEntryList::rowsKeepTheirSections_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    // Before each: "a=5 b c=7 a" (the path "a" twice: the first row has a section).
    QTest::newRow("move down") << "move 0 2"
                               << "b c=7 a=5 a";
    QTest::newRow("move up") << "move 2 0"
                             << "c=7 a=5 b a";
    QTest::newRow("move to the end") << "move 0 3"
                                     << "b c=7 a a=5";
    QTest::newRow("remove") << "remove 0"
                            << "b c=7 a";
    QTest::newRow("insert with a section") << "insert 1 d 9"
                                           << "a=5 d=9 b c=7 a";
    QTest::newRow("new path: another entry") << "path 2 e"
                                             << "a=5 b e a";
    QTest::newRow("section of a row") << "section 1 3"
                                      << "a=5 b=3 c=7 a";
    QTest::newRow("section of every row of a path") << "sectionof a 4"
                                                    << "a=4 b c=7 a=4";
    QTest::newRow("section taken away") << "section 2 -"
                                        << "a=5 b c a";
}

void TestEntryList::rowsKeepTheirSections() {
    QFETCH(QString, change);
    QFETCH(QString, expected);
    EntryList list;
    list.append(
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")});
    list.setSection(0, at(5));
    list.setSection(2, at(7));
    QCOMPARE(rows(list), QStringLiteral("a=5 b c=7 a"));
    QCOMPARE(*list.sectionOf(QStringLiteral("a")), at(5));
    const QStringList w = change.split(QLatin1Char(' '));
    if (w[0] == QLatin1String("move")) {
        list.move(w[1].toInt(), w[2].toInt());
    } else if (w[0] == QLatin1String("remove")) {
        list.remove(w[1].toInt());
    } else if (w[0] == QLatin1String("insert")) {
        list.insert(w[1].toInt(), w[2], at(w[3].toDouble()));
    } else if (w[0] == QLatin1String("path")) {
        list.setPath(w[1].toInt(), w[2]);
    } else if (w[0] == QLatin1String("section")) {
        list.setSection(w[1].toInt(), w[2] == QLatin1String("-")
                                          ? std::nullopt
                                          : std::optional<SectionRequest>(at(w[2].toDouble())));
    } else if (w[0] == QLatin1String("sectionof")) {
        list.setSectionOf(w[1], at(w[2].toDouble()));
    }
    QCOMPARE(rows(list), expected);
    QCOMPARE(list.paths().size(), list.rowCount());
}

// A run's marks belong to the rows as they stood: a change of the rows takes them
// away, a section chosen meanwhile does not; the description screen readers read
// is the mark's text.
void TestEntryList::marks() {
    EntryList list;
    list.append({QStringLiteral("a"), QStringLiteral("b")});
    const EntryMark failed{EntryState::Failed, QStringLiteral("Not converted: broken")};
    list.setMark(1, failed);
    const QModelIndex second = list.index(1);
    QCOMPARE(second.data(Qt::AccessibleDescriptionRole).toString(), failed.toolTip);
    QCOMPARE(second.data(Qt::ToolTipRole).toString(), failed.toolTip);
    QCOMPARE(second.data(EntryList::StateRole).toInt(), int(EntryState::Failed));
    QVERIFY(!list.index(0).data(Qt::ToolTipRole).isValid());
    QSignalSpy changed(&list, &EntryList::entriesChanged);
    list.setSection(1, at(3));
    QCOMPARE(list.mark(1), failed);
    QCOMPARE(changed.count(), 0);
    list.move(0, 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(list.mark(0), EntryMark());
    QVERIFY(!list.index(0).data(Qt::AccessibleDescriptionRole).isValid());
}

QTEST_GUILESS_MAIN(TestEntryList)
#include "tst_entrylist.moc"
