#include "host/HostSettings.h"

#include "host/HostResources.h"
#include "platform/SettingsStore.h"

#include <cstdio>

namespace dravon
{

namespace
{

const QString kSection = QStringLiteral("Settings");

} // namespace

uint32_t ReadHostSetting(const SettingsStore& store, const char* name, uint32_t fallback)
{
    const auto value = store.value(kSection, QString::fromLatin1(name));
    if (!value)
        return fallback;
    bool ok = false;
    const uint32_t number = value->toString().trimmed().toUInt(&ok, 10);
    if (ok)
        return number;
    const QString text =
        HostText(IDS_SETTING_NOT_A_NUMBER)
            .arg(store.filePath(), value->toString(), kSection + u'/' + QString::fromLatin1(name))
            .arg(fallback);
    std::fprintf(stderr, "%s: %s\n", kProgramName, text.toLocal8Bit().constData());
    return fallback;
}

void WriteHostSetting(SettingsStore& store, const char* name, uint32_t value)
{
    store.setValue(kSection, QString::fromLatin1(name), value);
}

} // namespace dravon
