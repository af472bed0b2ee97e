/*
 * Plays the DCP side of simulated devices: it takes in Ethernet frames and schedules the answers
 * those devices would give. onFrame reads the header and splits off the blocks, then passes an
 * Identify to identify, which considers all devices, and a Get or Set to the devices with the
 * destination's MAC address. Each path gathers answer blocks, which answerFrame turns into bytes
 * and send gives to the scheduler with a due time. A Set changes the shared SimDevice records,
 * from which later answers are built. A device's Fault flags alter this path at several points,
 * from staying silent to misstated lengths.
 */
#include "sim/DcpModule.h"

#include "core/Bytes.h"
#include "dcp/DcpFrame.h"

#include <algorithm>

namespace dravon::sim
{

namespace
{

using namespace dravon::DCP;

constexpr uint8_t kServiceTypeError = 0x05; // success bit clear, "service not supported"
constexpr uint16_t kBlockInfoIpSet = 0x0001;
constexpr uint16_t kBlockInfoIpByDhcp = 0x0002;
// The priority fills the top three bits of the tag: 6 << 13 is 0xC000.
constexpr uint16_t kVlanTci = 0xC000; // priority 6, VLAN 0
// The unit of a request's ResponseDelay: a delay of 128 allows 1280 ms.
constexpr auto kDelayUnit = std::chrono::milliseconds(10);

// "abc" gives five bytes, 0 0 a b c. An odd length is kept here; padding is counted and written
// with the frame.
std::vector<uint8_t> textData(std::string_view text)
{
    std::vector<uint8_t> data(2 + text.size(), 0); // BlockInfo, then the text
    std::copy(text.begin(), text.end(), data.begin() + 2);
    return data;
}

// Option 61 as the Set carries it and the Get returns it: suboption, length (little-endian),
// type, client ID.
std::vector<uint8_t> dhcpData(const SimDevice& d)
{
    std::vector<uint8_t> data{0, 0, kSuboptionDhcpClientId};
    const bool byId = d.dhcp == DhcpMode::ByClientId;
    // Counts the type byte as well as the client ID: "plc1" gives 5, written as 05 00, while the
    // MAC and name modes give 1.
    const auto length = static_cast<uint16_t>(byId ? d.clientId.size() + 1 : 1);
    appendBytes(data, bytesLE16(length));
    // Name and client ID share type 0, so the length is what tells them apart; set() reads the
    // block back by the same rule.
    data.push_back(d.dhcp == DhcpMode::ByMac ? 1 : 0);
    if (byId)
        data.insert(data.end(), d.clientId.begin(), d.clientId.end());
    return data;
}

// Names the block it answers and how that went, with 0 for success. Set answers consist of these,
// and Get uses them for blocks it cannot give.
std::unique_ptr<CPduData> response(uint8_t option, uint8_t suboption, uint8_t blockError)
{
    const uint8_t data[] = {option, suboption, blockError};
    return std::make_unique<CPduData>(kOptionControl, kSuboptionResponse, data);
}

} // namespace

// Several devices may share one MAC address, so each address keeps a list. The entries are
// positions in the device list, which therefore must not be reordered, nor a device's address
// changed, after this.
DcpModule::DcpModule(SimContext context) : m_context(context)
{
    for (size_t i = 0; i < m_context.devices.size(); ++i)
        m_byMac[m_context.devices[i].mac].push_back(i);
}

// Used for Get as well: a block left out here, such as the IP block under NoIp, is then answered
// as not supported.
BlockList DcpModule::identifyBlocks(const SimDevice& d)
{
    BlockList blocks;
    blocks.push_back(std::make_unique<CPduData>(kOptionDeviceProperties, kSuboptionTypeOfStation,
                                                textData(d.stationType)));
    blocks.push_back(std::make_unique<CPduData>(kOptionDeviceProperties, kSuboptionNameOfStation,
                                                textData(d.stationName)));
    // Two bytes of BlockInfo and three addresses of four bytes: 2 + 3 * 4 = 14.
    std::vector<uint8_t> ip(14, 0);
    ByteWriter out(ip);
    // An address obtained by DHCP gives 0x0003, a fixed one 0x0001, and no address without DHCP
    // 0x0000.
    out.u16be(
        static_cast<uint16_t>((d.ipAddress ? kBlockInfoIpSet : 0) | (d.ipByDhcp ? kBlockInfoIpByDhcp : 0)));
    out.u32be(d.ipAddress);
    out.u32be(d.subnetMask);
    out.u32be(d.gateway);
    if (d.has(Fault::CutIp))
        ip.resize(6); // BlockInfo and the address; mask and gateway cut off
    if (!d.has(Fault::NoIp))
        blocks.push_back(std::make_unique<CPduData>(kOptionIp, kSuboptionIpParameter, ip));
    std::vector<uint8_t> id(6, 0);
    ByteWriter ids(id);
    ids.skip(2); // block info
    ids.u16be(d.vendorId);
    ids.u16be(d.deviceId);
    blocks.push_back(std::make_unique<CPduData>(kOptionDeviceProperties, kSuboptionDeviceId, id));
    const uint8_t role[] = {0, 0, d.role, 0};
    blocks.push_back(std::make_unique<CPduData>(kOptionDeviceProperties, kSuboptionDeviceRole, role));
    return blocks;
}

std::vector<uint8_t> DcpModule::answerFrame(const SimDevice& d, const MacAddress& to, uint16_t frameId,
                                            uint8_t serviceId, std::span<const uint8_t> xid,
                                            const BlockList& blocks, bool refused)
{
    // Padded lengths are summed, because blocks start at even offsets; the loop that writes them
    // advances by the same amounts.
    size_t area = 0;
    for (const auto& b : blocks)
        area += b->GetHeaderSize() + b->GetPaddedLength();
    const bool vlan = d.has(Fault::Vlan);
    const bool malformed = d.has(Fault::Malformed);
    // A malformed answer ends in a block header that claims more than is left.
    const size_t extra = malformed ? 4 : 0;
    const size_t header = 14 + (vlan ? 4 : 0);
    // At least 60 bytes, Ethernet's minimum without the checksum. An untagged answer with no
    // blocks needs 14 + 12 = 26 bytes and is filled up with zeros.
    std::vector<uint8_t> frame(std::max<size_t>(header + kDcpHeaderSize + area + extra, 60), 0);
    ByteWriter out(frame);
    out.bytes(to);
    out.bytes(d.mac);
    if (vlan) {
        out.u16be(kEtherTypeVlan);
        out.u16be(kVlanTci);
    }
    out.u16be(kEtherTypeProfinet);
    out.u16be(frameId);
    out.u8(serviceId);
    // Under ServiceError the type alone changes and the blocks still follow; a refused service
    // comes with an empty block list.
    out.u8(d.has(Fault::ServiceError) || refused ? kServiceTypeError : kServiceTypeSuccess);
    // Returned as received, since the asker matches answers to its request by it. The caller must
    // pass at least four bytes.
    out.bytes(xid.first(4));
    out.u16be(0); // reserved
    // Oversize changes the stated length alone: 40 bytes of blocks are announced as 1040, and the
    // frame does not grow.
    const size_t stated = area + extra + (d.has(Fault::Oversize) ? 1000 : 0);
    out.u16be(static_cast<uint16_t>(stated));
    for (const auto& b : blocks) {
        const size_t at = out.offset();
        (void)b->Write(std::span<uint8_t>(frame).subspan(at));
        out.skip(b->GetHeaderSize() + b->GetPaddedLength());
    }
    // The header announces 0x0200, or 512, bytes of data and none are written after it.
    if (malformed) {
        out.u8(kOptionDeviceProperties);
        out.u8(kSuboptionNameOfStation);
        out.u16be(0x0200);
    }
    return frame;
}

void DcpModule::send(SimLink& link, const SimDevice& device, std::vector<uint8_t> frame,
                     Clock::time_point when)
{
    // Shifts the time before the duplicate is scheduled, so both copies come late.
    if (device.has(Fault::Late))
        when += std::chrono::milliseconds(device.lateMs);
    // The copy has to go first, because the line below moves the frame away.
    if (device.has(Fault::Duplicate))
        m_context.scheduler.sendAt(when, link, frame);
    m_context.scheduler.sendAt(when, link, std::move(frame));
}

void DcpModule::onFrame(SimLink& link, std::span<const uint8_t> frame, Clock::time_point now)
{
    // Covers the fixed reads further down: both addresses and the type at bytes 12 and 13.
    if (frame.size() < 14)
        return;
    // A VLAN tag takes four bytes, which moves the EtherType from 12 to 16.
    size_t typeOffset = 12;
    if (frame[12] == 0x81 && frame[13] == 0x00)
        typeOffset = 16;
    // A tagged frame may end before byte 16, and subspan must not start beyond the end, hence the
    // min.
    ByteReader in(frame.subspan(std::min(typeOffset, frame.size())));
    if (in.u16be() != kEtherTypeProfinet)
        return;
    const uint16_t frameId = in.u16be();
    const uint8_t serviceId = in.u8();
    const uint8_t serviceType = in.u8();
    const auto xid = in.bytes(4);
    const uint16_t delay = in.u16be();
    const uint16_t dataLength = in.u16be();
    // One check after the whole header covers all reads above. Answers seen on the link are passed
    // over, as they are not requests.
    if (!in.ok() || serviceType != kServiceTypeRequest)
        return;
    const size_t areaStart = typeOffset + 2 + kDcpHeaderSize;
    const auto rest = frame.subspan(std::min(areaStart, frame.size()));
    // Cut to the stated length so that Ethernet padding is not taken for wanted blocks: an
    // untagged 60-byte frame has 34 bytes after the headers, of which a Get for one block states
    // 2.
    const auto area = rest.first(std::min<size_t>(rest.size(), dataLength));
    const BlockList blocks = ParseBlocks(rest, dataLength);
    MacAddress from{};
    std::copy_n(frame.begin() + 6, 6, from.begin());
    const auto destination = frame.first(6);

    if (frameId == kFrameIdIdentifyRequest && serviceId == kServiceIdentify) {
        // The distinction serves the log line alone; identify works out the filters for itself.
        const bool filtered = std::any_of(blocks.begin(), blocks.end(),
                                          [](const auto& b) { return b->Option() != kOptionAll; });
        m_context.log.line((filtered ? "dcp-identify-filtered " : "dcp-identify ") + link.name() + " " +
                           std::to_string(delay));
        identify(link, from, xid, delay, blocks, now);
        return;
    }
    if (frameId != kFrameIdGetSet)
        return;
    MacAddress to{};
    std::copy_n(destination.begin(), to.size(), to.begin());
    // Get and Set go to one station, so a destination that is no device's address gets no answer.
    const auto addressed = m_byMac.find(to);
    if (addressed == m_byMac.end())
        return;
    for (const size_t index : addressed->second) {
        SimDevice& d = m_context.devices[index];
        // An empty interfaceName means the device is present on all links. Mute counts here but
        // not in identify, so such a device can be found and then leaves Get and Set unanswered.
        if (!d.protocols.count("dcp") || (!d.interfaceName.empty() && d.interfaceName != link.name()) ||
            d.has(Fault::NoAnswer) || d.has(Fault::Mute))
            continue;
        // Checked before the services are told apart, so a refused Set changes nothing in the
        // device.
        if (d.has(Fault::NotSupported) && (serviceId == kServiceGet || serviceId == kServiceSet)) {
            // As a device stack refuses a service it does not offer: the header alone.
            m_context.log.line("dcp-not-supported " + macText(d.mac) + " " + std::to_string(serviceId));
            send(link, d, answerFrame(d, from, kFrameIdGetSet, serviceId, xid, BlockList{}, true), now);
        } else if (serviceId == kServiceGet)
            get(link, d, from, xid, area, now);
        else if (serviceId == kServiceSet)
            set(link, d, from, xid, blocks, now);
    }
}

void DcpModule::identify(SimLink& link, const MacAddress& from, std::span<const uint8_t> xid,
                         uint16_t responseDelay, const BlockList& blocks, Clock::time_point now)
{
    // Identify all, or only the devices that hold every filter's value: the Name of Station,
    // or the IP address of an IP parameter filter (its mask and gateway are what the asker
    // has in mind, not what a holder must have).
    std::optional<std::string> nameFilter;
    std::optional<uint32_t> ipFilter;
    for (const auto& b : blocks) {
        // The whole data is the name, with no BlockInfo in front, and it must match byte for byte.
        // If a kind of filter appears twice, the last one counts.
        if (b->Option() == kOptionDeviceProperties && b->Suboption() == kSuboptionNameOfStation)
            nameFilter = std::string(b->Data().begin(), b->Data().end());
        if (b->Option() == kOptionIp && b->Suboption() == kSuboptionIpParameter) {
            ByteReader in(b->Data());
            const uint32_t ip = in.u32be();
            // The 0 stands for no match even with a device that has no address, because the test
            // below demands a filter other than 0.
            ipFilter = in.ok() ? ip : 0; // a cut filter matches no address
        }
    }
    std::vector<SimDevice*> here;
    for (SimDevice& d : m_context.devices)
        if (d.protocols.count("dcp") && (d.interfaceName.empty() || d.interfaceName == link.name()) &&
            !d.has(Fault::NoAnswer) && (!nameFilter || *nameFilter == d.stationName) &&
            (!ipFilter || (*ipFilter != 0 && *ipFilter == d.ipAddress)))
            here.push_back(&d);
    // The answers spread evenly over the delay window the request allows (at least one unit),
    // or all come within the burst time.
    const auto window =
        m_context.burstMs >= 0
            ? std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(m_context.burstMs))
            : std::chrono::duration_cast<Clock::duration>(kDelayUnit * std::max<uint16_t>(responseDelay, 1));
    // May be 0; the loop then does not run, and the division by n inside it is not reached.
    const size_t n = here.size();
    for (size_t i = 0; i < n; ++i) {
        // Four devices and a delay of 128 give 0, 320, 640 and 960 ms, so the last answer still
        // falls inside the window of 1280 ms.
        auto offset = std::chrono::duration_cast<Clock::duration>(window * static_cast<long long>(i) /
                                                                  static_cast<long long>(n));
        // The standard's spread: a whole number of delay units below the ResponseDelay.
        if (m_context.randomDelay && m_context.burstMs < 0)
            offset = responseDelay > 1
                         ? kDelayUnit * std::uniform_int_distribution<int>(0, responseDelay - 1)(m_random)
                         : Clock::duration::zero();
        // Until its pending answer is due, such a device ignores further Identify requests and
        // leaves the due time as it was.
        if (here[i]->has(Fault::BusyIdentify)) {
            if (now < here[i]->identifyAnswerDue) {
                m_context.log.line("dcp-identify-ignored " + macText(here[i]->mac));
                continue;
            }
            here[i]->identifyAnswerDue = now + offset;
        }
        // The blocks are built now, so a Set that arrives before the answer is due does not change
        // what it says.
        send(link, *here[i],
             answerFrame(*here[i], from, kFrameIdIdentifyAnswer, kServiceIdentify, xid,
                         identifyBlocks(*here[i])),
             now + offset);
    }
}

void DcpModule::get(SimLink& link, SimDevice& d, const MacAddress& from, std::span<const uint8_t> xid,
                    std::span<const uint8_t> wanted, Clock::time_point now)
{
    // A Get names each wanted block by option and suboption only.
    if (m_context.logGets) {
        std::string line = "dcp-get " + macText(d.mac);
        // Steps through pairs and stops before a single byte left at the end, which would have no
        // suboption.
        for (size_t i = 0; i + 1 < wanted.size(); i += 2)
            line += " " + std::to_string(wanted[i]) + "/" + std::to_string(wanted[i + 1]);
        m_context.log.line(line);
    }
    // The blocks an Identify answer carries come back as they stand there.
    const BlockList known = identifyBlocks(d);
    BlockList answer;
    // Answers follow the order of the request, one block for each pair.
    for (size_t i = 0; i + 1 < wanted.size(); i += 2) {
        const uint8_t option = wanted[i];
        const uint8_t suboption = wanted[i + 1];
        const auto block = std::find_if(known.begin(), known.end(), [&](const auto& b) {
            return b->Option() == option && b->Suboption() == suboption;
        });
        // Identify answers do not carry the DHCP block, so it is built here. A device with mode
        // None falls through to the error answer.
        if (option == kOptionDhcp && suboption == kSuboptionDhcpClientId && d.dhcp != DhcpMode::None)
            answer.push_back(std::make_unique<CPduData>(kOptionDhcp, kSuboptionDhcpClientId, dhcpData(d)));
        else if (block != known.end())
            answer.push_back(std::make_unique<CPduData>(**block));
        else
            answer.push_back(response(option, suboption, 1)); // option not supported
    }
    send(link, d, answerFrame(d, from, kFrameIdGetSet, kServiceGet, xid, answer), now);
}

void DcpModule::set(SimLink& link, SimDevice& d, const MacAddress& from, std::span<const uint8_t> xid,
                    const BlockList& blocks, Clock::time_point now)
{
    BlockList answer;
    const std::string mac = macText(d.mac);
    for (const auto& b : blocks) {
        const bool ipBlock = b->Option() == kOptionIp && b->Suboption() == kSuboptionIpParameter;
        // A device-wide error comes before the one for IP blocks: with blockError 0 and
        // ipBlockError 3, the IP block is refused with 3 and a name in the same Set is accepted.
        const uint8_t blockError = d.blockError ? d.blockError : ipBlock ? d.ipBlockError : 0;
        // Added before the value is looked at, so a block skipped further down still has its
        // answer.
        answer.push_back(response(b->Option(), b->Suboption(), blockError));
        if (blockError != 0) {
            m_context.log.line("dcp-reject " + mac + " " + std::to_string(b->Option()) + "/" +
                               std::to_string(b->Suboption()) + " " + std::to_string(blockError));
            continue;
        }
        ByteReader in(b->Data());
        // Comes first in the data of a Set block and has to be read before the value. It affects
        // the log text and not how the value is kept.
        const uint16_t qualifier = in.u16be(); // BlockQualifier: bit 0 set stores the value
        const std::string stored =
            m_context.logQualifiers ? ((qualifier & 1) != 0 ? " permanent" : " temporary") : "";
        if (b->Option() == kOptionIp && b->Suboption() == kSuboptionIpParameter) {
            const uint32_t ip = in.u32be(), mask = in.u32be(), gateway = in.u32be();
            if (!in.ok())
                continue;
            // The answer already says success, but the device keeps its old address; the name
            // branch does the same.
            if (d.has(Fault::KeepValue)) {
                m_context.log.line("dcp-keep-ip " + mac + " " + ipText(ip) + " " + ipText(mask) + " " +
                                   ipText(gateway));
                continue;
            }
            d.ipAddress = ip;
            d.subnetMask = mask;
            d.gateway = gateway;
            m_context.log.line("dcp-set-ip " + mac + " " + ipText(ip) + " " + ipText(mask) + " " +
                               ipText(gateway) + stored);
        } else if (b->Option() == kOptionDeviceProperties && b->Suboption() == kSuboptionNameOfStation) {
            // Takes all that is left after the qualifier, so a block without text clears the name.
            const auto name = in.bytes(in.remaining());
            if (d.has(Fault::KeepValue)) {
                m_context.log.line("dcp-keep-name " + mac + " " + std::string(name.begin(), name.end()));
                continue;
            }
            d.stationName.assign(name.begin(), name.end());
            m_context.log.line("dcp-set-name " + mac + " " + d.stationName + stored);
        } else if (b->Option() == kOptionDhcp && b->Suboption() == kSuboptionDhcpClientId) {
            const uint8_t option = in.u8();
            const uint16_t length = in.u16le();
            const uint8_t type = in.u8();
            // The length includes the type byte: 5 leaves four bytes of client ID, and 1 leaves
            // none.
            const auto id = in.bytes(length > 1 ? length - 1u : 0u);
            if (!in.ok() || option != kSuboptionDhcpClientId || length == 0)
                continue;
            // A length above 1 means a client ID whatever the type says; otherwise type 1 is the
            // MAC address and other types the name.
            d.dhcp = length > 1 ? DhcpMode::ByClientId : type == 1 ? DhcpMode::ByMac : DhcpMode::ByName;
            // Empties the old client ID when the new mode carries none.
            d.clientId.assign(id.begin(), id.end());
            // Indexed by the enum's value, so the order must follow DhcpMode.
            static const char* const modes[] = {"none", "mac", "name", "client-id"};
            m_context.log.line("dcp-set-dhcp " + mac + " " + modes[static_cast<int>(d.dhcp)] +
                               (d.clientId.empty() ? "" : " " + d.clientId) + stored);
        } else if (b->Option() == kOptionControl && b->Suboption() == kSuboptionSignal) {
            m_context.log.line("dcp-signal " + mac);
        } else if (b->Option() == kOptionControl && b->Suboption() == kSuboptionFactoryReset) {
            // Leaves the device in name mode, so a later Get still returns a DHCP block, with
            // length 1 and type 0.
            d.stationName.clear();
            d.ipAddress = d.subnetMask = d.gateway = 0;
            d.dhcp = DhcpMode::ByName;
            d.clientId.clear();
            m_context.log.line("dcp-reset " + mac);
        }
    }
    // The values have already changed by now; LateSet delays the answer alone, and send adds the
    // same time again for a device that also has Late.
    const auto when = d.has(Fault::LateSet) ? now + std::chrono::milliseconds(d.lateMs) : now;
    send(link, d, answerFrame(d, from, kFrameIdGetSet, kServiceSet, xid, answer), when);
}

} // namespace dravon::sim
