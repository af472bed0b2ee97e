#pragma once

#include "capture/CaptureDoor.h"

#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace dravon
{

// The helper form of the door: starts dravon-capture (one per network namespace of the
// threads that use it) on the first use, and asks it for channels over its control socket.
// The helper ends when its control socket closes, that is with this process.
class HelperDoor final : public CaptureDoor
{
public:
    explicit HelperDoor(std::string helperPath);
    ~HelperDoor() override;

    int check() override;
    OpenResult open(ChannelKind kind, const std::string& adapter, const ChannelOptions& options) override;

    // How the last start of the helper went: 0, or the errno of the exec (EACCES: the
    // user may not start it; ENOENT: it is not there).
    [[nodiscard]] int startError();
    // The helper's process for the calling thread's namespace, or -1 (for tests).
    [[nodiscard]] pid_t helperPid();
    const std::string& path() const { return m_path; }

    struct Connection;

private:
    std::shared_ptr<Connection> connection(int& error);
    std::string m_path;
    std::mutex m_mutex;
    struct Started;
    std::unique_ptr<Started> m_started;
};

// The frames a helper channel refused to send so far, and the errno of the last (tests);
// 0 for a channel of the in-process form.
uint32_t helperChannelRefusals(const CaptureChannel& channel, int* lastError = nullptr);

} // namespace dravon
