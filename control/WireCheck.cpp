#include "control/WireCheck.h"

#include "control/DirectLookup.h"
#include "core/CEthernetBaseDevice.h"
#include "core/DeviceListModel.h"
#include "dcp/DcpHolders.h"
#include "dcp/DcpPortList.h"
#include "names/NameOfStation.h"
#include "platform/ArpProbe.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>

namespace dravon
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
    if (!known->protocol && holder.protocol)
        *known = std::move(holder);
}

// The adapters the user chose for DCP: the plant's segments, where an ARP probe belongs.
std::vector<std::string> selectedAdapters()
{
    std::vector<std::string> names;
    for (const auto& port : DCP::PortList::instance().SelectedPorts())
        names.push_back(port->name());
    return names;
}

} // namespace

std::vector<WireCheck> askAll(const DeviceListModel& rows, const std::vector<WireQuestion>& questions,
                              int waitMs, uint32_t vintrel, bool onWire)
{
    // Every filtered Identify goes out first; their answers come in on the ports' threads
    // while the ARP probe and the Vintrel identify wait, so all questions cost one wait.
    std::vector<DCP::HolderQuestion> asked(questions.size());
    std::vector<uint32_t> ips;
    for (size_t q = 0; q < questions.size(); ++q) {
        if (questions[q].name)
            asked[q].nameAce = questions[q].name->second;
        // 0.0.0.0 takes an address away; it holds nothing.
        if (questions[q].address && (*questions[q].address)[0] != 0) {
            asked[q].address = *questions[q].address;
            ips.push_back((*questions[q].address)[0]);
        }
    }
    if (!onWire) {
        // Asked of nobody: the survey, the probe and the identify have nothing to ask.
        std::vector<DCP::HolderQuestion> none(questions.size());
        asked.swap(none);
        ips.clear();
    }
    DCP::HolderSurvey survey(asked, static_cast<uint32_t>(waitMs));
    std::optional<VintrelAsk> vintrelAsk;
    if (!ips.empty() && vintrel != 0)
        vintrelAsk.emplace(vintrel, kVintrelCheckMs);
    const ArpProbeResult arp =
        ips.empty() ? ArpProbeResult{} : ProbeIpv4Addresses(ips, selectedAdapters(), waitMs);
    const VintrelAnswers vintrelAnswers = vintrelAsk ? vintrelAsk->wait() : VintrelAnswers{};
    const std::vector<DCP::HolderAnswer> dcp = survey.wait();

    // The list's names (as devices hold them, in ACE form) and addresses, once for all
    // questions: a plan asks about every one of thousands of rows.
    std::unordered_multimap<std::string, const CEthernetBaseDevice*> listedNames;
    std::unordered_multimap<QString, const CEthernetBaseDevice*> listedRawNames;
    std::unordered_multimap<uint32_t, const CEthernetBaseDevice*> listedIps;
    const bool anyName = std::any_of(questions.begin(), questions.end(),
                                     [](const WireQuestion& q) { return q.name.has_value(); });
    for (int r = 0; r < rows.size(); ++r) {
        const CEthernetBaseDevice* d = rows.device(r);
        if (!d)
            continue;
        listedIps.emplace(d->ipAddress, d);
        if (!anyName || d->protocol != Protocol::Dcp)
            continue;
        std::string held;
        if (CheckNameOfStation(d->deviceName, held) == NameOfStationCode::Accepted)
            listedNames.emplace(held, d);
        else
            listedRawNames.emplace(d->deviceName, d);
    }
    for (const auto& d : vintrelAnswers.devices)
        listedIps.emplace(d->ipAddress, d.get());

    std::vector<WireCheck> checks(questions.size());
    for (size_t q = 0; q < questions.size(); ++q) {
        const WireQuestion& question = questions[q];
        WireCheck& check = checks[q];
        const auto addListed = [&](const auto& range) {
            for (auto it = range.first; it != range.second; ++it) {
                const CEthernetBaseDevice* d = it->second;
                add(check, question.self, {d->macAddress, d->protocol, d->deviceName, d->ipAddress, {}});
            }
        };
        if (question.name) {
            const auto& [name, ace] = *question.name;
            // A listed name is compared as the device holds it, in its ACE form.
            addListed(listedNames.equal_range(ace));
            addListed(listedRawNames.equal_range(name));
        }
        if (onWire && (question.name || asked[q].address)) {
            if (survey.adapters() == 0)
                check.notAsked << protocolText(Protocol::Dcp);
            for (const DCP::Holder& h : dcp[q].holders)
                add(check, question.self, {h.mac, Protocol::Dcp, h.name, h.ip, {}});
            for (const QString& adapter : dcp[q].notSent)
                check.notSent << adapter;
        }
        if (question.address && (*question.address)[0] != 0) {
            const uint32_t ip = (*question.address)[0];
            addListed(listedIps.equal_range(ip));
            for (const ArpHolder& h : arp.holders) {
                if (h.ip != ip)
                    continue;
                MacAddress mac{};
                std::copy(h.mac.begin(), h.mac.end(), mac.begin());
                add(check, question.self, {mac, {}, {}, ip, QString::fromStdString(h.interfaceName)});
            }
            if (const std::string local = LocalInterfaceWithAddress(ip); !local.empty()) {
                ValueHolder self{};
                self.ip = ip;
                self.arpInterface = QString::fromStdString(local);
                self.thisMachine = true;
                check.holders.push_back(self);
            }
            if (onWire && arp.probed == 0)
                check.notAsked << (arp.error == EPERM || arp.error == EACCES
                                       ? QStringLiteral("ARP: CAP_NET_RAW")
                                       : QStringLiteral("ARP"));
            if (vintrelAnswers.result != 0)
                check.notAsked << protocolText(Protocol::Vintrel);
        }
    }
    return checks;
}

WireCheck findNameHolders(const DeviceListModel& rows, const QString& name, const std::string& ace,
                          const MacAddress& self, int waitMs, bool onWire)
{
    return askAll(rows, {WireQuestion{self, std::pair{name, ace}, std::nullopt}}, waitMs, 0, onWire).front();
}

WireCheck findIpHolders(const DeviceListModel& rows, uint32_t ip, uint32_t mask, uint32_t gateway,
                        const MacAddress& self, int waitMs, uint32_t vintrel, bool onWire)
{
    return askAll(rows, {WireQuestion{self, std::nullopt, std::array{ip, mask, gateway}}}, waitMs, vintrel,
                  onWire)
        .front();
}

} // namespace dravon
