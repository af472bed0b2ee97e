#include "dcp/DcpLookup.h"

#include "dcp/DcpDecode.h"
#include "dcp/DcpPortList.h"
#include "platform/ArpProbe.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace dravon::DCP
{

BlockList RowQuery()
{
    return MakeBlockList(CPduData(kOptionDeviceProperties, kSuboptionNameOfStation, {}),
                         CPduData(kOptionIp, kSuboptionIpParameter, {}),
                         CPduData(kOptionDeviceProperties, kSuboptionTypeOfStation, {}),
                         CPduData(kOptionDeviceProperties, kSuboptionDeviceId, {}),
                         CPduData(kOptionDeviceProperties, kSuboptionDeviceRole, {}), DhcpClientIdQuery());
}

struct DeviceLookup::State {
    std::mutex mutex;
    int running = 0;
    std::vector<std::unique_ptr<CEthDCPDevice>> found;
    std::set<std::pair<const CDCPPort*, MacAddress>> answered; // one device per adapter
    std::vector<std::pair<std::shared_ptr<CDCPPort>, std::shared_ptr<CDCPRequest>>> requests;
    AutoResetEvent changed;

    void add(std::unique_ptr<CEthDCPDevice> device)
    {
        {
            std::lock_guard lock(mutex);
            if (!answered.emplace(device->port().get(), device->macAddress).second)
                return;
            found.push_back(std::move(device));
        }
        changed.set();
    }
    void ended()
    {
        {
            std::lock_guard lock(mutex);
            --running;
        }
        changed.set();
    }
};

namespace
{

void askByGet(const std::shared_ptr<DeviceLookup::State>& state, const std::shared_ptr<CDCPPort>& port,
              const MacAddress& mac)
{
    std::weak_ptr<DeviceLookup::State> weak = state;
    auto completion = [weak, port, mac](RequestOutcome outcome, const BlockList& blocks) {
        const auto s = weak.lock();
        if (!s)
            return;
        if (outcome == RequestOutcome::Answered) {
            auto device = std::make_unique<CEthDCPDevice>(port);
            DhcpInfo dhcp;
            DecodeIdentifyAnswer(mac, blocks, *device, dhcp);
            DecodeDhcpAnswer(false, blocks, dhcp);
            device->setDhcp(dhcp);
            s->add(std::move(device));
        }
        s->ended();
    };
    {
        std::lock_guard lock(state->mutex);
        ++state->running;
    }
    auto request = port->StartGetRequest(RowQuery(), mac, std::move(completion), kLookupGetMs);
    std::lock_guard lock(state->mutex);
    if (!request) {
        --state->running;
        return;
    }
    state->requests.emplace_back(port, std::move(request));
}

void askByFilter(const std::shared_ptr<DeviceLookup::State>& state, const std::shared_ptr<CDCPPort>& port,
                 uint32_t ip)
{
    std::weak_ptr<DeviceLookup::State> weak = state;
    auto completion = [weak, port](bool answered, const MacAddress& source, const BlockList& blocks) {
        const auto s = weak.lock();
        if (!s)
            return;
        if (!answered) {
            s->ended();
            return;
        }
        auto device = std::make_unique<CEthDCPDevice>(port);
        DhcpInfo dhcp;
        DecodeIdentifyAnswer(source, blocks, *device, dhcp);
        device->setDhcp(dhcp);
        // Read as a scan reads it; the device's row shows it once it has come.
        (void)device->StartDhcpQuery(kDcpDhcpQueryMs, {}, Delivery::Prompt);
        s->add(std::move(device));
    };
    {
        std::lock_guard lock(state->mutex);
        ++state->running;
    }
    // The mask and gateway are not known: the address alone is what is looked for.
    auto request = port->StartFilteredIdentifyRequest(MakeBlockList(IpParameterFilter(ip, 0, 0)),
                                                      std::move(completion), kLookupIdentifyMs);
    std::lock_guard lock(state->mutex);
    if (!request) {
        --state->running;
        return;
    }
    state->requests.emplace_back(port, std::move(request));
}

} // namespace

DeviceLookup::DeviceLookup(const std::optional<MacAddress>& mac, uint32_t ip)
    : m_state(std::make_shared<State>())
{
    const std::vector<std::shared_ptr<CDCPPort>> ports = PortList::instance().SelectedPorts();
    m_adapters = static_cast<int>(ports.size());
    if (mac) {
        for (const auto& port : ports)
            askByGet(m_state, port, *mac);
        return;
    }
    if (ip == 0)
        return;
    for (const auto& port : ports)
        askByFilter(m_state, port, ip);
    std::vector<std::string> names;
    for (const auto& port : ports)
        names.push_back(port->name());
    // Any host with the address answers ARP; the ones that speak DCP then answer a Get.
    const ArpProbeResult arp = ProbeIpv4Address(ip, names, kLookupArpMs);
    std::set<std::pair<std::string, MacAddress>> asked;
    for (const ArpHolder& holder : arp.holders) {
        MacAddress holderMac{};
        std::copy(holder.mac.begin(), holder.mac.end(), holderMac.begin());
        if (!asked.emplace(holder.interfaceName, holderMac).second)
            continue;
        for (const auto& port : ports)
            if (port->name() == holder.interfaceName)
                askByGet(m_state, port, holderMac);
    }
}

DeviceLookup::~DeviceLookup()
{
    std::vector<std::pair<std::shared_ptr<CDCPPort>, std::shared_ptr<CDCPRequest>>> requests;
    {
        std::lock_guard lock(m_state->mutex);
        requests.swap(m_state->requests);
    }
    // Nobody waits for the rest any more; a request that has ended is not cancelled.
    for (const auto& [port, request] : requests) {
        if (request->kind() == CDCPRequest::Kind::Get)
            (void)port->CancelGet(request);
        else
            (void)port->CancelIdentify(request);
    }
}

bool DeviceLookup::finished() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running <= 0;
}

std::vector<std::unique_ptr<CEthDCPDevice>> DeviceLookup::take()
{
    std::lock_guard lock(m_state->mutex);
    return std::exchange(m_state->found, {});
}

AutoResetEvent& DeviceLookup::changed()
{
    return m_state->changed;
}

} // namespace dravon::DCP
