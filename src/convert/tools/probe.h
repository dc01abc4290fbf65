// SPDX-License-Identifier: GPL-3.0-or-later
// The input's own bit rate, read by one ExifTool process for a whole run.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QString>

#include <memory>

class QProcess;
class QTimer;

namespace pelloran {

// The line that hands one path to a waiting ExifTool, or the empty text when the
// path cannot be written as one line (it holds a line break).
QByteArray probeArgumentLine(const QString& path);

// Splits what ExifTool answered so far into the answers of finished requests: the
// text before each "{readyN}" marker. `buffer` keeps what follows the last marker.
QStringList takeProbeAnswers(QByteArray& buffer);

// Asks ExifTool for the audio bit rate of one file after another ("-s3
// -AudioBitrate"), keeping one process open with -stay_open. Answers arrive in the
// order asked, each as the rate text the encoder takes ("192k", "131.2k") or the
// fallback when the file has none. A path that cannot be handed over on one line
// is asked of a process of its own. The first time ExifTool gives no answer in time,
// ends before answering or cannot be started, the probe gives up: that file and
// every later one get the fallback at once, and problem() says why.
class BitRateProbe : public QObject {
    Q_OBJECT
public:
    BitRateProbe(QString exiftool, QString fallback, int timeoutMs = 10000,
                 QObject* parent = nullptr);
    ~BitRateProbe() override;

    void ask(int id, const QString& path);
    bool busy() const { return current_ >= 0 || !queue_.isEmpty(); }
    // Why the probe gave up, or empty while it has not.
    QString problem() const { return problem_; }
    // Ends the ExifTool process (also done by the destructor).
    void close();

Q_SIGNALS:
    // `warning`: the file's own rate was unusable (see bitRateFromProbeValue).
    // `ownRate`: false when `rate` is the fallback.
    void answered(int id, const QString& rate, const QString& warning, bool ownRate);

private:
    void next();
    void startProcess(bool stayOpen, const QString& path);
    void readAnswers();
    void finishCurrent(const QString& answer);
    void giveUp();
    void fail(const QString& why);

    QString exiftool_;
    QString fallback_;
    int timeoutMs_;
    QQueue<std::pair<int, QString>> queue_;
    int current_ = -1;
    bool currentOneShot_ = false;
    std::unique_ptr<QProcess> process_;
    QByteArray buffer_;
    QTimer* timer_ = nullptr;
    QString problem_;
};

}  // namespace pelloran
