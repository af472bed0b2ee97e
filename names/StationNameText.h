#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

// How the Name of Station a device holds is written for a person, a file or a plan, and back.
// Devices hold bytes: the ACE form the naming rules make, or whatever they were given (raw UTF-8,
// Latin-1, an "xn--" label that decodes to a name of another form). Two names that differ on
// the wire differ in this text, so nobody is shown one name where the devices hold two.
namespace dravon
{

// The text of a Name of Station that a device sent as `wire` and that the IDNA converter turned
// into `local` (the same bytes when it left them or could not convert them): the Unicode form
// when the naming rules accept it and make exactly `wire` of it again ("münchen" for
// xn--mnchen-3ya), else the bytes themselves, each byte outside printable ASCII written as
// \xNN (two lower-case hex digits) and a backslash as \\ ("m\xc3\xbcnchen", "m\xfcnchen",
// "xn--invalid-"). Names of printable ASCII without "xn--" are their own text.
[[nodiscard]] QString stationNameShown(std::string_view wire, std::string_view local);

// The bytes a name's text stands for on the wire: the ACE form of a name the rules accept,
// else the bytes that text of printable ASCII writes with its escapes (\xNN in either case,
// \\). nullopt for a text that is neither (a character the rules refuse outside printable
// ASCII, a control character, a backslash that starts no escape): no device holds it.
[[nodiscard]] std::optional<std::string> stationNameOnWire(const QString& text);

} // namespace dravon
