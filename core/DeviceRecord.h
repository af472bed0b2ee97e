#pragma once

#include "core/MacAddress.h"
#include "core/Protocol.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace dravon
{

enum DeviceRole : uint8_t {
    RoleDevice = 0x01,
    RoleController = 0x02,
    RoleMultidevice = 0x04,
    RoleSupervisor = 0x08
};

// The address fields an answer carried. One it did not carry (a DCP answer without its IP
// block, or with one cut short) is unknown: its value 0 is no address the device has, so it is
// shown as unknown and nothing is ever sent or compared on its behalf.
enum AddressKnown : uint8_t {
    KnownIp = 0x01,
    KnownMask = 0x02,
    KnownGateway = 0x04,
    KnownAddress = KnownIp | KnownMask | KnownGateway,
};

enum Capability : uint32_t {
    CapSetIp = 0x01,
    CapSetName = 0x02,
    CapSignal = 0x04,
    CapFactoryReset = 0x08,
    CapProperties = 0x10,
};

QString ipText(uint32_t hostOrderAddress); // "%u.%u.%u.%u", most significant byte first
// What a table or the list shows for a value the device's answer did not carry.
inline constexpr char16_t kUnknownValueText[] = u"?";
QString roleText(uint8_t roleBits); // "-" without bits
// The bits of a roleText (an empty text is none); nullopt for a text it cannot have made.
std::optional<uint8_t> roleBitsOfText(const QString& text);

// What a device's scan answer says about it: a plain value. The decoders fill it, a device
// object is its record and the operations on it, and a list row is read as a ListedDevice.
struct DeviceRecord {
    MacAddress macAddress{};
    uint32_t ipAddress = 0;
    QString deviceName;
    QString deviceType;
    Protocol protocol = Protocol::Dcp; // set by each protocol's device class
    uint32_t subnetMask = 0;
    uint32_t gateway = 0;
    QString deviceID = QStringLiteral("-");
    QString vendorID = QStringLiteral("-");
    uint8_t deviceRole = 0;
    uint32_t capabilities = 0;
    uint8_t addressKnown = KnownAddress; // AddressKnown bits; the decoders clear what is missing

    bool ipKnown() const { return (addressKnown & KnownIp) != 0; }
    bool maskKnown() const { return (addressKnown & KnownMask) != 0; }
    bool gatewayKnown() const { return (addressKnown & KnownGateway) != 0; }

    QString macText() const { return dravon::macText(macAddress); }
    // The address as a person reads it: "?" when the answer did not carry it.
    QString ipText() const
    {
        return ipKnown() ? dravon::ipText(ipAddress) : QString::fromUtf16(kUnknownValueText);
    }
    QString roleText() const { return dravon::roleText(deviceRole); }
};

// One row of the device list as its readers take it (the programming interface's GetDevice,
// the command line's output and saved scans, plans): the record, where the row stands, what
// the device said about DHCP, and whether it shares its address or name with another row.
struct ListedDevice : DeviceRecord {
    uint32_t index = 0;
    bool ipFromDhcp = false; // the device took its address from a DHCP server
    int32_t dhcpMode = -1;   // -1 unless the device answered the client-ID query
    QString clientId;
    bool duplicateIp = false;
    bool duplicateName = false;
};

} // namespace dravon
