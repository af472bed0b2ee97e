#pragma once

#include <QString>

#include <cstddef>
#include <string>

// The PROFINET naming rules for a device name (Name of Station) and the conversion of
// device names and DHCP client IDs to and from the ASCII form that goes on the wire.
namespace dravon
{

// Results of CheckNameOfStation.
namespace NameOfStationCode
{
constexpr int Accepted = 0;
constexpr int EmptyLabel = 1;        // empty name, or two dots in a row, a leading or a trailing dot
constexpr int PortPrefix = 2;        // begins with port- and three digits
constexpr int IpAddress = 3;         // has the form of an IPv4 address
constexpr int LabelTooLong = 4;      // a label of more than 63 characters
constexpr int HyphenAtLabelEdge = 5; // a label begins or ends with '-'
constexpr int AcePrefix = 6;         // a label begins with xn-
constexpr int TooLong = 7;           // the ASCII form is longer than 240 bytes
constexpr int InvalidCharacter = 8;  // the ASCII form holds other than a-z, 0-9, '-' and '.'
} // namespace NameOfStationCode

// Results of ConvertClientId.
namespace ClientIdCode
{
constexpr int Accepted = 0;
constexpr int Empty = 1;   // no client ID where the mode identifies the device by one
constexpr int TooLong = 2; // the ASCII form is longer than 240 bytes
} // namespace ClientIdCode

constexpr int kNameOfStationMaxLabelLength = 63;
constexpr std::size_t kNameOfStationMaxAceBytes = 240;
constexpr std::size_t kClientIdMaxAceBytes = 240;

// String-table number of the English message for a code of CheckNameOfStation (German: + 1000);
// 0 for Accepted and for values outside the table.
[[nodiscard]] int NameOfStationMessageId(int code);
constexpr int kClientIdTooLongMessageId = 1510;

// Checks a device name against the naming rules and converts it to its ASCII form.
// ace is written only when the result is NameOfStationCode::Accepted.
[[nodiscard]] int CheckNameOfStation(const QString& name, std::string& ace);

// The first character for which CheckNameOfStation refuses a name with InvalidCharacter, and
// the rule it breaks; Reason::None when no character breaks one.
struct NameCharacterFault {
    enum class Reason {
        None,
        UpperCase,
        NotAllowed,       // a space, symbol, control or format character, or other ASCII than a-z 0-9 - .
        ChangedByIdna,    // the IDNA mapping makes `mapped` of it
        NotNormalized,    // the name is not in Unicode normalization form C
        MarkAtLabelStart, // a label begins with a combining mark
        MixedDirection,   // a right-to-left label with a left-to-right letter or another edge
    };
    Reason reason = Reason::None;
    char32_t character = 0;
    QString mapped;
};
[[nodiscard]] NameCharacterFault FindNameCharacterFault(const QString& name);

// Converts a DHCP client ID to its ASCII form: ClientIdCode::Accepted with ace written,
// or ClientIdCode::TooLong with ace untouched. No character rules apply.
[[nodiscard]] int ConvertClientId(const QString& clientId, std::string& ace);

} // namespace dravon
