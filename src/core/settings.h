// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user settings store: application "Quorvane", section "Pelloran", one text
// value per key, read from the file once (at the first use) and kept in memory,
// written at the moment of change.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelloran {

// Every key the program stores.
namespace keys {
inline const QString Snapshot = QStringLiteral("Snapshot");
inline const QString Kbps = QStringLiteral("kbps");
inline const QString OutputFolder = QStringLiteral("Output Folder");
inline const QString BitRateOption = QStringLiteral("Option");
inline const QString SaveToFolder = QStringLiteral("Option3");
inline const QString SaveBesideInput = QStringLiteral("Option4");
inline const QString Extension = QStringLiteral("Extension");
inline const QString LastFolder = QStringLiteral("LastFolder");
inline const QString LastFolderDot = QStringLiteral("LastFolderDot");
inline const QString CutTo40Seconds = QStringLiteral("Cut To 40 Seconds");
inline const QString CutFrom = QStringLiteral("Cut From");
inline const QString EvenOutLoudness = QStringLiteral("Even Out Loudness");
inline const QString OutputFormat = QStringLiteral("Output Format");
inline const QString SoundKind = QStringLiteral("Sound Kind");
}  // namespace keys

// How a stored text is read.
enum class SettingType {
    Text,     // as stored
    Integer,  // a number, rounded half to even, within 16 bits
    Boolean,  // "True"/"False" or a number (0 false, anything else true)
    Choice,   // one of the texts the entry lists, as written
};

struct SettingEntry {
    QString key;
    SettingType type;
    QString defaultText;       // what an absent key reads as
    QStringList choices = {};  // the texts a Choice may hold
};

// The one table of keys, their types and their defaults, in the order start-up
// first reads them. "Output Folder" has no fixed default: its reader passes the
// desktop folder it works out at each start.
const QList<SettingEntry>& settingTable();
// The key's row; a Text row with an empty default for a key not in the table.
SettingEntry settingSpec(const QString& key);

// A stored Boolean: "True"/"False" (any letter case) and numbers (0 false, anything
// else true); nullopt for any other text.
std::optional<bool> parseBoolean(const QString& text);
// A stored integer: the number in the text rounded half to even, when it fits in 16
// bits; nullopt otherwise.
std::optional<int> parseInteger16(const QString& text);

inline QString booleanText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

class SettingsStore {
public:
    // The user's store: $XDG_CONFIG_HOME/Quorvane.conf (~/.config when unset). With
    // neither that nor a home folder there is no file: every key reads its default,
    // nothing is written anywhere, and the first use says once that settings
    // cannot be kept.
    SettingsStore();
    // A store kept in the given INI file (tests).
    explicit SettingsStore(const QString& filePath);

    QString filePath() const { return filePath_; }

    // The typed readers the program uses. They never fail: a store that cannot be
    // read gives the table's default, and so does a stored value that cannot be
    // used. Both are shown to the user (see reportStoreProblem and
    // reportUnusableValue) and the program goes on.
    QString text(const QString& key) const;
    QString text(const QString& key, const QString& defaultValue) const;
    int intValue(const QString& key) const;
    bool boolValue(const QString& key) const;
    // One of the key's choices (the default for any other text).
    QString choiceValue(const QString& key) const;

    // The writers the program uses: false (after the report) when the store cannot
    // be written.
    bool saveText(const QString& key, const QString& value);
    bool saveBool(const QString& key, bool value);
    bool saveInt(const QString& key, int value);

    // The plain operations under the typed ones. GetSetting gives the stored text
    // unchanged when the key exists (also when empty), else the default; SaveSetting
    // stores the text at once and durably. Both throw Failure when the store cannot
    // be read or written, naming the file and what is wrong.
    QString GetSetting(const QString& key, const QString& defaultValue) const;
    void SaveSetting(const QString& key, const QString& value);

    // Empty when there is no place for the file.
    static QString defaultFilePath();

private:
    void load() const;
    std::optional<QString> readProblem() const;
    std::optional<QString> saveProblem(bool written) const;
    std::optional<QString> readStored(const QString& key) const;
    // Once per store until a save succeeds: later failures stay quiet.
    void reportStoreProblem(const QString& text) const;
    // Once per key and value.
    void reportUnusableValue(const SettingEntry& entry, const QString& value,
                             const QString& expected) const;

    QString filePath_;
    mutable bool loaded_ = false;
    mutable std::optional<QString> loadProblem_;
    mutable QHash<QString, QString> values_;
    mutable bool storeProblemShown_ = false;
    mutable QSet<QString> unusableShown_;
};

// The store the program uses; tests point it elsewhere with setSettingsStore.
SettingsStore& settings();
void setSettingsStore(SettingsStore* store);

}  // namespace pelloran
