#include "sim/VintrelV1Module.h"

#include "ident/Ipv4UdpFrame.h"
#include "sim/VintrelAnswer.h"

#include <algorithm>

namespace dravon::sim
{

namespace
{

// A device code c goes out big-endian; the packet record keeps the code as the scanning
// side reads it (c << 24).
constexpr uint32_t deviceCode(uint8_t c)
{
    return uint32_t{c} << 24;
}

constexpr uint8_t kCodeAddressRejected = 0x3C;

} // namespace

VintrelPacket VintrelV1Module::identity(const SimDevice& d, const VintrelKey& key, uint32_t command) const
{
    VintrelPacket p;
    p.command = command;
    p.key = key;
    p.flags = VintrelFlagName | VintrelFlagDeviceClass | VintrelFlagSerial | VintrelFlagMac | VintrelFlagIp |
              VintrelFlagSender | (d.referenceId ? VintrelFlagReferenceId : VintrelFlagSubnetMask);
    p.name = d.name.substr(0, kVintrelNameSize);
    p.deviceClass = d.deviceClass;
    p.serialNumber = d.serialNumber;
    p.mac = d.mac;
    p.ipAddress = d.ipAddress;
    p.senderAddress = d.ipAddress;
    p.subnetMask = d.subnetMask;
    p.referenceId = d.referenceId;
    return p;
}

void VintrelV1Module::onFrame(SimLink& link, std::span<const uint8_t> frame, Clock::time_point now)
{
    const auto udp = readVintrelRequest(frame);
    if (!udp)
        return;
    const auto request = decodeVintrelPacket(udp->payload);
    if (!request || request->generation != kVintrelGenerationV1)
        return;
    const Requester& from = udp->from;
    const std::vector<SimDevice*> here = answeringDevices(m_context, link, "v1");

    const bool addressed = request->flags & (VintrelFlagSerial | VintrelFlagDeviceClass);
    if (request->command == VintrelIdentifyRequest && !addressed) {
        // A scan: everybody answers, spread over the configured time.
        m_context.log.line("identify " + ipText(request->senderAddress));
        const std::size_t n = here.size();
        for (std::size_t i = 0; i < n; ++i) {
            const auto offset = scanAnswerOffset(m_context, i, n);
            answer(link, *here[i], from, identity(*here[i], request->key, VintrelIdentifyAnswer),
                   now + offset);
        }
        return;
    }
    if (request->command == VintrelIdentifyRequest) {
        // A signal: only the device with this serial number and device class.
        for (SimDevice* d : here) {
            if (d->has(Fault::Mute))
                continue;
            if (((request->flags & VintrelFlagSerial) && d->serialNumber != request->serialNumber) ||
                ((request->flags & VintrelFlagDeviceClass) && d->deviceClass != request->deviceClass))
                continue;
            m_context.log.line("signal " + macText(d->mac));
            VintrelPacket p = identity(*d, request->key, VintrelIdentifyAnswer);
            p.flags |= VintrelFlagResult;
            p.resultCode = 0;
            answer(link, *d, from, p, now);
        }
        return;
    }
    if (request->command == VintrelSetRequest) {
        for (SimDevice* d : here) {
            if (d->has(Fault::Mute))
                continue;
            if (((request->flags & VintrelFlagMac) && d->mac != request->mac) ||
                ((request->flags & VintrelFlagSerial) && d->serialNumber != request->serialNumber) ||
                ((request->flags & VintrelFlagDeviceClass) && d->deviceClass != request->deviceClass))
                continue;
            VintrelPacket p;
            if (d->has(Fault::RejectSet)) {
                m_context.log.line("reject " + macText(d->mac) + " " + ipText(request->ipAddress));
                p = identity(*d, request->key, VintrelSetAnswer);
                p.resultCode = deviceCode(kCodeAddressRejected);
            } else {
                if (request->flags & VintrelFlagIp)
                    d->ipAddress = request->ipAddress;
                if (request->flags & VintrelFlagSubnetMask)
                    d->subnetMask = request->subnetMask;
                if ((request->flags & VintrelFlagName) && !request->name.empty())
                    d->name = request->name;
                m_context.log.line("set " + macText(d->mac) + " " + ipText(d->ipAddress) + " " +
                                   ipText(d->subnetMask));
                p = identity(*d, request->key, VintrelSetAnswer);
                p.resultCode = 0;
            }
            p.flags |= VintrelFlagResult;
            answer(link, *d, from, p, now);
        }
    }
}

void VintrelV1Module::answer(SimLink& link, const SimDevice& device, const Requester& to,
                             VintrelPacket packet, Clock::time_point when)
{
    if (device.has(Fault::WrongKey))
        packet.key[3] ^= 0x5A;
    VintrelBytes bytes = encodeVintrelPacket(packet);
    if (device.has(Fault::BadMagic))
        bytes[3] = 'B';
    std::span<const uint8_t> payload(bytes);
    if (device.has(Fault::Short))
        payload = payload.first(kVintrelPacketSize - 18);

    sendVintrelAnswer(m_context, link, device, to, payload, m_ipId, when);
}

} // namespace dravon::sim
