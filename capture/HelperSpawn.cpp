// The helper processes: how one starts and how the process ends them at its exit. Apart from
// the door because this is process bookkeeping, not the helper's wire.
#include "capture/HelperSpawn.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dravon::detail
{

namespace
{

// A helper that does not answer within this is taken for gone.
constexpr int kAnswerSeconds = 5;

// The helpers this process started: at its exit each is told to end and waited for (a
// moment at most), so none outlives it and its time counts as this process's.
struct Started {
    int fd;
    pid_t pid;
};
std::mutex g_startedMutex;
std::vector<Started>* g_started = nullptr;

void endHelpers()
{
    std::lock_guard lock(g_startedMutex);
    if (!g_started)
        return;
    for (const Started& h : *g_started)
        ::shutdown(h.fd, SHUT_RDWR); // not closed: a thread may still use the number
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (const Started& h : *g_started)
        while (::waitpid(h.pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void remember(int fd, pid_t pid)
{
    std::lock_guard lock(g_startedMutex);
    if (!g_started) {
        g_started = new std::vector<Started>;
        std::atexit(endHelpers);
    }
    g_started->push_back({fd, pid});
}

} // namespace

void forgetHelper(pid_t pid)
{
    std::lock_guard lock(g_startedMutex);
    if (g_started)
        std::erase_if(*g_started, [&](const Started& h) { return h.pid == pid; });
}

// Starts the helper with one end of a socket pair as its descriptor 3; its exec's errno when
// it cannot start.
int spawnHelper(const std::string& path, int& mine, pid_t& pid)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return errno;
    // dup2 onto itself would keep the close-on-exec flag.
    if (ends[1] == 3) {
        const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 4);
        ::close(ends[1]);
        ends[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The signals this process blocks stay its own; the helper sets its own dispositions.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    char* envp[] = {nullptr};
    const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        return error;
    }
    const timeval wait{kAnswerSeconds, 0};
    (void)setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    mine = ends[0];
    remember(mine, pid);
    return 0;
}

} // namespace dravon::detail
