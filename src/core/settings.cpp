// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user settings store and its keys.
#include "core/settings.h"

#include "core/failure.h"
#include "core/modalui.h"
#include "core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>

namespace pelloran {

namespace {

const QString kApplication = QStringLiteral("Quorvane");
const QString kSection = QStringLiteral("Pelloran");

SettingsStore* g_store = nullptr;

// No settings file of this program comes near this size.
constexpr qint64 kMaxSettingsBytes = 1024 * 1024;

const QString kNoSettingsFile = QStringLiteral(
    "Settings cannot be kept: there is no home folder (HOME is not set) and "
    "XDG_CONFIG_HOME names no folder either.");

// Qt reads a value holding a comma back as a list; the store only ever holds text.
QString asText(const QVariant& value) {
    if (value.userType() == QMetaType::QStringList) {
        return value.toStringList().join(QLatin1Char(','));
    }
    return value.toString();
}

// What this program writes: UTF-8 text without NUL bytes, made of "[section]" lines
// and "key=value" lines (blank lines and ";" or "#" comments aside). Anything else
// (random bytes, a file of another program, a section left open) is no settings file
// of ours. Qt's own verdict cannot be relied on: it parses a file once per process
// and later QSettings objects on it report no error.
bool looksLikeSettingsText(const QByteArray& bytes) {
    if (bytes.contains('\0')) {
        return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError()) {
        return false;
    }
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')) ||
            t.contains(QLatin1Char('='))) {
            continue;
        }
        if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']'))) {
            return false;
        }
    }
    return true;
}

bool parseNumber(const QString& text, double* value) {
    bool ok = false;
    *value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(*value);
}

// Judged with the effective user, the one that writes.
bool writableByUs(const QString& path) {
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

QString fullKey(const QString& key) {
    return kSection + QLatin1Char('/') + key;
}

}  // namespace

const QList<SettingEntry>& settingTable() {
    static const QList<SettingEntry> table = {
        {keys::Snapshot, SettingType::Text, QString()},
        {keys::Kbps, SettingType::Text, QStringLiteral("128 kbps")},
        {keys::OutputFolder, SettingType::Text, QString()},
        {keys::BitRateOption, SettingType::Integer, QStringLiteral("1")},
        {keys::SaveToFolder, SettingType::Boolean, QStringLiteral("1")},
        {keys::SaveBesideInput, SettingType::Boolean, QStringLiteral("0")},
        {keys::Extension, SettingType::Text, QStringLiteral("mp3")},
        {keys::LastFolder, SettingType::Text, QString()},
        {keys::LastFolderDot, SettingType::Text, QString()},
        {keys::CutTo40Seconds, SettingType::Boolean, QStringLiteral("False")},
        // "Best Part" or "Start": where a song nobody picked a section of is cut.
        {keys::CutFrom,
         SettingType::Choice,
         QStringLiteral("Best Part"),
         {QStringLiteral("Best Part"), QStringLiteral("Start")}},
        {keys::EvenOutLoudness, SettingType::Boolean, QStringLiteral("False")},
        // The phone the results are for, by their format, and what they are on it.
        {keys::OutputFormat,
         SettingType::Choice,
         QStringLiteral("m4r"),
         {QStringLiteral("m4r"), QStringLiteral("ogg"), QStringLiteral("mp3")}},
        {keys::SoundKind,
         SettingType::Choice,
         QStringLiteral("Ringtone"),
         {QStringLiteral("Ringtone"), QStringLiteral("Notification"), QStringLiteral("Alarm")}},
    };
    return table;
}

SettingEntry settingSpec(const QString& key) {
    for (const SettingEntry& entry : settingTable()) {
        if (entry.key == key) {
            return entry;
        }
    }
    return {key, SettingType::Text, QString()};
}

std::optional<bool> parseBoolean(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    double value = 0;
    if (!parseNumber(t, &value)) {
        return std::nullopt;
    }
    return value != 0;
}

std::optional<int> parseInteger16(const QString& text) {
    double value = 0;
    if (!parseNumber(text, &value)) {
        return std::nullopt;
    }
    const double rounded = std::nearbyint(value);
    if (rounded < -32768 || rounded > 32767) {
        return std::nullopt;
    }
    return static_cast<int>(rounded);
}

SettingsStore::SettingsStore() : filePath_(defaultFilePath()) {}

SettingsStore::SettingsStore(const QString& filePath) : filePath_(filePath) {}

QString SettingsStore::defaultFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        // Without a home of its own the program keeps nothing: "/" is nobody's.
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || !QDir::isAbsolutePath(home) || QDir::cleanPath(home) == u"/") {
            return QString();
        }
        base = home + QStringLiteral("/.config");
    }
    return base + QLatin1Char('/') + kApplication + QStringLiteral(".conf");
}

// ---------------------------------------------------------------------------------
// Reading and writing the file

std::optional<QString> SettingsStore::readProblem() const {
    const QByteArray path = QFile::encodeName(filePath_);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;  // no file yet: every key has its default
        }
        return QStringLiteral("it cannot be looked at (%1)").arg(systemErrorText(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        return QStringLiteral("it is a folder, not a file");
    }
    // A pipe or a device (a link to /dev/zero) is never read: it could block the
    // program or never end.
    if (!S_ISREG(st.st_mode)) {
        return QStringLiteral("it is not a regular file");
    }
    if (st.st_size > kMaxSettingsBytes) {
        return QStringLiteral("it is too big for a settings file (%1 bytes)").arg(st.st_size);
    }
    // Opened without waiting, and checked again: what the name leads to may have
    // changed since.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return QStringLiteral("it cannot be opened (%1)").arg(systemErrorText(errno));
    }
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QStringLiteral("it is not a regular file");
    }
    const QByteArray bytes = file.read(kMaxSettingsBytes + 1);
    if (bytes.size() > kMaxSettingsBytes) {
        return QStringLiteral("it is too big for a settings file");
    }
    // The file opened and holds settings text: it can be read. (Qt's own status is
    // not asked: after a write that failed it reports an access error for the file
    // to every later reader, which would call a read-only file unreadable.)
    if (!looksLikeSettingsText(bytes)) {
        return QStringLiteral("it is not a valid settings file");
    }
    return std::nullopt;
}

// Why a save failed; `written` tells whether the write itself was tried.
std::optional<QString> SettingsStore::saveProblem(bool written) const {
    if (const std::optional<QString> problem = readProblem()) {
        // A file that cannot be read is never replaced with what Qt made of it.
        return problem;
    }
    const QFileInfo info(filePath_);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        return QStringLiteral("its folder %1 cannot be created").arg(folder);
    }
    if (!written) {
        return std::nullopt;
    }
    if (!writableByUs(folder)) {
        return QStringLiteral("its folder %1 is read-only").arg(folder);
    }
    if (info.exists() && !writableByUs(filePath_)) {
        return QStringLiteral("the file is read-only");
    }
    return QStringLiteral("it cannot be written");
}

// The file is read once, at the first use; later reads come from memory.
void SettingsStore::load() const {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    if (filePath_.isEmpty()) {
        return;
    }
    loadProblem_ = readProblem();
    if (loadProblem_) {
        return;
    }
    QSettings store(filePath_, QSettings::IniFormat);
    store.beginGroup(kSection);
    for (const QString& key : store.childKeys()) {
        values_.insert(key, asText(store.value(key)));
    }
}

std::optional<QString> SettingsStore::readStored(const QString& key) const {
    load();
    if (filePath_.isEmpty()) {
        throw Failure(kNoSettingsFile);
    }
    if (loadProblem_) {
        throw Failure(QStringLiteral("The settings file %1 cannot be read: %2.")
                          .arg(QDir::toNativeSeparators(filePath_), *loadProblem_));
    }
    if (const auto it = values_.constFind(key); it != values_.constEnd()) {
        return *it;
    }
    return std::nullopt;
}

QString SettingsStore::GetSetting(const QString& key, const QString& defaultValue) const {
    return readStored(key).value_or(defaultValue);
}

void SettingsStore::SaveSetting(const QString& key, const QString& value) {
    if (filePath_.isEmpty()) {
        throw Failure(kNoSettingsFile);
    }
    const auto fail = [&](bool written) {
        throw Failure(QStringLiteral("The settings file %1 cannot be saved: %2.")
                          .arg(QDir::toNativeSeparators(filePath_),
                               saveProblem(written).value_or(QStringLiteral("unknown failure"))));
    };
    if (saveProblem(false)) {
        QDir().mkpath(QFileInfo(filePath_).absolutePath());
        if (saveProblem(false)) {
            fail(false);
        }
    }
    QSettings store(filePath_, QSettings::IniFormat);
    store.setValue(fullKey(key), value);
    store.sync();
    if (store.status() != QSettings::NoError) {
        fail(true);
    }
    if (loadProblem_) {
        // The file has been put right since it was first read: read it again.
        loaded_ = false;
        loadProblem_.reset();
        values_.clear();
    }
    load();
    if (!loadProblem_) {
        values_.insert(key, value);
    }
}

// ---------------------------------------------------------------------------------
// Typed reading and writing, with the reports

void SettingsStore::reportStoreProblem(const QString& text) const {
    if (storeProblemShown_) {
        return;
    }
    storeProblemShown_ = true;
    modalUi().message(text, applicationTitle(), MessageIcon::Warning);
}

void SettingsStore::reportUnusableValue(const SettingEntry& entry, const QString& value,
                                        const QString& expected) const {
    const QString shownKey = entry.key + QLatin1Char('\n') + value;
    if (unusableShown_.contains(shownKey)) {
        return;
    }
    unusableShown_.insert(shownKey);
    QString defaultText = entry.defaultText;
    if (entry.type == SettingType::Boolean) {
        defaultText = booleanText(parseBoolean(entry.defaultText).value_or(false));
    }
    modalUi().message(QStringLiteral("The setting \"%1\" holds \"%2\", which is not %3.\n\n"
                                     "The default, %4, is used instead.")
                          .arg(entry.key, value, expected, defaultText),
                      applicationTitle(), MessageIcon::Warning);
}

QString SettingsStore::text(const QString& key) const {
    return text(key, settingSpec(key).defaultText);
}

QString SettingsStore::text(const QString& key, const QString& defaultValue) const {
    try {
        return GetSetting(key, defaultValue);
    } catch (const Failure& failure) {
        reportStoreProblem(failure.description() +
                           QStringLiteral("\n\nThe default settings are used."));
        return defaultValue;
    }
}

int SettingsStore::intValue(const QString& key) const {
    const SettingEntry entry = settingSpec(key);
    const QString stored = text(key, entry.defaultText);
    if (const std::optional<int> value = parseInteger16(stored)) {
        return *value;
    }
    reportUnusableValue(entry, stored, QStringLiteral("a whole number from -32768 to 32767"));
    return parseInteger16(entry.defaultText).value_or(0);
}

bool SettingsStore::boolValue(const QString& key) const {
    const SettingEntry entry = settingSpec(key);
    const QString stored = text(key, entry.defaultText);
    if (const std::optional<bool> value = parseBoolean(stored)) {
        return *value;
    }
    reportUnusableValue(entry, stored, QStringLiteral("True, False or a number"));
    return parseBoolean(entry.defaultText).value_or(false);
}

QString SettingsStore::choiceValue(const QString& key) const {
    const SettingEntry entry = settingSpec(key);
    const QString stored = text(key, entry.defaultText);
    if (entry.choices.contains(stored)) {
        return stored;
    }
    QStringList quoted;
    for (const QString& choice : entry.choices) {
        quoted << QLatin1Char('"') + choice + QLatin1Char('"');
    }
    const QString last = quoted.isEmpty() ? QString() : quoted.takeLast();
    reportUnusableValue(entry, stored,
                        quoted.isEmpty()
                            ? last
                            : quoted.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last);
    return entry.defaultText;
}

bool SettingsStore::saveText(const QString& key, const QString& value) {
    try {
        SaveSetting(key, value);
    } catch (const Failure& failure) {
        reportStoreProblem(failure.description() +
                           QStringLiteral("\n\nChanged settings are not remembered."));
        return false;
    }
    storeProblemShown_ = false;
    return true;
}

bool SettingsStore::saveBool(const QString& key, bool value) {
    return saveText(key, booleanText(value));
}

bool SettingsStore::saveInt(const QString& key, int value) {
    return saveText(key, QString::number(value));
}

SettingsStore& settings() {
    if (!g_store) {
        static SettingsStore userStore;
        return userStore;
    }
    return *g_store;
}

void setSettingsStore(SettingsStore* store) {
    g_store = store;
}

}  // namespace pelloran
