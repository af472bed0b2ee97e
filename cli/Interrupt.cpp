#include "cli/Interrupt.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace dravon::cli
{

namespace
{

// The signal handler may only write to a pipe; the notifier turns that into a call on the
// user-interface thread, where the scan and the requests live.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_exitCode{0};
std::function<void()> g_handler;

void onSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    (void)!::write(g_pipe[1], &byte, 1);
}

void drain()
{
    char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) {
        if (g_exitCode == 0)
            g_exitCode = 128 + byte;
    }
}

bool openPipe()
{
    if (!QCoreApplication::instance() || g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        drain();
        if (g_handler)
            g_handler();
    });
    return true;
}

} // namespace

void Interrupt::install()
{
    if (!openPipe())
        return;
    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void Interrupt::setHandler(std::function<void()> handler)
{
    g_handler = std::move(handler);
}

int Interrupt::exitCode()
{
    return g_exitCode;
}

} // namespace dravon::cli
