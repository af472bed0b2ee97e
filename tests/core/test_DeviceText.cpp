#include "core/DeviceText.h"

#include <gtest/gtest.h>

#include <string>

namespace dravon
{
namespace
{

struct TextCase {
    const char* name;
    std::string bytes;
    std::u16string text;
};

const TextCase kCases[] = {
    {"Ascii", "Pump Station", u"Pump Station"},
    {"AsciiControls", "a\tb\x01\x7F", u"a\tb\u0001\u007F"},
    {"Empty", "", u""},
    {"Utf8",
     "Pr\xC3\xBC"
     "f",
     u"Prüf"},
    {"Utf8ThreeBytes", "\xE2\x82\xAC 5", u"€ 5"},
    {"WindowsCodePage",
     "Pr\xFC"
     "f",
     u"Prüf"},
    {"WindowsEuroAndQuotes", "\x80\x93\x84", u"€“„"},
    {"UndefinedInTheCodePage", "a\x81z", u"a\u0081z"},
    {"CutUtf8Sequence", "F\xC3", u"FÃ"},
    {"OverlongUtf8", "\xC0\xAF", u"À¯"},
    // One invalid byte decides for the whole text: no mix of the two readings.
    {"ValidUtf8BesideCodePageByte", "\xC3\xA4 \xE4", u"Ã¤ ä"},
};

class DeviceText : public testing::TestWithParam<TextCase>
{
};

TEST_P(DeviceText, IsUtf8WhenValidElseWindows1252)
{
    EXPECT_EQ(DeviceTextFromBytes(GetParam().bytes), QString::fromStdU16String(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceText, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TextCase>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace dravon
