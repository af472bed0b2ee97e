#pragma once

#include "core/MacAddress.h"
#include "core/Protocol.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Before a name or an address is sent: who else already holds it. The scan's list knows the
// devices it saw; a filtered DCP Identify finds the DCP devices that hold the value at once,
// without a scan; for an address, an ARP probe finds any host that holds it, with or without
// DCP. The command line and the control's requests ask the same way.
namespace dravon
{

class DeviceListModel;

// How long the segment is asked: a filtered Identify is answered at once, ARP within
// milliseconds.
constexpr int kWireCheckMs = 30;

struct ValueHolder {
    MacAddress mac{};
    std::optional<Protocol> protocol; // none for an ARP answer
    QString name;                     // as the device sent it
    uint32_t ip = 0;
    QString arpInterface;     // set when only ARP saw it
    bool thisMachine = false; // the address is this machine's own, on arpInterface
};

struct WireCheck {
    std::vector<ValueHolder> holders; // one per MAC address, never the device itself
    // Why the segment could not be asked (no DCP adapter, no raw access); empty when it was.
    QStringList notAsked;
    // Adapters on which a question could not be sent: nobody was asked there, and a holder
    // there would go unseen. A request is refused for it as for a holder.
    QStringList notSent;
};

// One device's question: who else holds the name (its text and ACE form) and who the
// address (IP, mask, gateway).
struct WireQuestion {
    MacAddress self{};
    std::optional<std::pair<QString, std::string>> name;
    std::optional<std::array<uint32_t, 3>> address;
};
// How long the Vintrel devices are asked who holds an address.
constexpr uint32_t kVintrelCheckMs = 100;

// Every question at once, in one wait: the answers in the questions' order. vintrel: the
// Vintrel protocols whose devices are asked as well for an address (a list that was not
// scanned with them knows none of theirs); 0 while the list itself scans them.
// onWire false asks nobody: the list alone is the answer (a session that just scanned).
std::vector<WireCheck> askAll(const DeviceListModel& rows, const std::vector<WireQuestion>& questions,
                              int waitMs = kWireCheckMs, uint32_t vintrel = 0, bool onWire = true);

// Other devices with this Name of Station (compared in its ACE form, as devices hold it).
WireCheck findNameHolders(const DeviceListModel& rows, const QString& name, const std::string& ace,
                          const MacAddress& self, int waitMs = kWireCheckMs, bool onWire = true);
// Other devices and hosts with this IP address; mask and gateway go into the DCP filter.
WireCheck findIpHolders(const DeviceListModel& rows, uint32_t ip, uint32_t mask, uint32_t gateway,
                        const MacAddress& self, int waitMs = kWireCheckMs, uint32_t vintrel = 0,
                        bool onWire = true);

} // namespace dravon
