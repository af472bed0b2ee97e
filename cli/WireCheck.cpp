#include "cli/WireCheck.h"

#include "cli/CliText.h"
#include "core/CEthernetBaseDevice.h"
#include "core/DeviceListModel.h"
#include "dcp/DcpHolders.h"
#include "dcp/DcpPortList.h"
#include "names/NameOfStation.h"
#include "platform/ArpProbe.h"

#include <algorithm>
#include <cerrno>

namespace dravon::cli
{

namespace
{

void add(WireCheck& check, const MacAddress& self, ValueHolder holder)
{
    if (holder.mac == self)
        return;
    const auto known = std::find_if(check.holders.begin(), check.holders.end(),
                                    [&](const ValueHolder& h) { return h.mac == holder.mac; });
    if (known == check.holders.end()) {
        check.holders.push_back(std::move(holder));
        return;
    }
    // What a protocol told is more than what ARP told.
    if (known->protocol.isEmpty() && !holder.protocol.isEmpty())
        *known = std::move(holder);
}

// The adapters the user chose for DCP: the plant's segments, where an ARP probe belongs.
std::vector<std::string> selectedAdapters()
{
    std::vector<std::string> names;
    DCP::PortList& list = DCP::PortList::instance();
    std::lock_guard lock(list.mutex());
    for (const DCP::PortEntry& entry : list.entries())
        if (entry.selected)
            names.push_back(entry.port->name());
    return names;
}

void collectDcp(WireCheck& check, DCP::HolderQuery& query, const MacAddress& self)
{
    if (query.adapters() == 0) {
        check.notAsked << QStringLiteral("DCP");
        return;
    }
    for (const DCP::Holder& h : query.wait())
        add(check, self, {h.mac, kProtocolDcp, h.name, h.ip, {}});
}

} // namespace

WireCheck findNameHolders(const DeviceListModel& rows, const QString& name, const std::string& ace,
                          const MacAddress& self, int waitMs)
{
    WireCheck check;
    DCP::HolderQuery query(DCP::MakeBlockList(DCP::NameOfStationFilter(ace)), static_cast<uint32_t>(waitMs));
    for (int r = 0; r < rows.size(); ++r) {
        const CEthernetBaseDevice* d = rows.device(r);
        if (!d || d->protocol != kProtocolDcp)
            continue;
        std::string held;
        // A listed name is compared as the device holds it, in its ACE form.
        const bool same = CheckNameOfStation(d->deviceName, held) == NameOfStationCode::Accepted
                              ? held == ace
                              : d->deviceName == name;
        if (same)
            add(check, self, {d->macAddress, d->protocol, d->deviceName, d->ipAddress, {}});
    }
    collectDcp(check, query, self);
    return check;
}

WireCheck findIpHolders(const DeviceListModel& rows, uint32_t ip, uint32_t mask, uint32_t gateway,
                        const MacAddress& self, int waitMs)
{
    WireCheck check;
    if (ip == 0)
        return check; // 0.0.0.0 takes an address away; it holds nothing
    DCP::HolderQuery query(DCP::MakeBlockList(DCP::IpParameterFilter(ip, mask, gateway)),
                           static_cast<uint32_t>(waitMs));
    // The probe waits while the Identify's answers come in on the ports' threads.
    const ArpProbeResult arp = ProbeIpv4Address(ip, selectedAdapters(), waitMs);
    for (int r = 0; r < rows.size(); ++r) {
        const CEthernetBaseDevice* d = rows.device(r);
        if (d && d->ipAddress == ip)
            add(check, self, {d->macAddress, d->protocol, d->deviceName, d->ipAddress, {}});
    }
    collectDcp(check, query, self);
    for (const ArpHolder& h : arp.holders) {
        MacAddress mac{};
        std::copy(h.mac.begin(), h.mac.end(), mac.begin());
        add(check, self, {mac, {}, {}, ip, QString::fromStdString(h.interfaceName)});
    }
    if (arp.probed == 0)
        check.notAsked << (arp.error == EPERM || arp.error == EACCES ? QStringLiteral("ARP: CAP_NET_RAW")
                                                                     : QStringLiteral("ARP"));
    return check;
}

QStringList holderLines(const std::vector<ValueHolder>& holders)
{
    QStringList lines;
    for (const ValueHolder& h : holders) {
        if (h.protocol.isEmpty())
            lines << text(Msg::HolderByArp).arg(macText(h.mac), h.arpInterface);
        else
            lines << text(Msg::Holder)
                         .arg(macText(h.mac), h.protocol, ipText(h.ip),
                              h.name.isEmpty() ? QStringLiteral("-") : escaped(h.name));
    }
    return lines;
}

} // namespace dravon::cli
