// dravon-capture: the one program that carries CAP_NET_RAW. dravon, KelmarApp and the Python
// module start it when they lack the capability, with one end of a socket pair as its
// descriptor 3, and it opens for them only the adapters they name, sends only the DCP and
// ARP frames that pass its checks and receives only DCP, ARP and Vintrel answers. It ends
// when its caller does.
#include "capture/CaptureServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

constexpr int kControl = 3;

// Of what it was given, only CAP_NET_RAW stays: a helper started by root (tests) is held to
// the same as the installed one.
bool keepOnlyNetRaw()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (::syscall(SYS_capget, &header, caps) != 0)
        return false;
    const uint32_t raw = 1u << CAP_NET_RAW; // below 32: in the first word
    for (auto& c : caps) {
        c.effective &= (&c == &caps[0]) ? raw : 0;
        c.permitted &= (&c == &caps[0]) ? raw : 0;
        c.inheritable = 0;
    }
    return ::syscall(SYS_capset, &header, caps) == 0;
}

} // namespace

int main(int argc, char**)
{
    // Nothing of the caller's environment counts; libpcap reads none that matters, and so
    // nothing can reach it.
    ::clearenv();
    // Ctrl-C at a terminal reaches the whole process group: the caller decides how a scan
    // stops, and the helper ends with it.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    int type = 0;
    socklen_t length = sizeof type;
    if (argc > 1 || ::getsockopt(kControl, SOL_SOCKET, SO_TYPE, &type, &length) != 0 ||
        type != SOCK_SEQPACKET) {
        std::fputs(
            "dravon-capture: this helper is started by dravon, KelmarApp and the Python module dravon, "
            "not by hand\n",
            stderr);
        return 2;
    }
    // Descriptors it was not meant to have are closed: it holds its control socket only.
    ::close_range(kControl + 1, ~0u, 0);
    if (!keepOnlyNetRaw() || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        std::fputs("dravon-capture: cannot give up its other privileges\n", stderr);
        return 1;
    }
    return dravon::runCaptureServer(kControl, dravon::inProcessDoor());
}
