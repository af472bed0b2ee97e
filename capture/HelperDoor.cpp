/*
 * Provides capture channels that a separate helper process runs. The door keeps one connection per
 * network namespace and asks over its control socket, one request and reply at a time. A
 * successful open brings two descriptors, which become a channel whose frames and prompt notices
 * then bypass the control socket. Each channel shares ownership of its connection, so the helper's
 * control socket stays open while a channel lives. A failed exchange marks the connection as gone;
 * the next use of the door starts a new helper, while older channels stay with the old one.
 */
#include "capture/HelperDoor.h"

#include "capture/CaptureWire.h"
#include "capture/HelperSpawn.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dravon
{

namespace
{

// Captured frames the caller's socket may hold before the helper keeps them itself.
constexpr int kChannelBufferBytes = 4 * 1024 * 1024;

// The network namespace of the calling thread: a helper captures in the namespace it was
// started in, so each namespace gets its own.
ino_t callerNamespace()
{
    // Namespaces belong to threads, hence thread-self; the inode number serves as the key. Threads
    // for which stat fails share the key 0.
    struct stat st {
    };
    return ::stat("/proc/thread-self/ns/net", &st) == 0 ? st.st_ino : 0;
}

} // namespace

struct HelperDoor::Connection {
    int fd = -1;
    pid_t pid = -1;
    std::mutex mutex;
    bool gone = false;
    int checked = -1; // the helper's answer to Check, once asked

    ~Connection()
    {
        // Forgotten before the close and the waitpid, so that the routine at process exit cannot
        // shut down a reused descriptor number or wait for a pid already collected.
        detail::forgetHelper(pid);
        if (fd >= 0)
            ::close(fd);
        // Closing the socket ends it; it is collected if it already has.
        if (pid > 0)
            (void)::waitpid(pid, nullptr, WNOHANG);
    }

    // The reply to request, and the descriptors it brought (-1 where none). 0, or an errno.
    int ask(const wire::Request& request, wire::WireReply& reply, int* passed, int* passedPrompt = nullptr)
    {
        // Held from the send to the reply: replies carry nothing that ties them to a request, so
        // only this order pairs them. Other callers wait meanwhile.
        std::lock_guard lock(mutex);
        // Set before the first return, so a caller can test the descriptors after a failure too.
        if (passed)
            *passed = -1;
        if (passedPrompt)
            *passedPrompt = -1;
        if (gone)
            return EPIPE;
        const wire::WireRequest w = wire::encodeRequest(request);
        if (::send(fd, &w, sizeof w, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof w)) {
            gone = true;
            return EPIPE;
        }
        // Room for two descriptors. It starts zeroed, so after a failed recvmsg the loop below
        // finds a header of level 0 and skips it.
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
        iovec data{&reply, sizeof reply};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t got;
        do {
            // The request is already out, so an interrupted wait must resume rather than send
            // again. The flag keeps the new descriptors from leaking into a program started at the
            // same moment.
            got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        } while (got < 0 && errno == EINTR);
        int descriptors[2] = {-1, -1};
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            // With 64-bit sizes two descriptors make cmsg_len 24 and the bare header is 16, so (24
            // - 16) / 4 gives 2.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            std::memcpy(descriptors, CMSG_DATA(c), std::min<std::size_t>(count, 2) * sizeof(int));
        }
        const bool ok = got == static_cast<ssize_t>(sizeof reply) && reply.magic == wire::kMagic;
        // The five-second receive time-out set by spawnHelper ends here as well. A late reply
        // would be read as the answer to the next request, so the connection is never used again.
        if (!ok)
            gone = true;
        // A descriptor nobody asked for, or one that came with a bad reply, is closed here; the
        // others now belong to the caller.
        int* wanted[2] = {ok ? passed : nullptr, ok ? passedPrompt : nullptr};
        for (int i = 0; i < 2; ++i) {
            if (wanted[i])
                *wanted[i] = descriptors[i];
            else if (descriptors[i] >= 0)
                ::close(descriptors[i]);
        }
        // Zero only says that a reply came; the helper's own verdict is in reply.error.
        return ok ? 0 : EPIPE;
    }
};

namespace
{

// A channel the helper runs: frames go and come over a socket of its own.
class HelperChannel final : public CaptureChannel
{
public:
    // Takes ownership of both descriptors.
    HelperChannel(int fd, int promptFd, uint32_t id, ChannelKind kind, bool gathers,
                  std::shared_ptr<HelperDoor::Connection> connection)
        : m_fd(fd), m_promptFd(promptFd), m_id(id), m_gathers(gathers), m_connection(std::move(connection))
    {
        (void)kind;
        const std::size_t slot = wire::kMaxChannelMessage;
        const std::size_t slots = 8;
        m_buffer.resize(slot * slots);
        m_iov.resize(slots);
        m_messages.resize(slots);
        for (std::size_t i = 0; i < slots; ++i) {
            // The message headers point into m_iov and m_buffer, so neither vector may be resized
            // after this. Eight slots of 65538 bytes take 524304 bytes.
            m_iov[i] = {m_buffer.data() + i * slot, slot};
            m_messages[i].msg_hdr.msg_iov = &m_iov[i];
            m_messages[i].msg_hdr.msg_iovlen = 1;
        }
        (void)setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &kChannelBufferBytes, sizeof kChannelBufferBytes);
    }
    ~HelperChannel() override
    {
        ::close(m_fd); // the helper closes its side when it sees this
        ::close(m_promptFd);
        closeWake();
    }

    // Sent means only that the frame was queued or that the socket took it. A refusal by the
    // helper comes later as a message of its own, which readWaiting counts. Frames sent by other
    // threads during a batch go out at once and may overtake the deferred ones.
    SendOutcome send(std::span<const uint8_t> frame) override
    {
        // What the receiving thread sends while it hands over a batch (a scan's DHCP queries,
        // say) goes out together when the batch is done: one wake-up of the helper for them
        // all, and no later than the end of the batch.
        if (t_deferring == this && frame.size() <= wire::kMaxFrame) {
            // A message holds what fits; the next frame opens another.
            const std::size_t begun = m_deferredEnds.empty() ? 0 : m_deferredEnds.back();
            // Counts the kind byte, the frames so far and the new frame with its length. Frames of
            // 1514 bytes take 1516 each, so 43 fit (65189 bytes) and the 44th opens a new message.
            if (m_deferredEnds.empty() ||
                1 + (m_deferred.size() - begun) + 2 + frame.size() > wire::kMaxChannelMessage)
                m_deferredEnds.push_back(m_deferred.size());
            const auto length = static_cast<uint16_t>(frame.size());
            const std::size_t at = m_deferred.size();
            m_deferred.resize(at + 2 + frame.size());
            std::memcpy(m_deferred.data() + at, &length, 2);
            std::memcpy(m_deferred.data() + at + 2, frame.data(), frame.size());
            return {SendResult::Sent, 0};
        }
        uint8_t kind = static_cast<uint8_t>(wire::ChannelMessage::Send);
        iovec parts[2] = {{&kind, 1}, {const_cast<uint8_t*>(frame.data()), frame.size()}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        if (::sendmsg(m_fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return {SendResult::Sent, 0};
        const int error = errno;
        // These may pass by themselves, so the caller can try again; other errors count as final.
        if (error == EAGAIN || error == ENOBUFS || error == EINTR || error == ENOMEM)
            return {SendResult::TryLater, error};
        return {SendResult::Failed, error};
    }

    // When the helper cannot be asked or reports an error, the last known count is returned.
    uint64_t drops() override
    {
        wire::Request r;
        r.type = wire::RequestType::Drops;
        r.channel = m_id;
        r.options = {0, 0};
        wire::WireReply reply{};
        if (m_connection->ask(r, reply, nullptr) == 0 && reply.error == 0)
            m_drops = reply.value;
        return m_drops;
    }

    int pollFd() const override { return m_fd; }

    // Returns the number of frames, not messages. A message is handed out whole, so the result can
    // exceed maxFrames: with a limit of 1, a message of ten frames gives 10. The spans point into
    // m_buffer and hold only until the next read.
    int readWaiting(FrameHandler handler, void* user, int maxFrames) override
    {
        int n = 0;
        while (n < maxFrames) {
            const unsigned want =
                static_cast<unsigned>(std::min<std::size_t>(m_messages.size(), maxFrames - n));
            for (unsigned i = 0; i < want; ++i)
                m_messages[i].msg_hdr.msg_flags = 0;
            const int got = ::recvmmsg(m_fd, m_messages.data(), want, MSG_DONTWAIT, nullptr);
            if (got < 0) {
                // An empty socket is no error and gives 0. After some frames, the count goes first
                // and a lasting error is met by the next call.
                if (errno == EAGAIN || errno == EINTR || n > 0)
                    return n;
                return -1;
            }
            for (int i = 0; i < got; ++i) {
                const std::size_t length = m_messages[i].msg_len;
                if (length == 0) { // the helper's end is closed
                    errno = EPIPE;
                    return n > 0 ? n : -1;
                }
                if (m_messages[i].msg_hdr.msg_flags & MSG_TRUNC)
                    continue;
                const auto* bytes = static_cast<const uint8_t*>(m_iov[i].iov_base);
                if (bytes[0] == uint8_t(wire::ChannelMessage::Frames)) {
                    // Each frame: its uint16 length, then its bytes; a message cut short ends early.
                    std::size_t at = 1;
                    // In a message of 129 bytes holding frames of 60 and 64, at goes from 1 to 63
                    // to 129 and the loop ends.
                    while (at + 2 <= length) {
                        uint16_t size = 0;
                        std::memcpy(&size, bytes + at, 2);
                        if (at + 2 + size > length)
                            break;
                        ++n;
                        handler(user, std::span(bytes + at + 2, size));
                        at += 2 + size;
                    }
                } else if (bytes[0] == uint8_t(wire::ChannelMessage::Refused) &&
                           length >= 1 + sizeof(int32_t)) {
                    int32_t error = 0;
                    std::memcpy(&error, bytes + 1, sizeof error);
                    // Refusals do not add to n, so a read that brought nothing else returns 0.
                    m_lastRefusal = error;
                    m_refused.fetch_add(1);
                }
            }
            // Fewer messages than asked for means the socket was empty, which saves a further
            // call.
            if (static_cast<unsigned>(got) < want)
                return n;
        }
        return n;
    }

    // While t_deferring is set, sends from handler and batchEnd on this thread are collected;
    // batchEnd therefore runs before it is cleared. errno is kept aside because the receive loop
    // reads it after a failure, and batchEnd or the flush may change it.
    int readBatch(FrameHandler handler, void* user, BatchEnd batchEnd) override
    {
        t_deferring = this;
        const int got = readWaiting(handler, user, std::numeric_limits<int>::max());
        const int error = errno;
        if (batchEnd)
            batchEnd(user);
        t_deferring = nullptr;
        flushDeferred();
        errno = error;
        return got;
    }

    bool gathersItself() const override { return m_gathers; }
    void promptBegins() override { tell(wire::ChannelMessage::PromptBegins); }
    void promptEnds() override { tell(wire::ChannelMessage::PromptEnds); }

    uint32_t refused() const { return m_refused.load(); }
    int lastRefusal() const { return m_lastRefusal.load(); }

private:
    void tell(wire::ChannelMessage what)
    {
        const auto kind = static_cast<uint8_t>(what);
        // Blocking, and on a socket of its own: the helper hears of it also while it gathers
        // and leaves the frames to send for later.
        (void)::send(m_promptFd, &kind, 1, MSG_NOSIGNAL);
    }

    void flushDeferred()
    {
        if (m_deferredEnds.empty())
            return;
        static uint8_t kind = uint8_t(wire::ChannelMessage::SendFrames);
        const std::size_t count = m_deferredEnds.size();
        // Sized at once, since the message headers keep pointers into iov.
        std::vector<iovec> iov(2 * count);
        std::vector<mmsghdr> messages(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t begin = m_deferredEnds[i];
            // For 46 frames of 1514 bytes the begins are 0 and 65188 and the total is 69736, so
            // the messages hold 65188 and 4548 bytes of frames.
            const std::size_t end = i + 1 < count ? m_deferredEnds[i + 1] : m_deferred.size();
            iov[2 * i] = {&kind, 1};
            iov[2 * i + 1] = {m_deferred.data() + begin, end - begin};
            messages[i].msg_hdr.msg_iov = &iov[2 * i];
            messages[i].msg_hdr.msg_iovlen = 2;
        }
        // They were taken as sent: they wait for room, which the helper makes at once.
        for (std::size_t sent = 0; sent < count;) {
            const int n = ::sendmmsg(m_fd, messages.data() + sent, static_cast<unsigned>(count - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            pollfd room{m_fd, POLLOUT, 0};
            if (n < 0 && errno == EAGAIN && ::poll(&room, 1, 1000) > 0)
                continue;
            if (n <= 0)
                break; // the helper is gone or stuck: the requests time out
            // The kernel may take only some of the messages; the next round goes on with the rest.
            sent += static_cast<std::size_t>(n);
        }
        m_deferred.clear();
        m_deferredEnds.clear();
    }

    // The channel whose batch the calling thread is handling, or null. Being per thread, it keeps
    // other threads away from m_deferred, which has no lock.
    static thread_local HelperChannel* t_deferring;
    std::vector<uint8_t> m_deferred;
    std::vector<std::size_t> m_deferredEnds; // where each message's frames in m_deferred begin
    int m_fd;
    int m_promptFd;
    uint32_t m_id;
    bool m_gathers;
    // Keeps the control socket open, and with it the helper, for as long as this channel exists.
    std::shared_ptr<HelperDoor::Connection> m_connection;
    uint64_t m_drops = 0;
    std::vector<uint8_t> m_buffer;
    std::vector<iovec> m_iov;
    std::vector<mmsghdr> m_messages;
    // Atomic because the receiving thread writes them while another may ask for them.
    std::atomic<uint32_t> m_refused{0};
    std::atomic<int> m_lastRefusal{0};
};

thread_local HelperChannel* HelperChannel::t_deferring = nullptr;

} // namespace

// Read and changed under the door's m_mutex. A slot stays empty after a failed start, so the next
// use tries again.
struct HelperDoor::Started {
    std::map<ino_t, std::shared_ptr<Connection>> byNamespace;
    int startError = 0;
};

HelperDoor::HelperDoor(std::string helperPath) : m_path(std::move(helperPath)), m_started(new Started) {}

// Defined here because unique_ptr needs the complete Started to delete it, and the header only
// declares it.
HelperDoor::~HelperDoor() = default;

// The lock is held through the start, so two threads of one namespace cannot start two helpers.
std::shared_ptr<HelperDoor::Connection> HelperDoor::connection(int& error)
{
    std::lock_guard lock(m_mutex);
    const ino_t ns = callerNamespace();
    auto& slot = m_started->byNamespace[ns];
    if (slot && !slot->gone) {
        error = 0;
        return slot;
    }
    if (slot && slot->gone) // it ended (or was killed): a new one, once per use
        slot.reset();
    auto c = std::make_shared<Connection>();
    // Must run on the calling thread, as the new process inherits that thread's network namespace.
    error = detail::spawnHelper(m_path, c->fd, c->pid);
    m_started->startError = error;
    if (error != 0)
        return nullptr;
    slot = c;
    return c;
}

int HelperDoor::startError()
{
    std::lock_guard lock(m_mutex);
    return m_started->startError;
}

// Starts a helper if the namespace has none yet.
pid_t HelperDoor::helperPid()
{
    int error = 0;
    const auto c = connection(error);
    return c ? c->pid : -1;
}

int HelperDoor::check()
{
    int error = 0;
    const auto c = connection(error);
    if (!c)
        return error;
    {
        std::lock_guard lock(c->mutex);
        // Only a helper's reply is remembered, not a failure to reach it, and a new connection
        // begins at -1 and asks again. The lock is released before ask, which takes the same
        // mutex.
        if (c->checked >= 0)
            return c->checked;
    }
    wire::Request r;
    r.type = wire::RequestType::Check;
    r.options = {0, 0};
    wire::WireReply reply{};
    if (const int failed = c->ask(r, reply, nullptr); failed != 0)
        return failed;
    std::lock_guard lock(c->mutex);
    c->checked = reply.error;
    return reply.error;
}

OpenResult HelperDoor::open(ChannelKind kind, const std::string& adapter, const ChannelOptions& options)
{
    // Tested before a helper is started, and because encodeRequest would cut a long name to that
    // of another adapter.
    if (!wire::isInterfaceName(adapter))
        return {nullptr, ENODEV};
    int error = 0;
    const auto c = connection(error);
    if (!c)
        return {nullptr, error};
    wire::Request r;
    r.type = wire::RequestType::Open;
    r.kind = kind;
    r.adapter = adapter;
    // decodeRequest refuses values out of bounds, so they are brought within them first: a ring of
    // 8 KiB becomes 16, a time-out of 5000 ms becomes 1000.
    r.options.bufferKiB = std::clamp<int>(options.bufferKiB, wire::kMinBufferKiB, wire::kMaxBufferKiB);
    r.options.blockMs = std::clamp(options.blockMs, 0, wire::kMaxBlockMs);
    r.options.gatherMs = std::clamp(options.gatherMs, 0, wire::kMaxBlockMs);
    wire::WireReply reply{};
    int fd = -1;
    int promptFd = -1;
    if (const int failed = c->ask(r, reply, &fd, &promptFd); failed != 0)
        return {nullptr, failed};
    // A channel needs both descriptors. If just one came, it is closed, and EPROTO stands in where
    // the helper named no error.
    if (reply.error != 0 || fd < 0 || promptFd < 0) {
        for (int passed : {fd, promptFd})
            if (passed >= 0)
                ::close(passed);
        return {nullptr, reply.error ? reply.error : EPROTO};
    }
    const uint32_t id = reply.channel;
    return {std::make_unique<HelperChannel>(fd, promptFd, id, kind, r.options.gatherMs > 0, c), 0};
}

// For a channel of another form lastError is left untouched.
uint32_t helperChannelRefusals(const CaptureChannel& channel, int* lastError)
{
    const auto* h = dynamic_cast<const HelperChannel*>(&channel);
    if (!h)
        return 0;
    if (lastError)
        *lastError = h->lastRefusal();
    return h->refused();
}

} // namespace dravon
