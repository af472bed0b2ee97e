#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace dravon
{

struct StringEntry {
    uint32_t id;
    std::u16string_view text;
};

// The control module's string table: English at the id, German at id + 1000.
const std::span<const StringEntry> stringTable();

struct MessageEntry {
    uint32_t code;
    std::u16string_view english;
    std::u16string_view german;
};

// The control's result codes and their texts, trailing line breaks included.
const std::span<const MessageEntry> messageTable();

} // namespace dravon
