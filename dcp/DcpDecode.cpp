#include "dcp/DcpDecode.h"

#include "core/Bytes.h"
#include "core/DeviceText.h"
#include "names/Idna.h"
#include "names/StationNameText.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace dravon::DCP
{

namespace
{

// Device texts are taken up to their first zero byte, at most 511 bytes, so that they fit
// the converter's buffer with its terminator.
constexpr size_t kMaxDeviceText = kIdnaNameCapacity - 1;

// Bit of the IP block's BlockInfo: the IP parameters were set by DHCP.
constexpr uint16_t kBlockInfoIpByDhcp = 0x0002;

std::string_view textUpToZero(std::span<const uint8_t> bytes, size_t limit)
{
    const auto area = bytes.first(std::min(bytes.size(), limit));
    const auto end = std::find(area.begin(), area.end(), uint8_t{0});
    return {reinterpret_cast<const char*>(area.data()), static_cast<size_t>(end - area.begin())};
}

struct IdentifyTarget {
    DeviceRecord& device;
    DhcpInfo& dhcp;
    const AceToLocal& toLocal;
};

// The text after the 2-byte BlockInfo, converted back from its ACE form.
QString stationText(std::span<const uint8_t> data, const AceToLocal& toLocal)
{
    std::string text(textUpToZero(data.subspan(2), kMaxDeviceText));
    // A converter that cannot convert leaves the text as it was.
    if (toLocal)
        (void)toLocal(text);
    return DeviceTextFromBytes(text);
}

// "0x" and four upper-case hex digits; written digit by digit for every device of a scan.
QString idText(uint16_t value)
{
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    const char16_t text[6] = {
        u'0', u'x', hex[value >> 12], hex[(value >> 8) & 0xF], hex[(value >> 4) & 0xF], hex[value & 0xF]};
    return QString(reinterpret_cast<const QChar*>(text), 6);
}

// True when the converter would give the text back unchanged: no label in ACE form, no
// trailing dot (which it drops), and within its limits of labels and label length. Names
// of a scan are nearly all like that, and the check costs a fraction of the conversion.
bool isOwnLocalForm(std::string_view text)
{
    if (text.find(kIdnaAcePrefix) != std::string_view::npos || (!text.empty() && text.back() == '.'))
        return false;
    size_t labels = 1;
    size_t labelBytes = 0;
    for (const char c : text) {
        if (c != '.') {
            if (++labelBytes > kIdnaMaxLabelBytes)
                return false;
            continue;
        }
        labelBytes = 0;
        if (++labels > kIdnaMaxLabels)
            return false;
    }
    return text.size() + 1 <= kIdnaLocalCapacity;
}

void decodeIpParameter(std::span<const uint8_t> data, IdentifyTarget& target)
{
    ByteReader in(data);
    const uint16_t blockInfo = in.u16be(); // big-endian
    const uint32_t ip = in.u32be();        // addresses in network byte order
    const uint32_t mask = in.u32be();
    const uint32_t gateway = in.u32be();
    if (!in.ok())
        return;
    target.device.ipAddress = ip;
    target.device.subnetMask = mask;
    target.device.gateway = gateway;
    target.device.addressKnown = KnownAddress;
    target.dhcp.dhcpActive = (blockInfo & kBlockInfoIpByDhcp) != 0;
}

void decodeTypeOfStation(std::span<const uint8_t> data, IdentifyTarget& target)
{
    target.device.deviceType = stationText(data, target.toLocal);
}

// A name is shown so that two names that differ on the wire never look alike.
void decodeNameOfStation(std::span<const uint8_t> data, IdentifyTarget& target)
{
    const std::string_view wire = textUpToZero(data.subspan(2), kMaxDeviceText);
    std::string local(wire);
    if (!target.toLocal || !target.toLocal(local))
        local = wire;
    target.device.deviceName = stationNameShown(wire, local);
}

void decodeDeviceId(std::span<const uint8_t> data, IdentifyTarget& target)
{
    ByteReader in(data);
    in.skip(2);                           // BlockInfo
    const uint16_t vendor = in.u16be();   // big-endian
    const uint16_t deviceId = in.u16be(); // big-endian
    if (!in.ok())
        return;
    target.device.vendorID = idText(vendor);
    target.device.deviceID = idText(deviceId);
}

void decodeDeviceRole(std::span<const uint8_t> data, IdentifyTarget& target)
{
    ByteReader in(data);
    in.skip(2); // BlockInfo
    const uint8_t role = in.u8();
    if (in.ok())
        target.device.deviceRole = role;
}

struct IdentifyBlock {
    uint8_t option;
    uint8_t suboption;
    uint16_t minLength;
    void (*decode)(std::span<const uint8_t> data, IdentifyTarget& target);
};

constexpr std::array<IdentifyBlock, 5> kIdentifyBlocks{{
    {kOptionIp, kSuboptionIpParameter, 14, decodeIpParameter},
    {kOptionDeviceProperties, kSuboptionTypeOfStation, 3, decodeTypeOfStation},
    {kOptionDeviceProperties, kSuboptionNameOfStation, 3, decodeNameOfStation},
    {kOptionDeviceProperties, kSuboptionDeviceId, 6, decodeDeviceId},
    {kOptionDeviceProperties, kSuboptionDeviceRole, 3, decodeDeviceRole},
}};

// Result codes by BlockError; any other value is an unknown error.
constexpr std::array<HRESULT, 6> kBlockErrorResults{
    S_OK,                   // 0: no error
    DRAVON_E_DCP_OPTION,    // 1: option unsupported
    DRAVON_E_DCP_SUBOPTION, // 2: suboption unsupported or no data set
    DRAVON_E_DCP_NOT_SET,   // 3: suboption not set
    DRAVON_E_DCP_RESOURCE,  // 4: resource error
    DRAVON_E_DCP_REJECTED,  // 5: set not possible by local reasons
};

// Decodes the DHCP client-ID block of a Get answer; false when the device cannot be
// identified by DHCP from it.
bool decodeDhcpClientId(std::span<const uint8_t> data, DhcpInfo& dhcp)
{
    ByteReader in(data);
    in.skip(2); // BlockInfo
    const uint8_t option = in.u8();
    const uint16_t length = in.u16le(); // little-endian: low byte first
    // Without the two length bytes the block holds no client ID at all.
    if (!in.ok() || option != kSuboptionDhcpClientId || length == 0 || length > in.remaining())
        return false;
    const uint8_t type = in.u8();
    if (length == 1) {
        if (type == 0)
            dhcp.dhcpMethod = DhcpMethodName;
        else if (type == 1)
            dhcp.dhcpMethod = DhcpMethodMac;
        else
            return false;
        return true;
    }
    dhcp.dhcpMethod = DhcpMethodClientId;
    dhcp.clientId = DeviceTextFromBytes(textUpToZero(in.bytes(length - 1u), length - 1u));
    return true;
}

} // namespace

bool IdnaAceToLocal(std::string& text)
{
    if (!IDNA_init(0))
        return false;
    if (isOwnLocalForm(text))
        return true;
    // A local name can take four bytes for every byte of its ASCII form.
    return IDNA_convert_to_local(text, kIdnaLocalCapacity);
}

void DecodeIdentifyAnswer(const MacAddress& source, const BlockList& blocks, DeviceRecord& device,
                          DhcpInfo& dhcp, const AceToLocal& toLocal)
{
    device.macAddress = source;
    // Without a whole IP block the answer says nothing about the address: not that it is 0.0.0.0.
    device.addressKnown = 0;
    IdentifyTarget target{device, dhcp, toLocal};
    for (const auto& block : blocks) {
        if (!block)
            continue;
        const auto kind =
            std::find_if(kIdentifyBlocks.begin(), kIdentifyBlocks.end(), [&](const auto& entry) {
                return entry.option == block->Option() && entry.suboption == block->Suboption();
            });
        if (kind != kIdentifyBlocks.end() && block->GetLength() >= kind->minLength)
            kind->decode(block->Data(), target);
    }
}

void DecodeDhcpAnswer(bool timedOut, const BlockList& blocks, DhcpInfo& dhcp)
{
    dhcp.dhcpCapable = false;
    if (timedOut || blocks.size() != 1 || !blocks.front())
        return;
    const auto& block = *blocks.front();
    const auto data = block.Data();

    if (block.Option() == kOptionControl && block.Suboption() == kSuboptionResponse) {
        // The device names the queried option and reports no error: it knows DHCP but
        // holds no client ID, so it goes by its Name of Station.
        if (data.size() >= 3 && data[0] == kOptionDhcp && data[1] == kSuboptionDhcpClientId && data[2] == 0) {
            dhcp.dhcpCapable = true;
            dhcp.dhcpMethod = DhcpMethodName;
        }
        return;
    }
    if (block.Option() == kOptionDhcp && block.Suboption() == kSuboptionDhcpClientId)
        dhcp.dhcpCapable = decodeDhcpClientId(data, dhcp);
}

HRESULT ResultFromAnswer(bool timedOut, const BlockList& blocks)
{
    if (timedOut)
        return DRAVON_E_TIMEOUT;
    HRESULT result = S_OK;
    for (const auto& block : blocks) {
        if (!block)
            continue;
        const auto data = block->Data();
        // Data: the option and suboption the response is about, then the BlockError. A
        // response too short to hold one is no success.
        if (data.size() < 3) {
            result = DRAVON_E_DCP_UNKNOWN;
            continue;
        }
        const uint8_t blockError = data[2];
        result =
            blockError < kBlockErrorResults.size() ? kBlockErrorResults[blockError] : DRAVON_E_DCP_UNKNOWN;
    }
    return result;
}

HRESULT ResultFromAnswer(RequestOutcome outcome, const BlockList& blocks)
{
    if (outcome == RequestOutcome::NotSent)
        return DRAVON_E_NOT_SENT;
    if (outcome == RequestOutcome::Cancelled)
        return E_ABORT;
    if (outcome == RequestOutcome::NotSupported)
        return DRAVON_E_DCP_NOT_SUPPORTED;
    return ResultFromAnswer(outcome == RequestOutcome::TimedOut, blocks);
}

} // namespace dravon::DCP
