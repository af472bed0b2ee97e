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

// The first entry for a MAC address stays, with one exception: an entry known from ARP alone is
// replaced as a whole by one that carries a protocol. Because askAll adds the listed rows first, a
// device's listed name and address win over what its DCP answer says.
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

// What goes out on the wire: a filtered Identify per question and the addresses ARP probes.
struct WireAsked {
    std::vector<DCP::HolderQuestion> dcp;
    std::vector<uint32_t> ips;
};

WireAsked wireQuestions(const std::vector<WireQuestion>& questions, bool onWire)
{
    WireAsked asked;
    asked.dcp.resize(questions.size());
    for (size_t q = 0; q < questions.size(); ++q) {
        if (questions[q].name)
            asked.dcp[q].nameAce = questions[q].name->second;
        // 0.0.0.0 takes an address away; it holds nothing.
        if (questions[q].address && (*questions[q].address)[0] != 0) {
            asked.dcp[q].address = *questions[q].address;
            asked.ips.push_back((*questions[q].address)[0]);
        }
    }
    if (!onWire) {
        // Asked of nobody: the survey, the probe and the identify have nothing to ask.
        std::vector<DCP::HolderQuestion> none(questions.size());
        asked.dcp.swap(none);
        asked.ips.clear();
    }
    return asked;
}

// The list's names (as devices hold them, in ACE form) and addresses, once for all
// questions: a plan asks about every one of thousands of rows.
struct ListedHolders {
    std::unordered_multimap<std::string, const CEthernetBaseDevice*> names;
    std::unordered_multimap<QString, const CEthernetBaseDevice*> rawNames;
    std::unordered_multimap<uint32_t, const CEthernetBaseDevice*> ips;
};

ListedHolders listedHolders(const DeviceListModel& rows, const std::vector<WireQuestion>& questions,
                            const VintrelAnswers& vintrelAnswers)
{
    ListedHolders listed;
    const bool anyName = std::any_of(questions.begin(), questions.end(),
                                     [](const WireQuestion& q) { return q.name.has_value(); });
    for (int r = 0; r < rows.size(); ++r) {
        const CEthernetBaseDevice* d = rows.device(r);
        if (!d)
            continue;
        listed.ips.emplace(d->ipAddress, d);
        if (!anyName || d->protocol != Protocol::Dcp)
            continue;
        std::string held;
        if (CheckNameOfStation(d->deviceName, held) == NameOfStationCode::Accepted)
            listed.names.emplace(held, d);
        else
            listed.rawNames.emplace(d->deviceName, d);
    }
    for (const auto& d : vintrelAnswers.devices)
        listed.ips.emplace(d->ipAddress, d.get());
    return listed;
}

// What the segment answered to all questions.
struct WireAnswers {
    int dcpAdapters;
    const std::vector<DCP::HolderAnswer>& dcp;
    const ArpProbeResult& arp;
    uint32_t vintrelResult;
};

template <typename Range> void addListedRange(WireCheck& check, const MacAddress& self, const Range& range)
{
    for (auto it = range.first; it != range.second; ++it) {
        const CEthernetBaseDevice* d = it->second;
        add(check, self, {d->macAddress, d->protocol, d->deviceName, d->ipAddress, {}});
    }
}

void addDcpHolders(WireCheck& check, const MacAddress& self, int dcpAdapters, const DCP::HolderAnswer& answer)
{
    if (dcpAdapters == 0)
        check.notAsked << protocolText(Protocol::Dcp);
    for (const DCP::Holder& h : answer.holders)
        add(check, self, {h.mac, Protocol::Dcp, h.name, h.ip, {}});
    for (const QString& adapter : answer.notSent)
        check.notSent << adapter;
}

// Who holds ip: the list, the hosts that answered ARP and this machine itself.
void addAddressHolders(WireCheck& check, const MacAddress& self, uint32_t ip, const ListedHolders& listed,
                       const WireAnswers& wire, bool onWire)
{
    addListedRange(check, self, listed.ips.equal_range(ip));
    for (const ArpHolder& h : wire.arp.holders) {
        if (h.ip != ip)
            continue;
        MacAddress mac{};
        std::copy(h.mac.begin(), h.mac.end(), mac.begin());
        add(check, self, {mac, {}, {}, ip, QString::fromStdString(h.interfaceName)});
    }
    if (const std::string local = LocalInterfaceWithAddress(ip); !local.empty()) {
        ValueHolder holder{};
        holder.ip = ip;
        holder.arpInterface = QString::fromStdString(local);
        holder.thisMachine = true;
        check.holders.push_back(holder);
    }
    if (onWire && wire.arp.probed == 0)
        check.notAsked << (wire.arp.error == EPERM || wire.arp.error == EACCES
                               ? QStringLiteral("ARP: CAP_NET_RAW")
                               : QStringLiteral("ARP"));
    if (wire.vintrelResult != 0)
        check.notAsked << protocolText(Protocol::Vintrel);
}

WireCheck checkQuestion(const WireQuestion& question, const DCP::HolderQuestion& asked, size_t q,
                        const ListedHolders& listed, const WireAnswers& wire, bool onWire)
{
    WireCheck check;
    if (question.name) {
        const auto& [name, ace] = *question.name;
        // A listed name is compared as the device holds it, in its ACE form.
        addListedRange(check, question.self, listed.names.equal_range(ace));
        addListedRange(check, question.self, listed.rawNames.equal_range(name));
    }
    if (onWire && (question.name || asked.address))
        addDcpHolders(check, question.self, wire.dcpAdapters, wire.dcp[q]);
    if (question.address && (*question.address)[0] != 0)
        addAddressHolders(check, question.self, (*question.address)[0], listed, wire, onWire);
    return check;
}

} // namespace

std::vector<WireCheck> askAll(const DeviceListModel& rows, const std::vector<WireQuestion>& questions,
                              int waitMs, uint32_t vintrel, bool onWire)
{
    // Every filtered Identify goes out first; their answers come in on the ports' threads
    // while the ARP probe and the Vintrel identify wait, so all questions cost one wait.
    const WireAsked asked = wireQuestions(questions, onWire);
    DCP::HolderSurvey survey(asked.dcp, static_cast<uint32_t>(waitMs));
    std::optional<VintrelAsk> vintrelAsk;
    if (!asked.ips.empty() && vintrel != 0)
        vintrelAsk.emplace(vintrel, kVintrelCheckMs);
    const ArpProbeResult arp =
        asked.ips.empty() ? ArpProbeResult{} : ProbeIpv4Addresses(asked.ips, selectedAdapters(), waitMs);
    const VintrelAnswers vintrelAnswers = vintrelAsk ? vintrelAsk->wait() : VintrelAnswers{};
    const std::vector<DCP::HolderAnswer> dcp = survey.wait();

    const ListedHolders listed = listedHolders(rows, questions, vintrelAnswers);
    const WireAnswers wire{survey.adapters(), dcp, arp, vintrelAnswers.result};
    std::vector<WireCheck> checks(questions.size());
    for (size_t q = 0; q < questions.size(); ++q)
        checks[q] = checkQuestion(questions[q], asked.dcp[q], q, listed, wire, onWire);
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
