#include "host/CKelmarApp.h"
#include "host/CKelmarCommandlineInfo.h"

#include <gtest/gtest.h>

#include <optional>

using dravon::CKelmarCommandlineInfo;

namespace
{

struct Case {
    const char* name;
    QStringList args;
    std::optional<uint32_t> language; // nullopt: no language given
};

// Test names carry the case; the listing needs no bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

constexpr uint32_t kUserDefault = 2055;

class CommandLine : public testing::TestWithParam<Case>
{
};

TEST_P(CommandLine, ReadsTheLanguageOptionAsTheProgramDoes)
{
    CKelmarCommandlineInfo info(kUserDefault);
    info.ParseCommandLine(GetParam().args);
    EXPECT_EQ(info.languageGiven(), GetParam().language.has_value());
    if (GetParam().language) {
        EXPECT_EQ(info.language(), *GetParam().language);
    }
}

const Case kCases[] = {
    {"SlashUpper", {"/I1031"}, 1031},
    {"DashLower", {"-i1031"}, 1031},
    {"English", {"-I1033"}, 1033},
    {"SwissGerman", {"/I2055"}, 2055},
    {"LetterAloneTakesUserDefault", {"/I"}, kUserDefault},
    {"LeadingBlanksAndSign", {"/I  +1031"}, 1031},
    {"DigitsUpToTheFirstOther", {"/I1031abc"}, 1031},
    {"NoDigitsIsZero", {"/Ide"}, 0},
    {"NegativeWraps", {"-i-1"}, 0xFFFFFFFFu},
    {"HugeSaturatesNotWraps", {"/I4294968327"}, 2147483647u},
    {"LastOptionWins", {"/I1031", "-i1033"}, 1033},
    {"OtherOptionIgnored", {"/X1031", "-lang"}, std::nullopt},
    {"PlainParameterIgnored", {"I1031", "file.txt"}, std::nullopt},
    {"LoneDashIgnored", {"-", "/"}, std::nullopt},
    {"NothingGiven", {}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

TEST(UserDefaultLcid, OnlyGermanyGivesTheGermanLcid)
{
    const struct {
        QLocale locale;
        uint32_t lcid;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), 1031},
        {QLocale(QLocale::German, QLocale::Switzerland), 2055},
        {QLocale(QLocale::German, QLocale::Austria), 3079},
        {QLocale(QLocale::English, QLocale::UnitedStates), 1033},
        {QLocale(QLocale::French, QLocale::France), 1033},
        {QLocale::c(), 1033},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dravon::UserDefaultLcid(c.locale), c.lcid) << c.locale.name().toStdString();
}

} // namespace
