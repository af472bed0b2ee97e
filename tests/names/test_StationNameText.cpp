/*
 * Tests the text form of station names in both directions: stationNameShown turns the bytes from
 * the wire into a text for display, and stationNameOnWire turns a text back into bytes or refuses
 * it. The first test sends each name through both and also demands that no two names look alike.
 * The second starts from typed text, including texts that stand for no name.
 */
#include "names/StationNameText.h"

#include "names/Idna.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace dravon
{
namespace
{

// What the DCP decoder hands over: the bytes and the converter's local form of them.
QString shown(const std::string& wire)
{
    // The converter works in place, so it gets a copy and the original bytes stay available for
    // the comparison and the fallback.
    std::string local = wire;
    if (!IDNA_init(0) || !IDNA_convert_to_local(local, kIdnaLocalCapacity))
        local = wire;
    // Both forms are passed on because the local form alone can mislead: xn--invalid- decodes to
    // invalid, which is also a name of its own, so it must be shown undecoded.
    return stationNameShown(wire, local);
}

struct NameCase {
    const char* name;
    std::string wire;
    const char* text; // UTF-8
};

// Several rows are near twins. The raw byte 0xFC is shown as an escape, so a name that really
// contains a backslash, x, f, c needs its backslash doubled to stay distinct.
const NameCase kNames[] = {
    {"plain", "press-1", "press-1"},
    {"ACE label", "xn--mnchen-3ya", "m\xC3\xBCnchen"},
    {"ACE label among plain ones", "xn--mnchen-3ya.plant", "m\xC3\xBCnchen.plant"},
    {"raw UTF-8", "m\xC3\xBCnchen", "m\\xc3\\xbcnchen"},
    {"raw Latin-1", "m\xFCnchen", "m\\xfcnchen"},
    {"an ACE label that is not the form of what it decodes to", "xn--invalid-", "xn--invalid-"},
    {"what that label decodes to", "invalid", "invalid"},
    {"upper case, which the rules refuse, is still its own text", "Press-1", "Press-1"},
    {"a space at the end", "name ", "name "},
    {"line breaks at the start", "\r\ncr", "\\x0d\\x0acr"},
    {"a tab at the start", "\tTAB", "\\x09TAB"},
    {"an escape sequence", "x\x1b[31mred", "x\\x1b[31mred"},
    {"a backslash of its own", "m\\xfcnchen", "m\\\\xfcnchen"},
    {"invalid Punycode is kept", "xn--!x", "xn--!x"},
    {"empty", "", ""},
    {"a trailing dot the converter would drop", "a.", "a."},
};

TEST(StationNameText, NamesThatDifferOnTheWireLookDifferentAndReadBackAsTheirBytes)
{
    std::set<QString> texts;
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.name);
        const QString text = shown(c.wire);
        EXPECT_EQ(text.toStdString(), c.text);
        // The set collects the texts of all rows, so a new row is checked against every earlier
        // one.
        EXPECT_TRUE(texts.insert(text).second) << "two names with one text";
        EXPECT_EQ(stationNameOnWire(text), std::optional<std::string>(c.wire));
        for (const QChar ch : text)
            EXPECT_FALSE(ch.unicode() < 0x20 || ch.unicode() == 0x7F) << "a control character shown as it is";
    }
}

TEST(StationNameText, ATypedNameStandsForTheBytesThatWouldGoOut)
{
    const struct {
        const char* name;
        const char* text; // UTF-8
        // Empty when the text stands for no name and must be refused, as with \x4, which lacks its
        // second hex digit.
        std::optional<std::string> wire;
    } cases[] = {
        {"a name the rules accept goes out in ACE form", "m\xC3\xBCnchen", "xn--mnchen-3ya"},
        {"escapes in either case", "m\\xFCnchen", "m\xFCnchen"},
        {"blanks are the name's own", " press-1", " press-1"},
        {"a backslash that starts no escape", "a\\b", std::nullopt},
        {"an escape cut short", "a\\x4", std::nullopt},
        {"a control character", "\tTAB", std::nullopt},
        {"a character the rules refuse outside ASCII", "caf\xC3\xA9\xE2\x80\xAE", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stationNameOnWire(QString::fromUtf8(c.text)), c.wire) << c.name;
}

} // namespace
} // namespace dravon
