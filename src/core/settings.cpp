#include "core/settings.h"

#include "core/failure.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>

namespace pelloran {

namespace {

const QString kApplication = QStringLiteral("Quorvane");
const QString kSection = QStringLiteral("Pelloran");

SettingsStore* g_store = nullptr;

QString statusText(QSettings::Status status) {
    switch (status) {
        case QSettings::AccessError:
            return QStringLiteral("cannot be accessed");
        case QSettings::FormatError:
            return QStringLiteral("is not a valid settings file");
        case QSettings::NoError:
            break;
    }
    return QString();
}

// Qt reads a value holding a comma back as a list; the store only ever holds text.
QString asText(const QVariant& value) {
    if (value.userType() == QMetaType::QStringList) {
        return value.toStringList().join(QLatin1Char(','));
    }
    return value.toString();
}

void checkStatus(const QSettings& store, const QString& path, const QString& action) {
    if (store.status() != QSettings::NoError) {
        throw Failure(QStringLiteral("Settings file %1 %2 (%3).")
                          .arg(path, statusText(store.status()), action));
    }
}

}  // namespace

SettingsStore::SettingsStore() : filePath_(defaultFilePath()) {}

SettingsStore::SettingsStore(const QString& filePath) : filePath_(filePath) {}

QString SettingsStore::defaultFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QLatin1Char('/') + kApplication + QStringLiteral(".conf");
}

QString SettingsStore::GetSetting(const QString& key, const QString& defaultValue) const {
    const QFileInfo info(filePath_);
    if (info.exists() && !info.isFile()) {
        throw Failure(QStringLiteral("Settings file %1 is not a file (reading).").arg(filePath_));
    }
    QSettings store(filePath_, QSettings::IniFormat);
    checkStatus(store, filePath_, QStringLiteral("reading"));
    const QString fullKey = kSection + QLatin1Char('/') + key;
    if (!store.contains(fullKey)) {
        return defaultValue;
    }
    return asText(store.value(fullKey));
}

QString SettingsStore::GetSetting(const QString& key, int defaultValue) const {
    return GetSetting(key, QString::number(defaultValue));
}

QString SettingsStore::GetSetting(const QString& key, bool defaultValue) const {
    return GetSetting(key, defaultValue ? QStringLiteral("True") : QStringLiteral("False"));
}

void SettingsStore::SaveSetting(const QString& key, const QString& value) {
    const QFileInfo info(filePath_);
    if (info.exists() && !info.isFile()) {
        throw Failure(QStringLiteral("Settings file %1 is not a file (saving).").arg(filePath_));
    }
    QDir().mkpath(info.absolutePath());
    QSettings store(filePath_, QSettings::IniFormat);
    // A file Qt cannot parse would be rewritten with only what it understood: refuse.
    checkStatus(store, filePath_, QStringLiteral("saving"));
    store.setValue(kSection + QLatin1Char('/') + key, value);
    store.sync();
    checkStatus(store, filePath_, QStringLiteral("saving"));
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

namespace {

bool parseNumber(const QString& text, double* value) {
    bool ok = false;
    *value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(*value);
}

}  // namespace

bool booleanValue(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    double value = 0;
    if (!parseNumber(t, &value)) {
        throw Failure(QStringLiteral("Type mismatch"));
    }
    return value != 0;
}

int integer16Value(const QString& text) {
    double value = 0;
    if (!parseNumber(text, &value)) {
        throw Failure(QStringLiteral("Type mismatch"));
    }
    const double rounded = std::nearbyint(value);
    if (rounded < -32768 || rounded > 32767) {
        throw Failure(QStringLiteral("Overflow"));
    }
    return static_cast<int>(rounded);
}

}  // namespace pelloran
