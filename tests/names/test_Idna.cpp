#include "names/Idna.h"

#include "names/Punycode.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace dravon
{
namespace
{

std::vector<std::string> labelsOf(const IdnaLabelTable& table)
{
    return {table.labels.begin(), table.labels.begin() + static_cast<std::ptrdiff_t>(table.count)};
}

std::string joined(const std::string& label, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += (i == 0 ? "" : ".") + label;
    return text;
}

std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// UTF-8 of a run of one code point.
std::string repeated(char32_t codePoint, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_TRUE(conv_to_ascii(codePoint, text));
    return text;
}

TEST(IdnaSplitLabels, CutsAtEveryDotButAFinalOne)
{
    const struct {
        std::string text;
        std::vector<std::string> labels;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a..b", {"a", "", "b"}},
        {".a", {"", "a"}},
        {"a.", {"a"}},
        {"a..", {"a", ""}},
        {"www.\xC3\xA4"
         "bc.de",
         {"www",
          "\xC3\xA4"
          "bc",
          "de"}},
    };
    IdnaLabelTable table;
    for (const auto& row : cases) {
        ASSERT_TRUE(split_labels(row.text, table)) << row.text;
        EXPECT_EQ(labelsOf(table), row.labels) << row.text;
    }
}

TEST(IdnaSplitLabels, RefusesWhatTheTableCannotHoldInsteadOfCuttingIt)
{
    IdnaLabelTable table;
    EXPECT_TRUE(split_labels(joined("a", kIdnaMaxLabels), table));
    EXPECT_EQ(table.count, kIdnaMaxLabels);
    EXPECT_FALSE(split_labels(joined("a", kIdnaMaxLabels + 1), table));
    EXPECT_EQ(table.count, 0u);

    EXPECT_TRUE(split_labels(std::string(kIdnaMaxLabelBytes, 'a').append(".b"), table));
    EXPECT_FALSE(split_labels(std::string(kIdnaMaxLabelBytes + 1, 'a').append(".b"), table));
    // 128 two-byte characters: a cut at 255 bytes would split the last one.
    EXPECT_FALSE(split_labels(repeated(U'\u00E4', 128), table));
}

TEST(IdnaText, ConvertsWholeUtf8Sequences)
{
    const std::u32string codePoints = U"a\u00E4\u20AC\U0001F600\uFEFF";
    std::string bytes;
    for (const char32_t c : codePoints)
        ASSERT_TRUE(conv_to_ascii(c, bytes));
    EXPECT_EQ(bytes, "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBB\xBF");

    std::u32string back;
    ASSERT_TRUE(conv_to_unicode(bytes, back));
    EXPECT_TRUE(back == codePoints);
    // A byte order mark at the start is a character like any other.
    ASSERT_TRUE(conv_to_unicode("\xEF\xBB\xBF"
                                "a",
                                back));
    EXPECT_TRUE(back == U"\uFEFFa");
}

TEST(IdnaText, RefusesIllFormedText)
{
    const char* const illFormed[] = {
        "\xC3",             // cut after the lead byte
        "\xA4",             // continuation byte alone
        "\xC0\x80",         // overlong
        "\xED\xA0\x80",     // surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "ab\xFF",
    };
    std::u32string codePoints;
    for (const char* bytes : illFormed)
        EXPECT_FALSE(conv_to_unicode(bytes, codePoints)) << bytes;

    std::string bytes = "x";
    EXPECT_FALSE(conv_to_ascii(0xD800, bytes));
    EXPECT_FALSE(conv_to_ascii(0x110000, bytes));
    EXPECT_EQ(bytes, "x");
}

TEST(IdnaInit, AcceptsOnlyTheUtf8Encoding)
{
    EXPECT_TRUE(IDNA_init(0));
    EXPECT_TRUE(IDNA_init(kIdnaCodePageUtf8));
    EXPECT_FALSE(IDNA_init(1252));
    EXPECT_EQ(IDNA_code_page(), kIdnaCodePageUtf8);
}

TEST(IdnaToAce, ConvertsLabelsWithOtherCharacters)
{
    const struct {
        std::string text;
        std::string ace;
    } cases[] = {
        {"", ""},
        {"plc-1.line-2", "plc-1.line-2"},
        {"Abc.DE", "Abc.DE"}, // ASCII labels keep their case
        {"\xC3\xA4"
         "bc",
         "xn--bc-uia"},
        {"\xC3\xA4"
         "BC",
         "xn--bc-uia"}, // ASCII letters in other labels go to lower case
        {"www.\xC3\xA4"
         "bc.de",
         "www.xn--bc-uia.de"},
        {"a..", "a"},
        {"a..b", "a..b"},
        {".a", ".a"},
    };
    for (const auto& row : cases) {
        std::string text = row.text;
        ASSERT_TRUE(IDNA_convert_to_ACE(text, kIdnaNameCapacity)) << row.text;
        EXPECT_EQ(text, row.ace) << row.text;
    }
}

TEST(IdnaToAce, LeavesTheTextAsItWasOnFailure)
{
    std::string invalid = "abc.d\xC3";
    EXPECT_FALSE(IDNA_convert_to_ACE(invalid, kIdnaNameCapacity));
    EXPECT_EQ(invalid, "abc.d\xC3");

    // The pieces with their dots must fit; the final dot's place takes the terminating zero.
    std::string fits = "abc.\xC3\xA4"
                       "bc";
    ASSERT_TRUE(IDNA_convert_to_ACE(fits, 15));
    EXPECT_EQ(fits, "abc.xn--bc-uia");
    std::string tooLong = "abc.\xC3\xA4"
                          "bc";
    EXPECT_FALSE(IDNA_convert_to_ACE(tooLong, 14));
    EXPECT_EQ(tooLong, "abc.\xC3\xA4"
                       "bc");
}

TEST(IdnaToLocal, DecodesAceLabelsOnly)
{
    const struct {
        std::string text;
        std::string local;
    } cases[] = {
        {"xn--bc-uia", "\xC3\xA4"
                       "bc"},
        {"www.xn--bc-uia.de", "www.\xC3\xA4"
                              "bc.de"},
        {"xn--", "xn--"}, // nothing after the prefix: kept
        {"xn--.a", "xn--.a"},
        {"XN--bc-uia", "XN--bc-uia"}, // only the lower-case prefix marks an ACE label
        {"xn-bc-uia", "xn-bc-uia"},
        {"a.", "a"}, // one final dot goes
        {"a..", "a."},
        {"", ""},
    };
    for (const auto& row : cases) {
        std::string text = row.text;
        ASSERT_TRUE(IDNA_convert_to_local(text, kIdnaNameCapacity)) << row.text;
        EXPECT_EQ(text, row.local) << row.text;
    }
}

TEST(IdnaToLocal, FailsOnWhatDoesNotDecodeAndKeepsTheText)
{
    std::string tooLongFor63 = "xn--";
    ASSERT_EQ(Punycode::encode(std::u32string(64, U'\U0001F600'), 512, tooLongFor63),
              Punycode::Status::Success);
    tooLongFor63.insert(0, "xn--");

    const std::string failing[] = {
        "xn--a!b",        // no Punycode digit
        "ok.xn--z",       // number cut off
        "xn--\xC3\xA4-a", // non-ASCII before the delimiter
        "xn--ib9b",       // decodes to the surrogate U+D800
        tooLongFor63,     // 256 bytes of decoded text
    };
    for (const std::string& input : failing) {
        std::string text = input;
        EXPECT_FALSE(IDNA_convert_to_local(text, kIdnaNameCapacity)) << input;
        EXPECT_EQ(text, input);
    }

    std::string fitsExactly = "xn--";
    ASSERT_EQ(Punycode::encode(std::u32string(63, U'\U0001F600'), 512, fitsExactly),
              Punycode::Status::Success);
    fitsExactly.insert(0, "xn--");
    ASSERT_TRUE(IDNA_convert_to_local(fitsExactly, kIdnaNameCapacity));
    EXPECT_EQ(fitsExactly, repeated(U'\U0001F600', 63));

    std::string capacity = "xn--bc-uia";
    EXPECT_FALSE(IDNA_convert_to_local(capacity, 4));
    EXPECT_EQ(capacity, "xn--bc-uia");
}

struct Sample {
    const char* name;
    const char* utf8;
    const char* punycode;
};

// The sample strings of RFC 3492, 7.1, with their Punycode forms as the RFC writes them.
const Sample kSamples[] = {
    {"A", "ليهمابتكلموشعربي؟", "egbpdaj6bu4bxfgehfvwxn"},
    {"B", "他们为什么不说中文", "ihqwcrb4cv8a8dqg056pqjye"},
    {"C", "他們爲什麽不說中文", "ihqwctvzc91f659drss3x8bo0yb"},
    {"D", "Pročprostěnemluvíčesky", "Proprostnemluvesky-uyb24dma41a"},
    {"E", "למההםפשוטלאמדבריםעברית", "4dbcagdahymbxekheh6e0a7fei0b"},
    {"F", "यहलोगहिन्दीक्योंनहींबोलसकतेहैं", "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd"},
    {"G", "なぜみんな日本語を話してくれないのか", "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"},
    {"H", "세계의모든사람들이한국어를이해한다면얼마나좋을까",
     "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c"},
    {"I", "почемужеонинеговорятпорусски", "b1abfaaepdrnnbgefbaDotcwatmq2g4l"},
    {"J", "PorquénopuedensimplementehablarenEspañol", "PorqunopuedensimplementehablarenEspaol-fmd56a"},
    {"K", "TạisaohọkhôngthểchỉnóitiếngViệt", "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g"},
    {"L", "3年B組金八先生", "3B-ww4c5e180e575a65lsy2b"},
    {"M", "安室奈美恵-with-SUPER-MONKEYS", "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
    {"N", "Hello-Another-Way-それぞれの場所", "Hello-Another-Way--fc4qua05auwb3674vfr0b"},
    {"O", "ひとつ屋根の下2", "2-u9tlzr9756bt3uc0v"},
    {"P", "MajiでKoiする5秒前", "MajiKoi5-783gue6qz075azm5e"},
    {"Q", "パフィーdeルンバ", "de-jg4avhby1noc0d"},
    {"R", "そのスピードで", "d9juau41awczczp"},
};

class IdnaSample : public testing::TestWithParam<Sample>
{
};

TEST_P(IdnaSample, AceFormIsThePrefixedLowerCasePunycode)
{
    std::string text = GetParam().utf8;
    ASSERT_TRUE(IDNA_convert_to_ACE(text, kIdnaNameCapacity));
    EXPECT_EQ(text, "xn--" + asciiLower(GetParam().punycode));
}

TEST_P(IdnaSample, AceThenLocalGivesTheTextBack)
{
    // The ACE form carries ASCII letters in lower case, so those come back in lower case.
    std::string text = GetParam().utf8;
    ASSERT_TRUE(IDNA_convert_to_ACE(text, kIdnaNameCapacity));
    ASSERT_TRUE(IDNA_convert_to_local(text, kIdnaNameCapacity));
    EXPECT_EQ(text, asciiLower(GetParam().utf8));
}

TEST_P(IdnaSample, LocalOfTheRfcFormGivesTheExactText)
{
    std::string text = std::string("xn--") + GetParam().punycode;
    ASSERT_TRUE(IDNA_convert_to_local(text, kIdnaNameCapacity));
    EXPECT_EQ(text, GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Rfc3492, IdnaSample, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& row) {
                             return std::string(row.param.name);
                         });

TEST(IdnaSampleS, AsciiWithDotsPassesUnchanged)
{
    std::string text = "-> $1.00 <-";
    ASSERT_TRUE(IDNA_convert_to_ACE(text, kIdnaNameCapacity));
    EXPECT_EQ(text, "-> $1.00 <-");
    ASSERT_TRUE(IDNA_convert_to_local(text, kIdnaNameCapacity));
    EXPECT_EQ(text, "-> $1.00 <-");
}

TEST(IdnaConcurrency, ConversionsOnManyThreadsStayApart)
{
    // The converter's table and buffers are shared; each thread must still get its own result.
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    std::latch start(static_cast<std::ptrdiff_t>(failures.size()));
    for (std::size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([t, &failures, &start] {
            const std::string original = kSamples[t].utf8 + std::string(".plc") + std::to_string(t);
            start.arrive_and_wait();
            for (int i = 0; i < 2000; ++i) {
                std::string text = original;
                if (!IDNA_convert_to_ACE(text, kIdnaNameCapacity) ||
                    !IDNA_convert_to_local(text, kIdnaNameCapacity) || text != asciiLower(original))
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
} // namespace dravon
