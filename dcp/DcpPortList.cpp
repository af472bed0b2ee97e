#include "dcp/DcpPortList.h"

#include "platform/SettingsStore.h"
#include "platform/Text.h"

#include <algorithm>

namespace dravon::DCP
{

namespace
{

QString trimmedEnd(const std::string& text)
{
    QString wide = toWide(text);
    qsizetype end = wide.size();
    while (end > 0 && wide[end - 1].isSpace())
        --end;
    wide.truncate(end);
    return wide;
}

bool storedSelection(const QString& name)
{
    const auto value = SettingsStore::machine().value(QString::fromLatin1(PortList::kSection), name);
    if (!value)
        return true;
    // Only a whole number counts; anything else is rewritten as selected.
    bool number = false;
    const qlonglong v = value->toString().trimmed().toLongLong(&number);
    return !number || v != 0;
}

} // namespace

PortList& PortList::instance()
{
    static PortList* list = new PortList; // ports may be used by threads that outlive main()
    return *list;
}

void PortList::Init(const std::vector<AdapterEntry>& adapters)
{
    std::lock_guard lock(m_mutex);
    // A port that stays keeps its object: the Identify answers it still awaits hold back the
    // next request's check on that segment.
    std::vector<PortEntry> previous = std::move(m_entries);
    m_entries.clear();
    m_adapters = adapters;
    const int ringKiB = CaptureBufferKiB();
    for (const AdapterEntry& a : adapters) {
        const auto kept = std::find_if(previous.begin(), previous.end(), [&](const PortEntry& e) {
            return e.port && e.port->name() == a.name && e.port->description() == a.description;
        });
        std::shared_ptr<CDCPPort> port =
            kept != previous.end() ? std::move(kept->port) : CDCPPort::Create(a.name, a.description);
        m_entries.push_back({std::move(port), storedSelection(toWide(a.name)), nullptr});
        m_entries.back().port->setCaptureBufferKiB(ringKiB);
    }
    (void)saveLocked(); // a store that cannot be written keeps the list for this process
}

bool PortList::SaveSelection()
{
    std::lock_guard lock(m_mutex);
    return saveLocked();
}

bool PortList::saveLocked()
{
    // The adapters of the list as they are. An adapter that is not here now (another
    // namespace, an unplugged stick) keeps its stored choice for when it comes back, and the
    // section's other values stay.
    SettingsStore& store = SettingsStore::machine();
    const QString section = QString::fromLatin1(kSection);
    bool stored = true;
    for (const PortEntry& e : m_entries)
        stored = store.setValue(section, trimmedEnd(e.port->name()), e.selected ? 1 : 0) && stored;
    return stored;
}

HRESULT PortList::SetPortSelected(const QString& name, bool selected)
{
    if (name.isNull())
        return E_FAIL;
    std::lock_guard lock(m_mutex);
    for (PortEntry& e : m_entries) {
        if (toWide(e.port->name()) == name) {
            e.selected = selected;
            break;
        }
    }
    return saveLocked() ? S_OK : S_FALSE;
}

std::vector<PortInfo> PortList::Ports() const
{
    std::lock_guard lock(m_mutex);
    std::vector<PortInfo> out;
    for (const PortEntry& e : m_entries)
        out.push_back({trimmedEnd(e.port->name()), trimmedEnd(e.port->description()), e.selected});
    return out;
}

std::vector<std::shared_ptr<CDCPPort>> PortList::SelectedPorts() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<CDCPPort>> ports;
    for (const PortEntry& e : m_entries)
        if (e.selected)
            ports.push_back(e.port);
    return ports;
}

void PortList::SetSelectedAt(size_t index, bool selected)
{
    std::lock_guard lock(m_mutex);
    if (index < m_entries.size())
        m_entries[index].selected = selected;
}

void PortList::SelectForRun(const QString& name, bool selected)
{
    std::lock_guard lock(m_mutex);
    for (PortEntry& e : m_entries)
        if (toWide(e.port->name()) == name)
            e.selected = selected;
}

bool StoreAdapterSelection(const QString& name, bool selected)
{
    return SettingsStore::machine().setValue(QString::fromLatin1(PortList::kSection), name, selected ? 1 : 0);
}

void InitPorts()
{
    if (!IsCaptureAvailable())
        return;
    std::vector<AdapterEntry> adapters;
    (void)EnumerateAdapters(adapters); // a failed listing leaves no adapters
    PortList::instance().Init(adapters);
}

} // namespace dravon::DCP
