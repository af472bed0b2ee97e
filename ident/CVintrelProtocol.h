#pragma once

#include "core/Protocol.h"
#include "ident/VintrelPacket.h"
#include "ident/VintrelRoute.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace dravon
{

class CaptureChannel;

// One usable local IPv4 address.
struct VintrelLocalAddress {
    std::string text;     // dotted form
    uint32_t address = 0; // host order
    uint32_t netmask = 0; // host order
    unsigned interfaceIndex = 0;
    std::string interfaceName;
};

// The value the socket traces print for an address: the u32 in network byte order as
// stored (first octet in the low byte), as a signed decimal.
int32_t traceAddressValue(uint32_t hostOrderAddress);

// A fresh request key: 0..32767 from a generator seeded once per thread from the system's
// entropy source, so requests made in the same second still differ.
VintrelKey newRequestKey();

// The transport of the identification protocol for one operation on one worker thread.
// One UDP socket per usable local IPv4 address, bound to it and port 25384: requests leave
// as limited broadcasts through that address's own interface. Answers are read below the
// reverse-path filter by one packet socket per interface (a kernel filter passes only UDP
// to port 25384), so a broadcast answer from a device in a foreign subnet or at 0.0.0.0
// arrives as well as a unicast one; each answer is credited to the UDP socket that it is
// addressed to (a broadcast to every socket of its interface). Packet sockets need
// CAP_NET_RAW: they come through the capture door, from the helper when this process lacks it.
class CVintrelProtocol
{
public:
    CVintrelProtocol() = default;
    virtual ~CVintrelProtocol();
    CVintrelProtocol(const CVintrelProtocol&) = delete;
    CVintrelProtocol& operator=(const CVintrelProtocol&) = delete;

    // 0 when at least one socket is ready, else an errno value (also when no usable address
    // exists, or when the answers cannot be received).
    [[nodiscard]] int OpenSockets();
    void CloseSockets();

    // Builds the datagram for one sending socket from that socket's own address.
    using DatagramBuilder = std::function<std::vector<uint8_t>(uint32_t senderAddress)>;
    // Sends to 255.255.255.255:25383 from every socket. 0; or the last errno when there is
    // no socket or no send succeeded (-1 instead when noSendIsMinusOne); -1 when the last
    // successful send was short. A non-empty traceName writes the send and result lines.
    [[nodiscard]] int BroadcastSend(const DatagramBuilder& build, const char* traceName,
                                    bool noSendIsMinusOne = false);

    [[nodiscard]] int SendIdentifyRequest(const VintrelKey& key);
    [[nodiscard]] int SendSignalRequest(const VintrelKey& key, uint32_t serialNumber, uint32_t deviceClass);
    [[nodiscard]] int SendSetRequest(const VintrelKey& key, const VintrelSetFields& fields);

    // One receive pass: waits up to waitMs until any socket has an answer, then hands every
    // datagram that is ready to check, with the handle of the UDP socket it belongs to.
    // Datagrams longer than bufferSize are dropped. A non-empty tracePrefix writes
    // "<prefix>: packet received from soc = %d;" for each datagram.
    using DatagramCheck = std::function<void(int socket, std::span<const uint8_t> datagram)>;
    void Receive(int waitMs, std::size_t bufferSize, const DatagramCheck& check,
                 const char* tracePrefix = nullptr);

    // Records the answers each interface's packet socket dropped since it opened (its
    // buffer was full) as the scan's lost answers of this protocol; call before closing.
    void RecordReceiveLosses(Protocol protocol) const;

    const std::vector<VintrelLocalAddress>& addresses() const { return m_addresses; }
    std::size_t socketCount() const { return m_sockets.size(); }
    std::vector<int> socketHandles() const;

    // The usable local IPv4 addresses in the order the system lists them: up, not loopback,
    // not 0.0.0.0 nor 255.255.255.255.
    static std::vector<VintrelLocalAddress> findLocalAddresses();

private:
    struct BoundSocket {
        int fd = -1;
        std::size_t address = 0; // entry of m_addresses this socket is bound to
    };
    struct PacketReceiver {
        std::shared_ptr<CaptureChannel> channel;
        unsigned interfaceIndex = 0;
    };
    struct Delivery;

    [[nodiscard]] int openReceivers();
    void deliver(const PacketReceiver& receiver, std::span<const uint8_t> packet, std::size_t bufferSize,
                 const DatagramCheck& check, const char* tracePrefix);

    std::vector<VintrelLocalAddress> m_addresses;
    std::vector<BoundSocket> m_sockets;
    std::vector<VintrelSocketPlace> m_places; // where each of m_sockets is bound, for the routing
    std::vector<PacketReceiver> m_receivers;
};

} // namespace dravon
