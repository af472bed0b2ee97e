#include "platform/SettingsStore.h"

#include "platform/IniLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <unordered_map>

namespace dravon
{

namespace
{

QString settingsDirOverride()
{
    return qEnvironmentVariable(SettingsStore::kDirVariable);
}

QString fullKey(const QString& section, const QString& key)
{
    return section.isEmpty() ? key : section + QLatin1Char('/') + key;
}

// The last "key=" line of the section, as QSettings lets a later line win; the section name as
// the file writes it ("General" for keys outside any section).
std::optional<QString> rawIniValue(const QString& filePath, const QString& section, const QString& key)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QString current = QStringLiteral("General");
    std::optional<QString> found;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            current = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (current == section && equals > 0 && line.left(equals).trimmed() == key)
            found = line.mid(equals + 1).trimmed();
    }
    return found;
}

// Reads the file again if it changed. QSettings parses the sections of a file one at a time
// when a key is asked for, and then misses a section that follows one whose name runs over a
// line end: parsed all at once, every value is there, as it is once QSettings wrote the file.
void syncWhole(QSettings& settings)
{
    settings.sync();
    (void)settings.allKeys();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every key and value QSettings reads from these bytes, read from a file of their own beside the
// settings (QSettings reads only files, and would take a file it read before for unchanged).
std::optional<QMap<QString, QVariant>> iniValues(const QByteArray& bytes, const QString& folder)
{
    QTemporaryFile file(folder + QStringLiteral("/.Dravon-XXXXXX.ini"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return std::nullopt;
    QSettings settings(file.fileName(), QSettings::IniFormat);
    QMap<QString, QVariant> values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// QSettings wrote the file whole: the lines of the file as it was come back, with the writer's
// changes in them. Written only when that differs, with the file's own permissions, and only
// when QSettings reads it as it reads the writer's file: keepIniLines sees the lines as a person
// does, and a backslash or a quote that carries a line over its end, or a comment sign after a
// value, makes QSettings read some files otherwise. Then the writer's file stands.
void restoreLines(QSettings& settings, const QString& path, const QByteArray& before)
{
    if (before.isEmpty() || settings.status() != QSettings::NoError)
        return;
    const QByteArray written = fileBytes(path);
    const QByteArray kept = keepIniLines(before, written);
    if (kept == written)
        return;
    const QString folder = QFileInfo(path).absolutePath();
    const auto keptValues = iniValues(kept, folder);
    if (!keptValues || keptValues != iniValues(written, folder))
        return;
    const QFile::Permissions permissions = QFile(path).permissions();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(kept) != kept.size() || !file.commit())
        return;
    QFile::setPermissions(path, permissions);
    syncWhole(settings);
}

// The items of a value the INI format holds as a list. QSettings writes an item with control
// characters as "@String(...)", and reads a list with such an item back as a list of variants:
// a list of texts all the same, or the value would be lost to the next process that reads it.
std::optional<QStringList> textItems(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList items;
    for (const QVariant& item : value.toList()) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        items.append(item.toString());
    }
    return items;
}

struct ProcessStores {
    std::mutex mutex;
    std::unique_ptr<SettingsStore> machine;
    std::unordered_map<QString, std::unique_ptr<SettingsStore>> users;
};

ProcessStores& processStores()
{
    // Never destroyed: every value is written when it is set, and nothing is left to do for
    // exit handlers that could run while a worker still reads.
    static ProcessStores* stores = new ProcessStores;
    return *stores;
}

} // namespace

SettingsStore::SettingsStore(QString filePath)
    : m_filePath(std::move(filePath)),
      m_settings(std::make_unique<QSettings>(m_filePath, QSettings::IniFormat))
{
}

SettingsStore::~SettingsStore() = default;

SettingsStore& SettingsStore::machine()
{
    auto& stores = processStores();
    std::lock_guard lock(stores.mutex);
    if (!stores.machine) {
        const QString dir = settingsDirOverride();
        stores.machine =
            std::make_unique<SettingsStore>(dir.isEmpty() ? QStringLiteral("/etc/dravon/Dravon.ini")
                                                          : dir + QStringLiteral("/machine/Dravon.ini"));
    }
    return *stores.machine;
}

SettingsStore& SettingsStore::user(const QString& program)
{
    auto& stores = processStores();
    std::lock_guard lock(stores.mutex);
    auto& slot = stores.users[program];
    if (!slot) {
        const QString dir = settingsDirOverride();
        const QString base = dir.isEmpty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                       QStringLiteral("/dravon")
                                 : dir + QStringLiteral("/user");
        slot = std::make_unique<SettingsStore>(base + QLatin1Char('/') + program + QStringLiteral(".ini"));
    }
    return *slot;
}

void SettingsStore::resetProcessStores()
{
    auto& stores = processStores();
    std::lock_guard lock(stores.mutex);
    stores.machine.reset();
    stores.users.clear();
}

std::optional<QVariant> SettingsStore::value(const QString& section, const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const QString full = fullKey(section, key);
    if (auto it = m_written.find(full); it != m_written.end())
        return it->second;
    syncWhole(*m_settings);
    if (!m_settings->contains(full))
        return std::nullopt;
    return m_settings->value(full);
}

std::optional<QString> SettingsStore::listText(const QString& full, const QStringList& items,
                                               bool* asWritten) const
{
    *asWritten = false;
    const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
    const auto line = rawIniValue(m_filePath, slash < 0 ? QStringLiteral("General") : full.left(slash),
                                  slash < 0 ? full : full.mid(slash + 1));
    if (line) {
        QStringList split = line->split(QLatin1Char(','));
        for (QString& item : split)
            item = item.trimmed();
        // The line counts when the reader took just these items from it; a line it read
        // otherwise (quotes, escapes, a continued line, a comment) is not this value.
        if (split == items) {
            *asWritten = true;
            return *line;
        }
    }
    // As the writer would put them on a line, and as the line would be read back.
    return items.join(QStringLiteral(", ")).trimmed();
}

// Any write rewrites the whole file, and a value that held unquoted commas would come back as
// a list with other spacing: a trace path would name another file after the next adapter
// selection. Such values are put back as the line they were read from.
void SettingsStore::keepListsAsWritten(const QString& changing)
{
    syncWhole(*m_settings);
    for (const QString& other : m_settings->allKeys()) {
        const auto items = textItems(m_settings->value(other));
        if (other == changing || !items)
            continue;
        bool asWritten = false;
        const auto line = listText(other, *items, &asWritten);
        if (asWritten)
            m_settings->setValue(other, *line);
    }
}

std::optional<QString> SettingsStore::text(const QString& section, const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const QString full = fullKey(section, key);
    QVariant value;
    if (auto it = m_written.find(full); it != m_written.end()) {
        value = it->second;
    } else {
        syncWhole(*m_settings);
        if (!m_settings->contains(full))
            return std::nullopt;
        value = m_settings->value(full);
    }
    const auto items = textItems(value);
    if (!items)
        return value.canConvert<QString>() ? std::optional{value.toString()} : std::nullopt;
    bool asWritten = false;
    return listText(full, *items, &asWritten);
}

bool SettingsStore::setValue(const QString& section, const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    const QString full = fullKey(section, key);
    m_written[full] = value;
    if (!m_settings->isWritable())
        return false;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    keepListsAsWritten(full);
    const QByteArray before = fileBytes(m_filePath);
    m_settings->setValue(full, value);
    m_settings->sync();
    const bool written = m_settings->status() == QSettings::NoError;
    restoreLines(*m_settings, m_filePath, before);
    return written;
}

bool SettingsStore::remove(const QString& section, const QString& key)
{
    // A hand-edited "=1" line has an empty key, and QSettings takes an empty key (or one of
    // separators only) for the whole section: such a line stays rather than its section going.
    if (QString(key).remove(QLatin1Char('/')).remove(QLatin1Char('\\')).isEmpty())
        return true;
    std::lock_guard lock(m_mutex);
    const QString full = fullKey(section, key);
    m_written.erase(full);
    if (!m_settings->isWritable())
        return false;
    keepListsAsWritten(full);
    const QByteArray before = fileBytes(m_filePath);
    m_settings->remove(full);
    m_settings->sync();
    const bool written = m_settings->status() == QSettings::NoError;
    restoreLines(*m_settings, m_filePath, before);
    return written;
}

QStringList SettingsStore::keys(const QString& section) const
{
    std::lock_guard lock(m_mutex);
    syncWhole(*m_settings);
    m_settings->beginGroup(section);
    QStringList result = m_settings->childKeys();
    m_settings->endGroup();
    const QString prefix = section + QLatin1Char('/');
    for (const auto& [full, v] : m_written) {
        if (full.startsWith(prefix)) {
            const QString k = full.mid(prefix.size());
            if (!k.contains(QLatin1Char('/')) && !result.contains(k))
                result.append(k);
        }
    }
    return result;
}

} // namespace dravon
