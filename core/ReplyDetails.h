#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// What the V1 address dialog and the V2 configuration dialog append to their headline when a
// request fails: the device's own codes have texts of their own, any other code the system's.
namespace dravon
{

enum class ReplyTable { VintrelAddress, VintrelV2Configuration };

struct ReplyDetail {
    uint32_t textId;
    // "\n - %s (0x%08X)" with the code, or "\n - %s" without it.
    bool withCode;
    // The pending-request line is written "\n -%s (0x%08X)", without the space.
    bool tight;
};

[[nodiscard]] std::optional<ReplyDetail> FindReplyDetail(ReplyTable table, uint32_t code);

// The line for a failed reply's code; for a code without a row, the control's own message
// (a request that was not sent), or for the V1 table the system's text of a socket error, each
// with the code; any other code is the device's own: "Code of the device" with the code, never
// the system's text of the same number (a V2 device's codes are small numbers too).
[[nodiscard]] QString ReplyDetailText(ReplyTable table, uint32_t code);

// The headline text, then the detail line: the whole message of a failed reply.
[[nodiscard]] QString ReplyMessage(ReplyTable table, uint32_t headlineTextId, uint32_t code);

// The reason of a failed signal that the list's menu sent to an identification-protocol device:
// the time-out's text when it never answered, the control's message of its own codes, the
// system's text of a V1 socket error, and otherwise the device's own code (with the code).
[[nodiscard]] QString SignalFailureText(bool secondGeneration, uint32_t code);

// The block a DCP dialog sent in its Set request.
enum class DcpBlock { IpParameter, NameOfStation, Dhcp };

// The line for a failed DCP Set: a refusal the device gave in its answer's BlockError names
// the block and the reason; any other code keeps its message text.
[[nodiscard]] QString DcpSetFailureText(DcpBlock block, uint32_t code);

// The message text of a code; a text that names no cause ("Unknown DCP error") with the code.
[[nodiscard]] QString MessageTextWithCode(uint32_t code);

} // namespace dravon
