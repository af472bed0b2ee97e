#include "names/Punycode.h"

#include <gtest/gtest.h>

#include <string>

namespace dravon::Punycode
{
namespace
{

struct Sample {
    const char* name;
    std::u32string text;
    std::string encoded;
};

// The sample strings of RFC 3492, 7.1. The encoder keeps the case of basic code points
// and has no case annotation, so (I) has a lower-case 'd' where the RFC shows 'D'.
const Sample kSamples[] = {
    {"A_Arabic", U"ليهمابتكلموشعربي؟", "egbpdaj6bu4bxfgehfvwxn"},
    {"B_ChineseSimplified", U"他们为什么不说中文", "ihqwcrb4cv8a8dqg056pqjye"},
    {"C_ChineseTraditional", U"他們爲什麽不說中文", "ihqwctvzc91f659drss3x8bo0yb"},
    {"D_Czech", U"Pročprostěnemluvíčesky", "Proprostnemluvesky-uyb24dma41a"},
    {"E_Hebrew", U"למההםפשוטלאמדבריםעברית", "4dbcagdahymbxekheh6e0a7fei0b"},
    {"F_Hindi", U"यहलोगहिन्दीक्योंनहींबोलसकतेहैं", "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd"},
    {"G_Japanese", U"なぜみんな日本語を話してくれないのか", "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"},
    {"H_Korean", U"세계의모든사람들이한국어를이해한다면얼마나좋을까",
     "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c"},
    {"I_Russian", U"почемужеонинеговорятпорусски", "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
    {"J_Spanish", U"PorquénopuedensimplementehablarenEspañol",
     "PorqunopuedensimplementehablarenEspaol-fmd56a"},
    {"K_Vietnamese", U"TạisaohọkhôngthểchỉnóitiếngViệt", "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g"},
    {"L", U"3年B組金八先生", "3B-ww4c5e180e575a65lsy2b"},
    {"M", U"安室奈美恵-with-SUPER-MONKEYS", "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
    {"N", U"Hello-Another-Way-それぞれの場所", "Hello-Another-Way--fc4qua05auwb3674vfr0b"},
    {"O", U"ひとつ屋根の下2", "2-u9tlzr9756bt3uc0v"},
    {"P", U"MajiでKoiする5秒前", "MajiKoi5-783gue6qz075azm5e"},
    {"Q", U"パフィーdeルンバ", "de-jg4avhby1noc0d"},
    {"R", U"そのスピードで", "d9juau41awczczp"},
    {"S", U"-> $1.00 <-", "-> $1.00 <--"},
};

class PunycodeSample : public testing::TestWithParam<Sample>
{
};

TEST_P(PunycodeSample, EncodesToTheRfcForm)
{
    std::string encoded;
    ASSERT_EQ(encode(GetParam().text, 512, encoded), Status::Success);
    EXPECT_EQ(encoded, GetParam().encoded);
}

TEST_P(PunycodeSample, DecodesBackToTheText)
{
    std::u32string decoded;
    ASSERT_EQ(decode(GetParam().encoded, 1024, decoded), Status::Success);
    EXPECT_TRUE(decoded == GetParam().text);
}

TEST_P(PunycodeSample, RefusesOutputOneShortOfTheNeed)
{
    std::string encoded;
    EXPECT_EQ(encode(GetParam().text, GetParam().encoded.size() - 1, encoded), Status::BigOutput);
    std::u32string decoded;
    EXPECT_EQ(decode(GetParam().encoded, GetParam().text.size() - 1, decoded), Status::BigOutput);
}

INSTANTIATE_TEST_SUITE_P(Rfc3492, PunycodeSample, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& row) {
                             return std::string(row.param.name);
                         });

TEST(Punycode, DigitsDecodeInEitherCase)
{
    std::u32string decoded;
    ASSERT_EQ(decode("B1ABFAAEPDRNNBGEFBADOTCWATMQ2G4L", 1024, decoded), Status::Success);
    EXPECT_TRUE(decoded == U"почемужеонинеговорятпорусски");
}

TEST(Punycode, AsciiOnlyTextGetsATrailingDelimiter)
{
    std::string encoded;
    ASSERT_EQ(encode(U"abc", 512, encoded), Status::Success);
    EXPECT_EQ(encoded, "abc-");
    ASSERT_EQ(encode(U"", 512, encoded), Status::Success);
    EXPECT_EQ(encoded, "");

    std::u32string decoded;
    ASSERT_EQ(decode("abc-", 1024, decoded), Status::Success);
    EXPECT_TRUE(decoded == U"abc");
}

struct BadInput {
    const char* name;
    std::string input;
    Status expected;
};

const BadInput kBadInputs[] = {
    {"NoDigit", "a!b", Status::BadInput},
    {"DelimiterAlone", "-", Status::BadInput},
    {"NonBasicBeforeDelimiter", "\xC3\xA4-uia", Status::BadInput},
    {"NumberCutOff", "z", Status::BadInput},
    {"NumberTooBig", "99999999999", Status::Overflow},
};

class PunycodeBadInput : public testing::TestWithParam<BadInput>
{
};

TEST_P(PunycodeBadInput, IsRefused)
{
    std::u32string decoded;
    EXPECT_EQ(decode(GetParam().input, 1024, decoded), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Decode, PunycodeBadInput, testing::ValuesIn(kBadInputs),
                         [](const testing::TestParamInfo<BadInput>& row) {
                             return std::string(row.param.name);
                         });

TEST(Punycode, EncoderReportsOverflowInsteadOfWrapping)
{
    // The delta for the second, far larger code point no longer fits into 32 bits.
    std::u32string input(300, U'\u0080');
    input += static_cast<char32_t>(0x7FFFFFFF);
    std::string encoded;
    EXPECT_EQ(encode(input, 100000, encoded), Status::Overflow);
}

} // namespace
} // namespace dravon::Punycode
