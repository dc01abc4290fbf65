// The per-user settings store: application "Quorvane", section "Pelloran", one text
// value per key, read at the moment of use and written at the moment of change.
#pragma once

#include <QString>

namespace pelloran {

// Every key the program stores, with its default when absent.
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
}  // namespace keys

namespace defaults {
inline const QString Snapshot;                     // empty at start-up
inline const bool SnapshotInSampleLoader = false;  // reads as "False"
inline const QString Kbps = QStringLiteral("128 kbps");
// "Output Folder" defaults to GetDesktopFolder(), worked out at each start.
inline const int BitRateOption = 1;
inline const int SaveToFolder = 1;
inline const int SaveBesideInput = 0;
inline const QString Extension = QStringLiteral("mp3");
inline const QString LastFolder;
inline const QString LastFolderDot;
inline const bool CutTo40Seconds = false;
}  // namespace defaults

// "True"/"False" and numbers (0 false, anything else true), as stored settings are
// read; any other text throws Failure ("Type mismatch").
bool booleanValue(const QString& text);
// The number in the text rounded half to even, as a 16-bit integer; anything else
// throws Failure.
int integer16Value(const QString& text);

inline QString booleanText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

class SettingsStore {
public:
    // The user's store: $XDG_CONFIG_HOME/Quorvane.conf (~/.config when unset).
    SettingsStore();
    // A store kept in the given INI file (tests).
    explicit SettingsStore(const QString& filePath);

    QString filePath() const { return filePath_; }

    // The stored text unchanged when the key exists (also when empty), else the
    // default as text. Throws Failure when the store cannot be read.
    QString GetSetting(const QString& key, const QString& defaultValue) const;
    QString GetSetting(const QString& key, int defaultValue) const;
    QString GetSetting(const QString& key, bool defaultValue) const;
    QString GetSetting(const QString& key, const char*) const = delete;

    // Stores the text at once and durably. Throws Failure when it cannot.
    void SaveSetting(const QString& key, const QString& value);

    static QString defaultFilePath();

private:
    QString filePath_;
};

// The store the program uses; tests point it elsewhere with setSettingsStore.
SettingsStore& settings();
void setSettingsStore(SettingsStore* store);

}  // namespace pelloran
