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
    // The value as one text. The INI format reads an unquoted comma as a list separator, so a
    // value such as a path with commas is given whole, as the file's line writes it; where that
    // line says other than what the INI reader took from the file, the reader's items joined as
    // its writer joins them; a number as its text. Nothing for a value that is missing or has
    // no text form.
    std::optional<QString> text(const QString& section, const QString& key) const;
    // Writes the value. The file is written whole; values the file holds as unquoted lists
    // are written back as the text they were, so their meaning does not change with it.
    // True when the file holds it; false when the file cannot be written and the value lasts
    // only for this process (enough for most callers, which is why it may be ignored).
    bool setValue(const QString& section, const QString& key, const QVariant& value);
    QStringList keys(const QString& section) const;
    // Removes the value from the file and from what this process wrote; false when the file
    // cannot be written (it still holds the value).
    bool remove(const QString& section, const QString& key);
    const QString& filePath() const { return m_filePath; }

private:
    // The text of a list-valued key; the line as written only when it holds the same items.
    std::optional<QString> listText(const QString& fullKey, const QStringList& items, bool* asWritten) const;
    void keepListsAsWritten(const QString& changingKey); // with m_mutex held

    QString m_filePath;
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    // Values written in this process; they win over the file, which may not be writable.
    std::map<QString, QVariant> m_written;
};

} // namespace dravon
