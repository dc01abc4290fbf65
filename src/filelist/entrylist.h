// SPDX-License-Identifier: GPL-3.0-or-later
// The list of input files as both faces keep it: one row per entry, holding its path,
// the section the user chose for it (or none), its song's analysis and how far it
// has got, and what the last run made of it.
// The window's list shows it and sends its edits here; pelloran-convert fills it
// from its arguments. Sections belong to rows: they follow a row when it moves and
// go with it when it is removed.
#pragma once

#include "convert/run/sectionrequest.h"
#include "filelist/analysisscheduler.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace pelloran {

struct BatchItem;

enum class EntryState { None, Waiting, Converting, Converted, ConvertedWithWarning, Failed };

// What a run made of an entry: its state, and the result or reason in words (the
// entry's tool tip and accessible description).
struct EntryMark {
    EntryState state = EntryState::None;
    QString toolTip;
    bool operator==(const EntryMark& o) const { return state == o.state && toolTip == o.toolTip; }
};

// The mark of a run's item; `runEnded`: the run is over, so an item that is not
// finished was never converted.
EntryMark entryMark(const BatchItem& item, bool runEnded);

class EntryList : public QAbstractListModel {
    Q_OBJECT
public:
    // Beyond Qt's own roles: the row's EntryState (as an int).
    static constexpr int StateRole = Qt::UserRole + 1;

    explicit EntryList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setHeaderText(const QString& text);
    QString headerText() const { return header_; }

    // Rows are addressed from 0. Any change of the rows takes the marks away.
    void append(const QStringList& paths);
    void insert(int row, const QString& path,
                const std::optional<SectionRequest>& section = std::nullopt);
    // A new path for a row: it is another entry, without a section.
    void setPath(int row, const QString& path);
    void remove(int row);
    // Moves the row at `from` to `to`; the rows between close up.
    void move(int from, int to);
    void clearAll();
    const QStringList& paths() const { return paths_; }
    QString path(int row) const { return paths_.value(row); }

    // The section of a row; none: nobody chose one.
    std::optional<SectionRequest> section(int row) const;
    const QList<std::optional<SectionRequest>>& sections() const { return sections_; }
    void setSection(int row, const std::optional<SectionRequest>& section);
    // The section of the first row of `path`, and the same given to every row of it.
    std::optional<SectionRequest> sectionOf(const QString& path) const;
    void setSectionOf(const QString& path, const std::optional<SectionRequest>& section);

    // The analyses of the rows' songs, kept while a row of their path is in the list
    // (those of removed rows go once the removals of the moment are done).
    AnalysisScheduler& analyses() { return analyses_; }
    const AnalysisScheduler& analyses() const { return analyses_; }
    // The finished analysis of a row's song, or null.
    const AnalysisResult* analysis(int row) const { return analyses_.result(path(row)); }

    // Marks, one per row from the first (rows beyond have none).
    void setMarks(const QList<EntryMark>& marks);
    void setMark(int row, const EntryMark& mark);
    void clearMarks();
    EntryMark mark(int row) const { return marks_.value(row); }

Q_SIGNALS:
    // A row was added, removed or moved, or its path changed.
    void entriesChanged();
    // The section of a row changed.
    void sectionChanged(int row);

private:
    void changed();
    QStringList paths_;
    QList<std::optional<SectionRequest>> sections_;  // one per row
    QList<EntryMark> marks_;
    QString header_;
    AnalysisScheduler analyses_;
    QTimer pruneTimer_;  // forgets the analyses of removed rows
};

}  // namespace pelloran
