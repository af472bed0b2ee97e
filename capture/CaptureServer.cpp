#include "capture/CaptureServer.h"

#include "capture/CaptureWire.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dravon
{

namespace
{

// Frames captured but not yet taken by the caller are kept up to this, then counted lost.
constexpr std::size_t kPendingLimit = 16u * 1024 * 1024;
constexpr int kSocketBuffer = 4 * 1024 * 1024;
// A frame the kernel could not take now is tried again this often, this far apart.
constexpr int kSendTries = 50;
constexpr auto kSendPause = std::chrono::microseconds(100);
// At most this many frames are read from one capture before the others get their turn.
constexpr int kReadBatch = 256;

struct Served {
    uint32_t id = 0;
    ChannelKind kind = ChannelKind::Dcp;
    int bufferKiB = 0;
    int gatherMs = 0;
    int prompt = 0; // requests of the caller that wait for their answer at once
    // While no prompt request waits, the capture is read again only from then on.
    std::chrono::steady_clock::time_point gatherUntil{};
    std::array<uint8_t, 6> mac{};
    std::unique_ptr<CaptureChannel> channel;
    int caller = -1;  // the helper's end of the channel's socket
    int prompts = -1; // the helper's end of its prompt socket
    // Messages waiting to go to the caller, kind byte included.
    std::deque<std::vector<uint8_t>> pending;
    std::size_t pendingBytes = 0;
    uint64_t overflow = 0;
    // The frames of the read in progress, each its length and bytes, one after the other;
    // where each message of them ends, and how many frames it holds.
    std::vector<uint8_t> arena;
    std::vector<std::pair<std::size_t, std::size_t>> messages;

    ~Served()
    {
        if (caller >= 0)
            ::close(caller);
        if (prompts >= 0)
            ::close(prompts);
    }
};

class Server
{
public:
    Server(int control, CaptureDoor& door) : m_control(control), m_door(door) {}

    int run()
    {
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            fds.push_back({m_control, POLLIN, 0});
            const auto now = std::chrono::steady_clock::now();
            int timeout = -1;
            for (const auto& s : m_served) {
                // A caller that does not read leaves its frames in the kernel's ring; one that
                // waits for nothing prompt gets what came in the gathering time together. What
                // it sends goes at once: its requests are paced by their answers.
                const bool gathering = s->prompt == 0 && now < s->gatherUntil;
                fds.push_back({s->caller, short(POLLIN | (s->pending.empty() ? 0 : POLLOUT)), 0});
                fds.push_back({s->prompts, POLLIN, 0});
                if (gathering) {
                    const auto left =
                        std::chrono::ceil<std::chrono::milliseconds>(s->gatherUntil - now).count();
                    timeout = timeout < 0 ? int(left) : std::min(timeout, int(left));
                }
                const bool read = s->pendingBytes < kPendingLimit && !gathering;
                fds.push_back({s->channel->pollFd(), short(read ? POLLIN : 0), 0});
            }
            if (::poll(fds.data(), fds.size(), timeout) < 0) {
                if (errno == EINTR)
                    continue;
                return 1;
            }
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return 0; // the caller is gone: so are its channels
            // A channel opened by this pass's request waits for the next poll.
            const std::size_t polled = m_served.size();
            if ((fds[0].revents & POLLIN) && !answerRequest())
                return 0;
            // Channels closed in this pass are removed after it.
            std::vector<uint32_t> closed;
            for (std::size_t i = 0; i < polled; ++i) {
                Served& s = *m_served[i];
                const short callerEvents = fds[1 + 3 * i].revents;
                const short promptEvents = fds[2 + 3 * i].revents;
                const short captureEvents = fds[3 + 3 * i].revents;
                if ((promptEvents & POLLIN) && !takePrompts(s)) {
                    closed.push_back(s.id);
                    continue;
                }
                if (promptEvents & (POLLERR | POLLHUP | POLLNVAL)) {
                    closed.push_back(s.id);
                    continue;
                }
                if ((callerEvents & POLLIN) && !takeFrames(s)) {
                    closed.push_back(s.id);
                    continue;
                }
                if (callerEvents & (POLLERR | POLLHUP | POLLNVAL)) {
                    closed.push_back(s.id);
                    continue;
                }
                if (callerEvents & POLLOUT)
                    flush(s);
                if (captureEvents & (POLLIN | POLLERR))
                    forwardCaptured(s);
            }
            for (uint32_t id : closed)
                std::erase_if(m_served, [&](const auto& s) { return s->id == id; });
        }
    }

private:
    void reply(int32_t error, uint32_t channel = 0, uint64_t value = 0, int passed = -1,
               int passedPrompt = -1)
    {
        wire::WireReply r{};
        r.magic = wire::kMagic;
        r.error = error;
        r.channel = channel;
        r.value = value;
        iovec data{&r, sizeof r};
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        if (passed >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            const int both[2] = {passed, passedPrompt};
            c->cmsg_len = CMSG_LEN(2 * sizeof(int));
            std::memcpy(CMSG_DATA(c), both, sizeof both);
        }
        (void)::sendmsg(m_control, &message, MSG_NOSIGNAL);
    }

    // False when the caller closed the control socket.
    bool answerRequest()
    {
        uint8_t bytes[sizeof(wire::WireRequest) + 1];
        // No room for descriptors: any the caller sends along are closed by the kernel.
        const ssize_t got = ::recv(m_control, bytes, sizeof bytes, MSG_DONTWAIT);
        if (got == 0)
            return false;
        if (got < 0)
            return errno == EAGAIN || errno == EINTR;
        const auto request = wire::decodeRequest(std::span(bytes, static_cast<std::size_t>(got)));
        if (!request) {
            reply(EINVAL);
            return true;
        }
        switch (request->type) {
        case wire::RequestType::Check:
            reply(m_door.check());
            break;
        case wire::RequestType::Drops: {
            const auto it = std::find_if(m_served.begin(), m_served.end(),
                                         [&](const auto& s) { return s->id == request->channel; });
            if (it == m_served.end())
                reply(ENOENT, request->channel);
            else
                reply(0, request->channel, (*it)->channel->drops() + (*it)->overflow);
            break;
        }
        case wire::RequestType::Open:
            open(*request);
            break;
        }
        return true;
    }

    void open(const wire::Request& r)
    {
        if (m_served.size() >= static_cast<std::size_t>(kMaxChannels)) {
            reply(EMFILE);
            return;
        }
        int total = r.options.bufferKiB;
        for (const auto& served : m_served)
            total += served->bufferKiB;
        if (total > kMaxTotalBufferKiB) {
            reply(ENOMEM);
            return;
        }
        // Only the adapter named, and only one a device can be on: an Ethernet adapter for
        // DCP and ARP, any but loopback for the Vintrel answers.
        std::array<uint8_t, 6> mac{};
        if (!m_door.describeAdapter(r.adapter, r.kind, mac)) {
            reply(ENODEV);
            return;
        }
        OpenResult opened = m_door.open(r.kind, r.adapter, r.options);
        if (!opened.channel) {
            reply(opened.error ? opened.error : ENODEV);
            return;
        }
        int ends[2];
        int promptEnds[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
            reply(errno);
            return;
        }
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, promptEnds) != 0) {
            reply(errno);
            ::close(ends[0]);
            ::close(ends[1]);
            return;
        }
        (void)setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
        auto s = std::make_unique<Served>();
        s->id = ++m_lastId;
        s->kind = r.kind;
        s->bufferKiB = r.options.bufferKiB;
        s->gatherMs = r.options.gatherMs;
        s->mac = mac;
        s->channel = std::move(opened.channel);
        s->caller = ends[0];
        s->prompts = promptEnds[0];
        reply(0, s->id, 0, ends[1], promptEnds[1]);
        ::close(ends[1]);
        ::close(promptEnds[1]);
        m_served.push_back(std::move(s));
    }

    void refuse(Served& s, int32_t error)
    {
        uint8_t message[1 + sizeof(int32_t)];
        message[0] = uint8_t(wire::ChannelMessage::Refused);
        std::memcpy(message + 1, &error, sizeof error);
        (void)::send(s.caller, message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    // The caller's prompt requests beginning and ending; false when it closed the channel.
    bool takePrompts(Served& s)
    {
        for (int n = 0; n < kReadBatch; ++n) {
            uint8_t kind = 0;
            const ssize_t got = ::recv(s.prompts, &kind, 1, MSG_DONTWAIT | MSG_TRUNC);
            if (got == 0)
                return false;
            if (got < 0)
                return errno == EAGAIN || errno == EINTR;
            if (got == 1 && kind == uint8_t(wire::ChannelMessage::PromptBegins))
                ++s.prompt;
            else if (got == 1 && kind == uint8_t(wire::ChannelMessage::PromptEnds))
                s.prompt = std::max(s.prompt - 1, 0);
            else
                refuse(s, EINVAL);
        }
        return true;
    }

    // The caller's frames to send; false when it closed the channel.
    bool takeFrames(Served& s)
    {
        for (int n = 0; n < kReadBatch; ++n) {
            const ssize_t got = ::recv(s.caller, m_in.data(), m_in.size(), MSG_DONTWAIT | MSG_TRUNC);
            if (got == 0)
                return false;
            if (got < 0)
                return errno == EAGAIN || errno == EINTR;
            if (static_cast<std::size_t>(got) > m_in.size()) {
                refuse(s, EMSGSIZE);
                continue;
            }
            if (m_in[0] == uint8_t(wire::ChannelMessage::PromptBegins) && got == 1) {
                ++s.prompt;
                continue;
            }
            if (m_in[0] == uint8_t(wire::ChannelMessage::PromptEnds) && got == 1) {
                s.prompt = std::max(s.prompt - 1, 0);
                continue;
            }
            const auto body = std::span<const uint8_t>(m_in.data() + 1, static_cast<std::size_t>(got) - 1);
            if (m_in[0] == uint8_t(wire::ChannelMessage::Send)) {
                sendChecked(s, body);
                continue;
            }
            if (m_in[0] != uint8_t(wire::ChannelMessage::SendFrames)) {
                refuse(s, EINVAL);
                continue;
            }
            // Each frame: its uint16 length, then its bytes; a message cut short ends early.
            for (std::size_t at = 0; at < body.size();) {
                uint16_t size = 0;
                if (at + 2 > body.size() ||
                    (std::memcpy(&size, body.data() + at, 2), at + 2 + size > body.size())) {
                    refuse(s, EINVAL);
                    break;
                }
                sendChecked(s, body.subspan(at + 2, size));
                at += 2 + size;
            }
        }
        return true;
    }

    // Sends frame when the channel's kind and adapter allow it, else says why not.
    void sendChecked(Served& s, std::span<const uint8_t> frame)
    {
        if (const int why = wire::checkOutgoingFrame(s.kind, s.mac, frame); why != 0) {
            refuse(s, why);
            return;
        }
        SendOutcome sent = s.channel->send(frame);
        for (int t = 1; sent.result == SendResult::TryLater && t < kSendTries; ++t) {
            std::this_thread::sleep_for(kSendPause);
            sent = s.channel->send(frame);
        }
        if (sent.result != SendResult::Sent)
            refuse(s, sent.error ? sent.error : EIO);
    }

    static void collect(void* user, std::span<const uint8_t> frame)
    {
        auto* s = static_cast<Served*>(user);
        if (frame.size() > wire::kMaxFrame)
            return;
        // A message holds what fits; the next frame opens another.
        const std::size_t at = s->arena.size();
        const std::size_t begun = s->messages.empty() ? 0 : s->messages.back().first;
        if (s->messages.empty() || 1 + (at - begun) + 2 + frame.size() > wire::kMaxChannelMessage)
            s->messages.emplace_back(at, 0);
        s->messages.back().second += 1;
        const auto length = static_cast<uint16_t>(frame.size());
        s->arena.resize(at + 2 + frame.size());
        std::memcpy(s->arena.data() + at, &length, 2);
        std::memcpy(s->arena.data() + at + 2, frame.data(), frame.size());
    }

    void forwardCaptured(Served& s)
    {
        s.arena.clear();
        s.messages.clear();
        (void)s.channel->readWaiting(&Server::collect, &s, kReadBatch);
        if (s.messages.empty())
            return;
        if (s.gatherMs > 0 && s.prompt == 0)
            s.gatherUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.gatherMs);
        static uint8_t kind = uint8_t(wire::ChannelMessage::Frames);
        const std::size_t count = s.messages.size();
        const auto end = [&](std::size_t i) {
            return i + 1 < count ? s.messages[i + 1].first : s.arena.size();
        };
        std::size_t sent = 0;
        if (s.pending.empty()) {
            m_iov.resize(2 * count);
            m_messages.assign(count, mmsghdr{});
            for (std::size_t i = 0; i < count; ++i) {
                m_iov[2 * i] = {&kind, 1};
                m_iov[2 * i + 1] = {s.arena.data() + s.messages[i].first, end(i) - s.messages[i].first};
                m_messages[i].msg_hdr.msg_iov = &m_iov[2 * i];
                m_messages[i].msg_hdr.msg_iovlen = 2;
            }
            while (sent < count) {
                const int n = ::sendmmsg(s.caller, m_messages.data() + sent,
                                         static_cast<unsigned>(count - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
        }
        // What the caller's socket could not take waits here, within a bound.
        for (std::size_t i = sent; i < count; ++i) {
            const std::size_t size = 1 + end(i) - s.messages[i].first;
            if (s.pendingBytes + size > kPendingLimit) {
                s.overflow += s.messages[i].second;
                continue;
            }
            std::vector<uint8_t> message(size);
            message[0] = kind;
            std::memcpy(message.data() + 1, s.arena.data() + s.messages[i].first, size - 1);
            s.pendingBytes += size;
            s.pending.push_back(std::move(message));
        }
    }

    void flush(Served& s)
    {
        while (!s.pending.empty()) {
            const auto& frame = s.pending.front();
            if (::send(s.caller, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
                return;
            s.pendingBytes -= frame.size();
            s.pending.pop_front();
        }
    }

    int m_control;
    CaptureDoor& m_door;
    std::vector<std::unique_ptr<Served>> m_served;
    uint32_t m_lastId = 0;
    std::vector<uint8_t> m_in = std::vector<uint8_t>(wire::kMaxChannelMessage);
    std::vector<iovec> m_iov;
    std::vector<mmsghdr> m_messages;
};

} // namespace

int runCaptureServer(int controlFd, CaptureDoor& door)
{
    return Server(controlFd, door).run();
}

} // namespace dravon
