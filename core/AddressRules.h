#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The rules an IPv4 address, subnet mask and gateway must meet before they are sent to a
// device, in one place for the command line and the dialogs. Values are in host order,
// the first number of the dotted form in the most significant byte.
namespace dravon
{

enum class AddressProblem {
    None,
    MaskInvalid,          // no unbroken run of one bits from the top, or no one bit with an address
    IpMulticast,          // 224.0.0.0/4
    IpLoopback,           // 127.0.0.0/8
    IpLimitedBroadcast,   // 255.255.255.255
    IpNetworkAddress,     // all host bits 0
    IpSubnetBroadcast,    // all host bits 1
    GatewayOutsideSubnet, // neither 0.0.0.0 nor an address of the device's own subnet
    GatewayNotAHost,      // the network or broadcast address of the subnet
};

// Which of the three values a problem is about, and that value.
enum class AddressField { Ip, Mask, Gateway };
[[nodiscard]] AddressField addressProblemField(AddressProblem problem);
[[nodiscard]] constexpr uint32_t addressFieldValue(AddressField field, uint32_t ip, uint32_t mask,
                                                   uint32_t gateway)
{
    return field == AddressField::Ip ? ip : field == AddressField::Mask ? mask : gateway;
}

// True for a mask whose one bits form one unbroken run from the most significant bit,
// 0.0.0.0 and 255.255.255.255 included.
[[nodiscard]] bool isContiguousMask(uint32_t mask);

// The subnet mask every protocol and path accepts with an address: at least 224.0.0.0, the
// lowest two bits 0, the one bits in one unbroken run from the top (prefix /3 to /30).
[[nodiscard]] bool isValidSubnetMask(uint32_t mask);
// The same rule, by the name the V1 request and the dialogs know it.
[[nodiscard]] bool isValidV1SubnetMask(uint32_t mask);
// The same rule for a dotted text, as a dialog's field holds it; a text that is no IPv4
// address is no valid mask.
[[nodiscard]] bool isValidV1SubnetMaskText(const QString& dotted);

// A dotted IPv4 address of exactly four decimal numbers 0 to 255 (at most three digits
// each, nothing else); host order.
[[nodiscard]] std::optional<uint32_t> parseIpv4(const QString& text);

// Checks address, mask and gateway together; the first problem found, mask first (by
// isValidSubnetMask), then the address, then the gateway. 0.0.0.0/0.0.0.0 is no address: its
// mask breaks the rule like any other.
[[nodiscard]] AddressProblem checkAddress(uint32_t ip, uint32_t mask, uint32_t gateway);

// Only the gateway rules, for a gateway kept from the device with a new address and mask.
[[nodiscard]] AddressProblem checkGateway(uint32_t ip, uint32_t mask, uint32_t gateway);

} // namespace dravon
