#include "names/NameOfStation.h"

#include "names/Idna.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include <algorithm>
#include <string>
#include <vector>

namespace dravon
{
namespace
{

QString wide(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// An ASCII name of exactly `total` bytes in labels of at most 63 letters.
std::string asciiName(std::size_t total)
{
    std::string name;
    while (name.size() < total) {
        if (!name.empty())
            name += '.';
        std::size_t take = std::min<std::size_t>(63, total - name.size());
        if (total - name.size() - take == 1)
            --take; // leave room for a dot and one more letter
        name.append(take, 'a');
    }
    return name;
}

std::string labels(const std::string& label, std::size_t count)
{
    std::string name;
    for (std::size_t i = 0; i < count; ++i)
        name += (i == 0 ? "" : ".") + label;
    return name;
}

std::string times(const std::string& piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

const std::string kAUmlaut = "\xC3\xA4";       // U+00E4
const std::string kHiraganaA = "\xE3\x81\x82"; // U+3042, three bytes in UTF-8
const std::string kEmoji = "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 code units

struct NameCase {
    const char* name;
    QString text;
    int code;
    std::string ace; // for code 0
};

const NameCase kNameCases[] = {
    // 1: empty name or empty label
    {"Empty", "", 1, ""},
    {"TwoDots", "a..b", 1, ""},
    {"LeadingDot", ".a", 1, ""},
    {"TrailingDot", "a.", 1, ""},
    {"ThreeDots", "a...b", 1, ""},
    // 2: port- and three digits, whatever follows
    {"Port123", "port-123", 2, ""},
    {"Port123And5", "port-123-45678", 2, ""},
    {"Port123x", "port-123x", 2, ""},
    {"Port123Label", "port-123.plc", 2, ""},
    {"Port12", "port-12", 0, "port-12"},
    {"PortLetters", "port-abc", 0, "port-abc"},
    {"PortOtherDigits", wide("port-\xD9\xA1\xD9\xA2\xD9\xA3"), 0, "xn--port--fnhhi"}, // not 0-9
    {"PortInside", "a.port-123", 0, "a.port-123"},
    // 3: an IPv4 address, the whole text
    {"Ipv4", "192.168.0.1", 3, ""},
    {"Ipv4Zero", "0.0.0.0", 3, ""},
    {"Ipv4Big", "999.999.999.999", 3, ""},
    {"ThreeNumbers", "1.2.3", 0, "1.2.3"},
    {"FiveNumbers", "1.2.3.4.5", 0, "1.2.3.4.5"},
    {"Ipv4Newline", "1.2.3.4\n", 8, ""}, // the end is the end of the text, not a final newline
    // 4: label longer than 63 UTF-16 code units
    {"Label64", QString(64, 'a'), 4, ""},
    {"Label63", QString(63, 'a'), 0, std::string(63, 'a')},
    {"SecondLabel64", wide("ok." + std::string(64, 'a')), 4, ""},
    {"Umlaut64", wide(times(kAUmlaut, 64)), 4, ""},
    {"Emoji32", wide(times(kEmoji, 32)), 4, ""}, // 64 code units
    // ...and every label of the ASCII form is at most 63 bytes, too
    {"Umlaut63", wide(times(kAUmlaut, 63)), 4, ""},
    {"Umlaut58", wide(times(kAUmlaut, 58)), 4, ""},
    {"Umlaut57", wide(times(kAUmlaut, 57)), 0, "xn--4c" + std::string(57, 'a')},
    {"SecondLabelUmlaut58", wide("ok." + times(kAUmlaut, 58)), 4, ""},
    // 5: label begins or ends with '-'
    {"HyphenFirst", "-a", 5, ""},
    {"HyphenBeforeDot", "a-.b", 5, ""},
    {"HyphenAfterDot", "a.-b", 5, ""},
    {"HyphenLast", "a-", 5, ""},
    {"HyphenInside", "a-b", 0, "a-b"},
    // 6: label begins with xn-
    {"XnHyphen", "xn-a", 6, ""},
    {"XnAce", "xn--abc", 6, ""},
    {"XnSecondLabel", "b.xn--bc-uia", 6, ""},
    {"XnUpperCase", "XN-a", 8, ""}, // the prefix rule is case-sensitive; the letters fail later
    // 7: the ASCII form is longer than 240 bytes
    {"Ascii240", wide(asciiName(240)), 0, asciiName(240)},
    {"Ascii241", wide(asciiName(241)), 7, ""},
    {"Umlaut240", wide(kAUmlaut + "bc." + asciiName(229)), 0, "xn--bc-uia." + asciiName(229)},
    {"Umlaut241", wide(kAUmlaut + "bc." + asciiName(230)), 7, ""},
    {"Labels120", wide(labels("a", 120)), 0, labels("a", 120)},
    {"Labels121", wide(labels("a", 121)), 7, ""}, // not cut down to 120 labels
    // 515 bytes of UTF-8, 191 bytes converted: not cut before converting
    {"LongUtf8ShortAce", wide(labels(times(kHiraganaA, 57), 3)), 0,
     labels("xn--l8j" + std::string(56, 'a'), 3)},
    // 8: the ASCII form holds other than a-z, 0-9, '-' and '.'
    {"UpperCase", "Abc", 8, ""},
    {"Underscore", "a_b", 8, ""},
    {"Space", "a b", 8, ""},
    {"DotNewline", "a.\n", 8, ""}, // "a." followed by a newline is no trailing dot
    {"LoneSurrogate", QString("a") + QChar(0xD800) + QString("b"), 8, ""},
    // ...and upper case outside ASCII, or anything the standard IDNA mapping would change
    {"UpperUmlauts", wide("F\xC3\x96RDER-1"), 8, ""},
    {"UpperUmlautOnly", wide("f\xC3\xB6rder.\xC3\x84\xC3\x96\xC3\x9C"), 8, ""},
    {"UpperAsciiBesideUmlaut", wide(kAUmlaut + "BC"), 8, ""},
    {"UpperGreek", wide("\xCE\x91\xCE\xB2"), 8, ""},
    {"Decomposed",
     wide("a\xCC\x88"
          "bc"),
     8, ""},
    {"SharpS",
     wide("stra\xC3\x9F"
          "e"),
     8, ""},
    {"FinalSigma", wide("\xCF\x83\xCF\x82"), 8, ""},
    {"NoBreakSpace",
     wide("a\xC2\xA0"
          "b"),
     8, ""},
    {"SoftHyphen",
     wide("a\xC2\xAD"
          "b"),
     8, ""},
    {"Emoji", wide(kEmoji), 8, ""},
    {"MarkFirst",
     wide("\xCC\x88"
          "a"),
     8, ""},
    {"RightToLeftBesideLatin", wide("a\xD7\x90"), 8, ""},
    // 0: accepted
    {"UmlautName", wide(kAUmlaut + "bc"), 0, "xn--bc-uia"},
    {"Foerder", wide("f\xC3\xB6rder-1"), 0, "xn--frder-1-90a"},
    {"Umlauts", wide("\xC3\xA4\xC3\xB6\xC3\xBC"), 0, "xn--4ca0bs"},
    {"Cyrillic", wide("\xD0\xB0\xD0\xB1\xD0\xB2"), 0, "xn--80acd"},
    {"Hebrew", wide("\xD7\x90\xD7\x91"), 0, "xn--4dbc"},
    {"Kanji", wide("\xE6\x9D\xB1\xE4\xBA\xAC"), 0, "xn--1lqs71d"},
    {"MixedLabels", wide("caf\xC3\xA9.line-2"), 0, "xn--caf-dma.line-2"},
    {"Plain", "plc-1.line-2", 0, "plc-1.line-2"},
};

class NameOfStationRules : public testing::TestWithParam<NameCase>
{
};

TEST_P(NameOfStationRules, GivesTheCodeAndWritesOnlyAnAcceptedName)
{
    const NameCase& row = GetParam();
    std::string ace = "untouched";
    ASSERT_EQ(CheckNameOfStation(row.text, ace), row.code);
    if (row.code != 0) {
        EXPECT_EQ(ace, "untouched");
        return;
    }
    EXPECT_EQ(ace, row.ace);
    ASSERT_TRUE(IDNA_convert_to_local(ace, kIdnaLocalCapacity));
    EXPECT_EQ(QString::fromStdString(ace), row.text);
}

INSTANTIATE_TEST_SUITE_P(Table, NameOfStationRules, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& row) {
                             return std::string(row.param.name);
                         });

// The ACE form of each name by Python's IDNA codec, an implementation independent of ours;
// an empty text where it refuses the name.
std::vector<std::string> pythonIdna(const std::vector<QString>& names)
{
    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    python.setProcessEnvironment(environment);
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys
for line in sys.stdin.read().split('\n')[:-1]:
    try:
        print(line.encode('idna').decode('ascii'))
    except UnicodeError:
        print('')
)")});
    if (!python.waitForStarted(10000))
        return {};
    for (const QString& name : names)
        python.write(name.toUtf8() + '\n');
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    std::vector<std::string> aces;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n'))
        aces.push_back(line.toStdString());
    aces.resize(names.size());
    return aces;
}

TEST(NameOfStationRules, AcceptedNamesGetTheAceFormOfAnIndependentIdnaImplementation)
{
    std::vector<QString> accepted;
    for (const NameCase& row : kNameCases) {
        if (row.code == 0 && !row.text.isEmpty())
            accepted.push_back(row.text);
    }
    const std::vector<std::string> expected = pythonIdna(accepted);
    ASSERT_EQ(expected.size(), accepted.size()) << "python3 with its idna codec is needed";
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        SCOPED_TRACE(accepted[i].toStdString());
        std::string ace;
        ASSERT_EQ(CheckNameOfStation(accepted[i], ace), 0);
        EXPECT_EQ(ace, expected[i]) << accepted[i].toStdString();
    }
}

TEST(NameOfStationRules, UpperCaseIsRefusedAndItsLowerCaseGetsTheStandardForm)
{
    const std::vector<QString> upper = {wide("F\xC3\x96RDER-1"), wide("\xC3\x84\xC3\x96\xC3\x9C"),
                                        wide("\xC3\x84"
                                             "bc"),
                                        wide("\xD0\x90\xD0\x91"),
                                        wide("\xC3\xA4"
                                             "BC")};
    std::vector<QString> lower;
    for (const QString& name : upper)
        lower.push_back(name.toLower());
    const std::vector<std::string> expected = pythonIdna(lower);
    ASSERT_EQ(expected.size(), lower.size()) << "python3 with its idna codec is needed";
    for (std::size_t i = 0; i < upper.size(); ++i) {
        std::string ace;
        EXPECT_EQ(CheckNameOfStation(upper[i], ace), NameOfStationCode::InvalidCharacter)
            << upper[i].toStdString();
        ASSERT_EQ(CheckNameOfStation(lower[i], ace), 0) << lower[i].toStdString();
        EXPECT_EQ(ace, expected[i]);
        // Python maps upper case to lower case itself: both spellings meet at one form.
        EXPECT_EQ(pythonIdna({upper[i]}), std::vector<std::string>{expected[i]});
    }
}

TEST(NameOfStationRules, EveryCodeHasItsMessage)
{
    const std::pair<int, int> expected[] = {{0, 0},    {1, 1518}, {2, 1516}, {3, 1517}, {4, 1520},
                                            {5, 1521}, {6, 1519}, {7, 1511}, {8, 1515}, {9, 0}};
    for (const auto& [code, messageId] : expected)
        EXPECT_EQ(NameOfStationMessageId(code), messageId) << code;
}

TEST(NameOfStationRules, ARefusedCharacterIsNamedWithTheRuleItBreaks)
{
    using Reason = NameCharacterFault::Reason;
    const struct {
        const char* row;
        QString name;
        Reason reason;
        char32_t character;
        QString mapped;
    } cases[] = {
        {"ASCII upper case", "press-A1", Reason::UpperCase, U'A', {}},
        {"upper case umlaut", wide("f\xC3\x96rder"), Reason::UpperCase, 0xD6, {}},
        {"underscore", "press_1", Reason::NotAllowed, U'_', {}},
        {"space", "press 1", Reason::NotAllowed, U' ', {}},
        {"escape", "a\x1b[2J", Reason::NotAllowed, 0x1B, {}},
        {"symbol", wide("a\xE2\x82\xAC"), Reason::NotAllowed, 0x20AC, {}},
        {"sharp s",
         wide("stra\xC3\x9F"
              "e"),
         Reason::ChangedByIdna, 0xDF, "ss"},
        {"ligature", wide("\xEF\xAC\x81le"), Reason::ChangedByIdna, 0xFB01, "fi"},
        {"decomposed umlaut", wide("a\xCC\x88"), Reason::NotNormalized, U'a', {}},
        {"mark at a label's start", wide("a.\xCC\x88"), Reason::MarkAtLabelStart, 0x308, {}},
        {"Hebrew and Latin in one label",
         wide("\xD7\x90"
              "a\xD7\x91"),
         Reason::MixedDirection,
         U'a',
         {}},
        {"a rule-abiding name", wide("f\xC3\xB6rder-1.halle"), Reason::None, 0, {}},
    };
    for (const auto& c : cases) {
        const NameCharacterFault fault = FindNameCharacterFault(c.name);
        EXPECT_EQ(fault.reason, c.reason) << c.row;
        EXPECT_EQ(static_cast<uint32_t>(fault.character), static_cast<uint32_t>(c.character)) << c.row;
        EXPECT_EQ(fault.mapped, c.mapped) << c.row;
        std::string ace;
        EXPECT_EQ(CheckNameOfStation(c.name, ace) == NameOfStationCode::InvalidCharacter,
                  c.reason != Reason::None)
            << c.row << ": the fault is found exactly for a name the rules refuse for a character";
    }
}

struct ClientIdCase {
    const char* name;
    QString text;
    int code;
    std::string ace;
};

const ClientIdCase kClientIdCases[] = {
    {"Empty", "", 0, ""},
    {"NoCharacterRules", "Abc_1 x", 0, "Abc_1 x"},
    {"Umlaut", wide("K" + kAUmlaut + "se"), 0, "xn--kse-qla"},
    {"Ascii240", QString(240, 'x'), 0, std::string(240, 'x')},
    {"Ascii241", QString(241, 'x'), 2, ""},
    // One label of 254 and of 256 bytes; the latter is refused, not cut inside a character.
    {"Umlaut127", wide(times(kAUmlaut, 127)), 0, "xn--4ca" + std::string(126, 'a')},
    {"Umlaut128", wide(times(kAUmlaut, 128)), 2, ""},
    {"Labels121", wide(labels("a", 121)), 2, ""},
};

class ClientIdConversion : public testing::TestWithParam<ClientIdCase>
{
};

TEST_P(ClientIdConversion, GivesTheCodeAndWritesOnlyAnAcceptedId)
{
    const ClientIdCase& row = GetParam();
    std::string ace = "untouched";
    EXPECT_EQ(ConvertClientId(row.text, ace), row.code);
    EXPECT_EQ(ace, row.code == 0 ? row.ace : "untouched");
}

INSTANTIATE_TEST_SUITE_P(Table, ClientIdConversion, testing::ValuesIn(kClientIdCases),
                         [](const testing::TestParamInfo<ClientIdCase>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace dravon
