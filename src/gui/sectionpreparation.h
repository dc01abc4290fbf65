// SPDX-License-Identifier: GPL-3.0-or-later
// Before a run whose files are cut to sections that only an analysis of the song can
// place (the best part, a loudness gain, a fade-out that ends with the song): each
// such song is analysed, one after another on a worker thread, and its request made
// into the section the encoder gets. A song that cannot be analysed, or whose
// section cannot be made, fails with the reason; the others go on.
#pragma once

#include "convert/batch.h"
#include "convert/sectionrequest.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace pelloran {

class AnalysisJob;

// Cancels an analysis without waiting for it: the job goes once its thread has
// seen the cancel and ended its ffmpeg, and says nothing more.
void dropAnalysis(std::unique_ptr<AnalysisJob> job);

class SectionPreparation : public QObject {
    Q_OBJECT
public:
    // `requests[i]` belongs to `items[i]`; none: the item is converted as it is.
    SectionPreparation(QList<BatchItem> items, QList<std::optional<SectionRequest>> requests,
                       QObject* parent = nullptr);
    ~SectionPreparation() override;

    // Whether any item needs an analysis before it can be converted.
    static bool needed(const QList<std::optional<SectionRequest>>& requests);

    // Works through the items; ready() or failed() follows on the event loop.
    void start();
    // Ends the running analysis; neither signal follows.
    void cancel();
    // After ready(): the items, each with its section or failed.
    QList<BatchItem> takeItems() { return std::move(items_); }

Q_SIGNALS:
    void ready();
    // Nothing can be analysed (no ffmpeg): the run cannot start.
    void failed(const QString& problem);

private:
    void next();
    void analysed();

    QList<BatchItem> items_;
    QList<std::optional<SectionRequest>> requests_;
    QString ffmpeg_;
    int index_ = -1;
    std::unique_ptr<AnalysisJob> job_;
    bool cancelled_ = false;
};

}  // namespace pelloran
