#pragma once

#include <QString>

#include <string_view>

namespace dravon
{

// Text that a device sent as 8-bit bytes (a name, a type). Devices send UTF-8 or their
// Windows code page, 1252, without saying which: bytes that form valid UTF-8 are read as
// UTF-8, any others as Windows-1252, so no byte turns into a replacement character.
[[nodiscard]] QString DeviceTextFromBytes(std::string_view bytes);

} // namespace dravon
