// What a caller sends the capture helper is hostile input: its requests on the control socket
// and the frames it hands a channel to send. The helper's own loop runs here over a door of
// its own, which checks that every frame that reaches an adapter passed the helper's check
// for that channel's kind and adapter. Input: records of a selector byte, a length byte and
// that many bytes: 0 a raw control message, 1 an Open built from the bytes (kind, adapter),
// 2 a captured frame for the newest channel, anything else a message to one of the channels'
// sockets (their own and their prompt sockets, in turn).
#include "capture/CaptureServer.h"
#include "capture/CaptureWire.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace dravon;

namespace
{

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class FakeChannel;

// The newest channel, for captured frames; the helper may close it (an empty message reads
// as its caller's end) at any time.
std::mutex g_newestMutex;
FakeChannel* g_newest = nullptr;

class FakeChannel final : public CaptureChannel
{
public:
    FakeChannel(ChannelKind kind, std::array<uint8_t, 6> mac) : m_kind(kind), m_mac(mac)
    {
        m_event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::lock_guard lock(g_newestMutex);
        g_newest = this;
    }
    ~FakeChannel() override
    {
        std::lock_guard lock(g_newestMutex);
        if (g_newest == this)
            g_newest = nullptr;
        ::close(m_event);
    }

    SendOutcome send(std::span<const uint8_t> frame) override
    {
        // The one thing that must never happen: a frame the helper should have refused.
        check(wire::checkOutgoingFrame(m_kind, m_mac, frame) == 0);
        return {SendResult::Sent, 0};
    }
    uint64_t drops() override { return 0; }
    int pollFd() const override { return m_event; }
    int readWaiting(FrameHandler handler, void* user, int maxFrames) override
    {
        uint64_t count = 0;
        (void)!::read(m_event, &count, sizeof count);
        std::lock_guard lock(m_mutex);
        int n = 0;
        while (!m_captured.empty() && n < maxFrames) {
            handler(user, m_captured.front());
            m_captured.pop_front();
            ++n;
        }
        return n;
    }
    void capture(std::vector<uint8_t> frame)
    {
        {
            std::lock_guard lock(m_mutex);
            m_captured.push_back(std::move(frame));
        }
        const uint64_t one = 1;
        (void)!::write(m_event, &one, sizeof one);
    }

private:
    ChannelKind m_kind;
    std::array<uint8_t, 6> m_mac;
    int m_event;
    std::mutex m_mutex;
    std::deque<std::vector<uint8_t>> m_captured;
};

class FakeDoor final : public CaptureDoor
{
public:
    int check() override { return 0; }
    bool describeAdapter(const std::string& adapter, ChannelKind, std::array<uint8_t, 6>& mac) override
    {
        if (adapter.size() != 3 || adapter.compare(0, 2, "fz") != 0 || adapter[2] < '0' || adapter[2] > '3')
            return false;
        mac = {0x02, 0, 0, 0, 0, uint8_t(adapter[2])};
        return true;
    }
    OpenResult open(ChannelKind kind, const std::string& adapter, const ChannelOptions&) override
    {
        std::array<uint8_t, 6> mac{};
        if (!describeAdapter(adapter, kind, mac))
            return {nullptr, ENODEV};
        return {std::make_unique<FakeChannel>(kind, mac), 0};
    }
};

// One reply, and the descriptors it brought (a channel's own socket and its prompt socket).
bool awaitReply(int control, std::vector<int>& passed)
{
    wire::WireReply reply{};
    alignas(cmsghdr) char space[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec data{&reply, sizeof reply};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    if (::recvmsg(control, &message, MSG_CMSG_CLOEXEC) != ssize_t(sizeof reply))
        return false;
    std::size_t count = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_type != SCM_RIGHTS)
            continue;
        for (std::size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i, ++count) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            passed.push_back(fd);
        }
    }
    check(reply.magic == wire::kMagic);
    // A channel comes with both its sockets, and only an opened one.
    check(count == 0 || (count == 2 && reply.error == 0 && reply.channel != 0));
    return true;
}

// Reads what the helper sent a channel: every Frames message must hold whole frames.
void drain(int channel)
{
    std::vector<uint8_t> buffer(wire::kMaxChannelMessage + 1);
    for (;;) {
        const ssize_t got = ::recv(channel, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got <= 0)
            return;
        check(std::size_t(got) <= wire::kMaxChannelMessage);
        if (buffer[0] != uint8_t(wire::ChannelMessage::Frames))
            continue;
        std::size_t at = 1;
        while (at < std::size_t(got)) {
            uint16_t size = 0;
            check(at + 2 <= std::size_t(got));
            std::memcpy(&size, buffer.data() + at, 2);
            at += 2 + size;
            check(at <= std::size_t(got));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    const timeval wait{1, 0};
    (void)setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    FakeDoor door;
    std::thread helper([&] { (void)runCaptureServer(ends[1], door); });
    std::vector<int> channels;
    bool alive = true;
    for (std::size_t at = 0; alive && at + 2 <= size;) {
        const uint8_t selector = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::span<const uint8_t> body(data + at + 2, length);
        at += 2 + length;
        std::vector<int> passed;
        if (selector == 0) {
            if (length == 0) // an empty message reads as the caller's end: not a request
                continue;
            alive = ::send(ends[0], body.data(), body.size(), MSG_NOSIGNAL) == ssize_t(body.size()) &&
                    awaitReply(ends[0], passed);
        } else if (selector == 1) {
            wire::Request open;
            open.type = wire::RequestType::Open;
            open.kind = static_cast<ChannelKind>(length > 0 ? 1 + body[0] % 3 : 1);
            open.adapter = length > 1 ? std::string("fz") + char('0' + body[1] % 5) : "fz0";
            open.options = {1024, 0};
            const wire::WireRequest w = wire::encodeRequest(open);
            alive = ::send(ends[0], &w, sizeof w, MSG_NOSIGNAL) == ssize_t(sizeof w) &&
                    awaitReply(ends[0], passed);
        } else if (selector == 2) {
            std::lock_guard lock(g_newestMutex);
            if (g_newest)
                g_newest->capture(std::vector<uint8_t>(body.begin(), body.end()));
        } else if (!channels.empty()) {
            (void)::send(channels[selector % channels.size()], body.data(), body.size(),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        channels.insert(channels.end(), passed.begin(), passed.end());
        for (int c : channels)
            drain(c);
    }
    // The caller goes: the helper must end.
    ::close(ends[0]);
    helper.join();
    for (int c : channels)
        ::close(c);
    ::close(ends[1]);
    return 0;
}
