#include "sim/VintrelV2Module.h"

#include "core/Bytes.h"
#include "ident/Ipv4UdpFrame.h"
#include "sim/VintrelAnswer.h"

#include <algorithm>

namespace dravon::sim
{

namespace
{

constexpr uint32_t kErrorResult = 0x00000005;    // what a device with the fault answers
constexpr uint32_t kRejectedResult = 0x3C000000; // configuration refused
constexpr uint16_t kUnknownProperty = 0x0777;
constexpr std::size_t kBigSignalAnswer = 40;

// Record values of numbers, network byte order.
std::vector<uint8_t> be32(uint32_t v)
{
    const auto bytes = bytesBE32(v);
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> be16(uint16_t v)
{
    const auto bytes = bytesBE16(v);
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> answerWithResult(uint32_t command, const VintrelKey& key, uint32_t result)
{
    std::vector<uint8_t> out = buildV2Header(command, key, 4);
    const auto r = be32(result);
    out.insert(out.end(), r.begin(), r.end());
    return out;
}

} // namespace

std::vector<uint8_t> VintrelV2Module::identifyAnswer(const SimDevice& d, const VintrelKey& key)
{
    std::vector<uint8_t> out = buildV2Header(V2IdentifyAnswer, key, 0);
    const auto result = be32(d.has(Fault::ErrorResult) ? kErrorResult : 0);
    out.insert(out.end(), result.begin(), result.end());
    std::vector<uint8_t> mode = be16(d.configModesOffered);
    mode.push_back(d.configMode);
    std::vector<uint8_t> server = be16(d.dhcpServerOffered);
    const auto current = be16(d.dhcpServerMode);
    server.insert(server.end(), current.begin(), current.end());
    std::vector<uint8_t> name(d.name.begin(), d.name.end());
    name.push_back(0);
    std::vector<VintrelV2Record> records{
        {V2PropIpAddress, 3, 4, be32(d.ipAddress)},
        {V2PropSubnetMask, 3, 4, be32(d.subnetMask)},
        {V2PropGateway, 3, 4, be32(d.gateway)},
        {V2PropConfigurationMode, 2, 3, mode},
        {V2PropReferenceId, 0, 4, be32(d.referenceId)},
        {V2PropMacAddress, 0, 6, std::vector<uint8_t>(d.mac.begin(), d.mac.end())},
        {V2PropDeviceClass, 0, 4, be32(d.deviceClass)},
        {V2PropSerialNumber, 0, 4, be32(d.serialNumber)},
        {V2PropDeviceName, 2, static_cast<uint16_t>(name.size()), name},
        {V2PropDhcpServer, 1, 4, server},
    };
    for (auto& r : records) {
        if (d.readOnlyV2.count(r.id))
            r.flag = 0;
        appendV2Record(out, r);
    }
    if (d.has(Fault::UnknownProperty))
        appendV2Record(out, VintrelV2Record{kUnknownProperty, 0, 2, {0, 1}});
    appendV2EndRecord(out);
    const auto length = be32(static_cast<uint32_t>(out.size() - kV2HeaderSize));
    std::copy(length.begin(), length.end(), out.begin() + kV2LengthOffset);
    return out;
}

bool VintrelV2Module::applyConfiguration(SimDevice& d, std::span<const uint8_t> records)
{
    // The device reads its request by the length fields and applies nothing unless the whole
    // list up to the end record is sound.
    SimDevice changed = d;
    std::size_t at = 0;
    for (;;) {
        if (at + kV2RecordHeaderSize > records.size())
            return false;
        const uint16_t id = readBE16(records.subspan(at));
        const uint16_t length = readBE16(records.subspan(at + 4));
        if (id == V2PropEnd)
            break;
        if (length > records.size() - at - kV2RecordHeaderSize)
            return false;
        const auto value = records.subspan(at + kV2RecordHeaderSize, length);
        if (d.readOnlyV2.count(id))
            return false; // a property the device keeps as it is
        switch (id) {
        case V2PropIpAddress:
        case V2PropSubnetMask:
        case V2PropGateway:
            if (length != 4)
                return false;
            (id == V2PropIpAddress    ? changed.ipAddress
             : id == V2PropSubnetMask ? changed.subnetMask
                                      : changed.gateway) = readBE32(value);
            break;
        case V2PropConfigurationMode:
            if (length != 3)
                return false;
            changed.configMode = value[2];
            break;
        case V2PropDhcpServer:
            if (length != 4)
                return false;
            changed.dhcpServerMode = readBE16(value.subspan(2));
            break;
        case V2PropDeviceName: {
            const auto end = std::find(value.begin(), value.end(), uint8_t{0});
            changed.name.assign(value.begin(), end);
            break;
        }
        default:
            return false; // read-only or unknown: a device refuses the request
        }
        at += kV2RecordHeaderSize + length;
    }
    d = changed;
    return true;
}

void VintrelV2Module::onFrame(SimLink& link, std::span<const uint8_t> frame, Clock::time_point now)
{
    const auto udp = readVintrelRequest(frame);
    if (!udp)
        return;
    const auto head = readV2Head(udp->payload);
    if (!head || head->generation != kVintrelGenerationV2 || udp->payload.size() < kV2HeaderSize)
        return;
    const Requester& from = udp->from;
    const std::vector<SimDevice*> here = answeringDevices(m_context, link, "v2");

    if (head->command == V2IdentifyRequest) {
        m_context.log.line("identify-v2 " + ipText(udp->from.address));
        const std::size_t n = here.size();
        for (std::size_t i = 0; i < n; ++i) {
            const auto offset = scanAnswerOffset(m_context, i, n);
            answer(link, *here[i], from, identifyAnswer(*here[i], head->key), now + offset);
        }
        return;
    }
    if (udp->payload.size() < kV2RequestMacOffset + 6)
        return;
    MacAddress target{};
    std::copy_n(udp->payload.begin() + kV2RequestMacOffset, 6, target.begin());
    for (SimDevice* d : here) {
        if (d->mac != target || d->has(Fault::Mute))
            continue;
        if (head->command == V2SignalRequest) {
            m_context.log.line("signal-v2 " + macText(d->mac));
            std::vector<uint8_t> reply = answerWithResult(V2SignalAnswer, head->key, 0);
            if (d->has(Fault::BigSignal))
                reply.resize(kBigSignalAnswer, 0);
            answer(link, *d, from, std::move(reply), now);
        } else if (head->command == V2ConfigurationRequest) {
            uint32_t result = 0;
            if (d->configResult != 0) {
                m_context.log.line("reject-v2 " + macText(d->mac));
                result = d->configResult;
            } else if (d->has(Fault::RejectSet) ||
                       !applyConfiguration(*d, udp->payload.subspan(kV2RequestRecordsOffset))) {
                m_context.log.line("reject-v2 " + macText(d->mac));
                result = kRejectedResult;
            } else {
                m_context.log.line("configure " + macText(d->mac) + " " + ipText(d->ipAddress) + " " +
                                   ipText(d->subnetMask) + " " + ipText(d->gateway) +
                                   " mode=" + std::to_string(d->configMode) +
                                   " server=" + std::to_string(d->dhcpServerMode) + " name=" + d->name);
            }
            answer(link, *d, from, answerWithResult(V2ConfigurationAnswer, head->key, result), now);
        }
    }
}

void VintrelV2Module::answer(SimLink& link, const SimDevice& device, const Requester& to,
                             std::vector<uint8_t> payload, Clock::time_point when)
{
    if (device.has(Fault::WrongKey))
        payload[15] ^= 0x5A;
    if (device.has(Fault::BadMagic))
        payload[3] = 'B';
    sendVintrelAnswer(m_context, link, device, to, payload, m_ipId, when);
}

} // namespace dravon::sim
