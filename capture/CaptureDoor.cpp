/*
 * Picks the door through which this process reaches the raw network, and explains a failure to do
 * so. A door set for testing wins on each call; otherwise the form is chosen once, at first use,
 * and kept. captureDoorStatus checks that same door and sorts its error into a DoorProblem.
 */
#include "capture/CaptureDoor.h"

#include "capture/HelperDoor.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/auxv.h>

#ifndef DRAVON_CAPTURE_HELPER_PATH
#define DRAVON_CAPTURE_HELPER_PATH "/usr/libexec/dravon/dravon-capture"
#endif

namespace dravon
{

namespace
{

std::atomic<CaptureDoor*> g_testDoor{nullptr};

// A program started with raised privileges takes no choice from its caller's environment.
const char* setting(const char* name)
{
    if (getauxval(AT_SECURE) != 0)
        return nullptr;
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so the default applies.
    return value && *value ? value : nullptr;
}

struct Choice {
    std::once_flag once;
    DoorForm form = DoorForm::InProcess;
    HelperDoor* helper = nullptr;
};

Choice& choice()
{
    static Choice* c = new Choice; // used by threads that may outlive main()
    std::call_once(c->once, [] {
        const char* forced = setting("DRAVON_CAPTURE");
        // Any forced value other than "helper" selects the in-process form, without checking the
        // capability.
        const bool helper = forced ? std::strcmp(forced, "helper") == 0
                                   : inProcessDoor().check() != 0; // no capability of its own
        if (helper) {
            c->form = DoorForm::Helper;
            c->helper = new HelperDoor(captureHelperPath());
        }
    });
    return *c;
}

} // namespace

std::string captureHelperPath()
{
    if (const char* path = setting("DRAVON_CAPTURE_HELPER"))
        return path;
    return DRAVON_CAPTURE_HELPER_PATH;
}

CaptureDoor& captureDoor()
{
    // Looked up before choice(), so a test's door does not trigger the lasting choice.
    if (CaptureDoor* test = g_testDoor.load())
        return *test;
    Choice& c = choice();
    if (c.helper)
        return *c.helper;
    return inProcessDoor();
}

void setCaptureDoorForTesting(CaptureDoor* door)
{
    g_testDoor = door;
}

DoorStatus captureDoorStatus()
{
    DoorStatus status;
    CaptureDoor& door = captureDoor();
    // A test's door that is no HelperDoor is reported as InProcess.
    auto* helper = dynamic_cast<HelperDoor*>(&door);
    status.form = helper ? DoorForm::Helper : DoorForm::InProcess;
    status.helperPath = helper ? helper->path() : captureHelperPath();
    status.error = door.check();
    if (status.error == 0)
        return status;
    if (!helper) {
        status.problem = DoorProblem::Other;
        return status;
    }
    // The start error is judged first, since EACCES alone is ambiguous: from the start it gives
    // HelperNotPermitted, but with start 0 and EACCES from check() it gives HelperLacksCapability.
    const int start = helper->startError();
    if (start == ENOENT || start == ENOTDIR)
        status.problem = DoorProblem::NoHelper;
    else if (start == EACCES || start == EPERM)
        status.problem = DoorProblem::HelperNotPermitted;
    else if (start == 0 && (status.error == EPERM || status.error == EACCES))
        status.problem = DoorProblem::HelperLacksCapability;
    else
        status.problem = DoorProblem::Other;
    return status;
}

} // namespace dravon
