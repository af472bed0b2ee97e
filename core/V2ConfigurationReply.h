#pragma once

#include <QString>

#include <cstdint>

namespace dravon
{

// What the V2 configuration dialog appends to text 1526 for a reply that is not 0: the reply
// code's text id and format ("\n - %s (0x%08X)" and the like), or the system's text of the code.
struct V2ReplyDetailEntry {
    uint32_t code;
    uint32_t textId;
    const char* format; // %s the text, %08X the code where the format has it
};

// The codes with a text of their own; any other code takes the system's text.
const V2ReplyDetailEntry* FindV2ReplyDetail(uint32_t code);

// The detail for a reply code in the current language; empty for a code without any text.
QString V2ConfigurationReplyDetail(uint32_t code);

} // namespace dravon
