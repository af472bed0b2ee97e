// Any text as a device name and as a client ID, and any bytes as 8-bit text for the
// converter in both directions and as Punycode.
#include "names/Idna.h"
#include "names/NameOfStation.h"
#include "names/Punycode.h"
#include "names/StationNameText.h"
#include "platform/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace
{

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool isAceText(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

void checkName(const QString& name)
{
    std::string ace = "untouched";
    const int code = dravon::CheckNameOfStation(name, ace);
    require(code >= 0 && code <= 8);
    if (code != 0) {
        require(ace == "untouched");
        return;
    }
    require(ace.size() <= dravon::kNameOfStationMaxAceBytes);
    for (const char c : ace)
        require((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.');
    // An accepted name comes back whole; converted labels bring their ASCII letters in lower case.
    std::string local = ace;
    require(dravon::IDNA_convert_to_local(local, dravon::kIdnaLocalCapacity));
    require(local == asciiLower(dravon::toNarrow(name)));
}

void checkClientId(const QString& clientId)
{
    std::string ace = "untouched";
    const int code = dravon::ConvertClientId(clientId, ace);
    require(code == 0 || code == 2);
    require(code == 0 ? ace.size() <= dravon::kClientIdMaxAceBytes && isAceText(ace) : ace == "untouched");
}

void checkConverter(std::string_view bytes)
{
    std::string text(bytes);
    if (dravon::IDNA_convert_to_ACE(text, dravon::kIdnaNameCapacity))
        require(text.size() < dravon::kIdnaNameCapacity && isAceText(text));
    else
        require(text == bytes);

    text.assign(bytes);
    if (!dravon::IDNA_convert_to_local(text, dravon::kIdnaNameCapacity))
        require(text == bytes);
    else
        require(text.size() < dravon::kIdnaNameCapacity);
}

// The digits after the last delimiter in lower case: the one encoding of what they decode to.
std::string canonical(std::string_view bytes)
{
    const std::size_t delimiter = bytes.rfind('-');
    const std::size_t digits = delimiter == std::string_view::npos ? 0 : delimiter + 1;
    return std::string(bytes.substr(0, digits)) + asciiLower(std::string(bytes.substr(digits)));
}

void checkPunycode(std::string_view bytes)
{
    using dravon::Punycode::Status;
    std::u32string decoded;
    if (dravon::Punycode::decode(bytes, 1024, decoded) != Status::Success)
        return;
    std::string encoded;
    require(dravon::Punycode::encode(decoded, 1 << 16, encoded) == Status::Success);
    require(encoded == canonical(bytes));
}

// Any bytes as the Name of Station a device holds: its text stands for exactly those bytes and
// holds no control character.
void checkStationName(std::string_view wire)
{
    std::string local(wire);
    if (!dravon::IDNA_convert_to_local(local, dravon::kIdnaLocalCapacity))
        local.assign(wire);
    const QString shown = dravon::stationNameShown(wire, local);
    for (const QChar c : shown)
        require(c.unicode() >= 0x20 && c.unicode() != 0x7F);
    const auto back = dravon::stationNameOnWire(shown);
    require(back && *back == wire);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString text = dravon::toWide(bytes);
    checkName(text);
    checkClientId(text);
    // The same bytes as UTF-16, which may hold lone surrogates.
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * sizeof(char16_t));
    const QString wide = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
    checkName(wide);
    checkClientId(wide);
    checkConverter(bytes);
    checkPunycode(bytes);
    checkStationName(bytes.substr(0, 511));
    return 0;
}
