#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QSettings;

namespace dravon
{

// Stands in for the registry: INI files through QSettings. The machine store holds the
// control's settings (sections "Dravon", "DCP", "VintrelV2"), the user store a program's own.
// A store that cannot be written keeps what was written in memory for this process.
class SettingsStore
{
public:
    // DRAVON_SETTINGS_DIR points both stores into one folder (tests use it).
    static constexpr const char* kDirVariable = "DRAVON_SETTINGS_DIR";

    explicit SettingsStore(QString filePath);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // /etc/dravon/Dravon.ini, or $DRAVON_SETTINGS_DIR/machine/Dravon.ini.
    static SettingsStore& machine();
    // $XDG_CONFIG_HOME/dravon/<program>.ini, or $DRAVON_SETTINGS_DIR/user/<program>.ini.
    static SettingsStore& user(const QString& program);
    // Forgets the process-wide stores so the next call reads the environment again.
    static void resetProcessStores();

    std::optional<QVariant> value(const QString& section, const QString& key) const;
    void setValue(const QString& section, const QString& key, const QVariant& value);
    QStringList keys(const QString& section) const;
    const QString& filePath() const { return m_filePath; }

private:
    QString m_filePath;
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    // Values written in this process; they win over the file, which may not be writable.
    std::map<QString, QVariant> m_written;
};

} // namespace dravon
