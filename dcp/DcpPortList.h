#pragma once

#include "dcp/CDCPPort.h"
#include "dcp/PacketCapture.h"
#include "platform/ResultCodes.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace dravon::DCP
{

// One adapter of the process-wide port list.
struct PortEntry {
    std::shared_ptr<CDCPPort> port; // devices found on it hold further shares
    bool selected = true;           // takes part in scans
    std::shared_ptr<CDCPRequest> pendingIdentify;
};

// What the adapter dialog and the NetworkConnectionsList document show of one port.
struct PortInfo {
    QString name;        // trailing white space removed
    QString description; // trailing white space removed
    bool selected = false;
};

// The DCP ports of the process, one per Ethernet adapter, with the stored selection (the
// machine settings, section "DCP": one value per adapter name, 1 selected, 0 not; a missing
// or unreadable value counts as selected).
class PortList
{
public:
    static constexpr const char* kSection = "DCP";

    static PortList& instance();

    // Rebuilds the list from these adapters and the stored selection, then stores it.
    void Init(const std::vector<AdapterEntry>& adapters);
    // Rewrites the stored selection from the list; false when the settings file cannot be
    // written (the selection then holds for this process only).
    bool SaveSelection();
    // Sets the flag of the first port with exactly this name and stores the selection (also
    // when none matched); S_FALSE when it could not be stored, E_FAIL for a null name.
    [[nodiscard]] HRESULT SetPortSelected(const QString& name, bool selected);

    [[nodiscard]] std::vector<PortInfo> Ports() const;
    // The ports the user chose, for a request that asks every segment at once.
    [[nodiscard]] std::vector<std::shared_ptr<CDCPPort>> SelectedPorts() const;
    void SetSelectedAt(size_t index, bool selected);
    // Sets the flag of the port with exactly this name for this process only: nothing is stored.
    void SelectForRun(const QString& name, bool selected);

    // The entries, for the scan; hold the lock while using them.
    std::mutex& mutex() const { return m_mutex; }
    std::vector<PortEntry>& entries() { return m_entries; }

private:
    bool saveLocked();

    mutable std::mutex m_mutex;
    std::vector<PortEntry> m_entries;
    std::vector<AdapterEntry> m_adapters;
};

// Builds the port list from the machine's adapters when capture is available; otherwise the
// list stays empty.
void InitPorts();

// Stores one adapter's selection without a port list (without capture there is none): true
// when the settings file holds it.
[[nodiscard]] bool StoreAdapterSelection(const QString& name, bool selected);

} // namespace dravon::DCP
