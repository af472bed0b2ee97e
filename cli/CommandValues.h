#pragma once

#include "cli/CliText.h"
#include "control/WireCheck.h"
#include "core/DeviceRecord.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace dravon::cli
{

// What the last command found beyond its exit code and its texts, as values, for a program
// that runs the commands in its own process (the Python module) and hands them on.
struct CommandValues {
    // The code of a request that the device refused or that failed (the device's own, or the
    // control's result code).
    std::optional<uint32_t> deviceResult;
    // The devices that share a target address, when there is more than one.
    std::vector<ListedDevice> candidates;
    // Who already holds the name or address that a request would have given.
    std::vector<ValueHolder> holders;
    // The protocols that could not scan, so that the target was not seen (UsedProtocols bits).
    uint32_t notSeen = 0;
    // The property document exactly as the device's answer made it.
    std::optional<QString> document;
    // What the device took of each change of set-ip (address) and set-name (name), once the
    // command came to its request: not sent, taken, refused or sent without an answer.
    std::vector<ChangeOutcome> changes;
};

// The outcome of the command that ran last; run() starts each command with an empty one.
CommandValues& lastOutcome();

} // namespace dravon::cli
