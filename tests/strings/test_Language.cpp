#include "platform/ResultCodes.h"
#include "strings/Language.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace dravon;

namespace
{

struct LanguageGuard {
    ~LanguageGuard() { (void)SetLanguage(LCID_ENGLISH); }
};

struct TextCase {
    uint32_t lcid;
    uint32_t id;
    const char16_t* expected;
};

const TextCase kTexts[] = {
    {LCID_ENGLISH, 1000, u"MAC Address      "},
    {LCID_GERMAN, 1000, u"MAC Adresse"},
    {LCID_ENGLISH, 1006, u"&Stop Searching"},
    {LCID_GERMAN, 1006, u"Suche &stoppen"},
    {LCID_GERMAN, 1117, u"Verfügbare &Netzwerkgeräte:"},
    {LCID_ENGLISH, 1509, u"Vintrel:\nError during device search."},
    {LCID_ENGLISH, 1516, u"port-... prefix not allowded in Name of Station!"},
    {LCID_GERMAN, 1529, u"Der Vorgang wurde durch den Benutzer abgebrochen"},
    {LCID_ENGLISH, 1530, u"Please execute rescan to see the changes in the list of devices!"},
    {LCID_GERMAN, 1531,
     u"%1: %2 Antworten auf Adapter %3 verloren (Empfangspuffer voll); die Geräteliste ist unvollständig."},
    {LCID_NEUTRAL, 1005, u"&Search Devices"},
    // Module strings do not follow the language.
    {LCID_GERMAN, 3, u"Dravon"},
    {LCID_GERMAN, 1, u"Varnholt Dravon Control V1.400"},
    {LCID_ENGLISH, 200, u"General"},
    // Ids without an entry give empty text.
    {LCID_ENGLISH, 1013, u""},
    {LCID_GERMAN, 1533, u""},
};

TEST(Language, TextsByIdInBothLanguages)
{
    LanguageGuard guard;
    for (const auto& c : kTexts) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " lcid " << c.lcid);
        ASSERT_TRUE(SetLanguage(c.lcid));
        EXPECT_EQ(LoadText(c.id), QString::fromUtf16(c.expected)) << "id " << c.id << " lcid " << c.lcid;
    }
}

TEST(Language, OnlyTheThreeExactLanguagesAreAccepted)
{
    LanguageGuard guard;
    ASSERT_TRUE(SetLanguage(LCID_GERMAN));
    EXPECT_FALSE(SetLanguage(0x807));
    EXPECT_FALSE(SetLanguage(0x40C));
    EXPECT_EQ(currentLanguage(), LCID_GERMAN);
    EXPECT_EQ(stringOffset(), 1000u);
    EXPECT_TRUE(SetLanguage(LCID_NEUTRAL));
    EXPECT_EQ(stringOffset(), 0u);
}

struct MessageCase {
    uint32_t lcid;
    uint32_t code;
    const char16_t* expected;
};

const MessageCase kMessages[] = {
    {LCID_GERMAN, 0x80048001, u"Keine Antwort vom Gerät erhalten"},
    {LCID_ENGLISH, 0x80048001, u"Operation timed out"},
    {LCID_NEUTRAL, 0x8004800B, u"There are no running scans to terminate"},
    {LCID_GERMAN, 0x80048009, u"Fehler beim Start"},
    {LCID_ENGLISH, 0x80048009, u"vintrel: Error during startup"},
    {LCID_ENGLISH, 0x8004800C,
     u"Answers were lost during the device search: the receive buffer of an adapter was full. The device "
     u"list is incomplete."},
    {LCID_GERMAN, 0x8004800D,
     u"Ein anderes Gerät im Netz hat diesen Namen oder diese IP-Adresse bereits. Es wurde nichts gesendet."},
    {LCID_ENGLISH, 0x8004800F, u"The device does not support this request (DCP error). Nothing was changed."},
    {LCID_GERMAN, 0x80048010,
     u"Die Verbindung eines Netzwerkadapters war während der Gerätesuche unterbrochen: die Geräteliste kann "
     u"unvollständig sein."},
    // Neither in the table nor known to the system.
    {LCID_ENGLISH, 0x3C000000, u""},
    {LCID_GERMAN, 0x800480FF, u""},
};

TEST(Language, MessageTextTrimsAndFallsBack)
{
    LanguageGuard guard;
    for (const auto& c : kMessages) {
        SCOPED_TRACE(testing::Message() << std::hex << "code " << c.code << " lcid " << c.lcid);
        ASSERT_TRUE(SetLanguage(c.lcid));
        EXPECT_EQ(MessageText(c.code), QString::fromUtf16(c.expected)) << std::hex << c.code;
    }
    EXPECT_FALSE(MessageText(static_cast<uint32_t>(E_ACCESSDENIED)).isEmpty());
}

TEST(Language, SystemErrorTextComesFromTheSystem)
{
    EXPECT_FALSE(SystemErrorText(ENOENT).isEmpty());
    EXPECT_FALSE(SystemErrorText(ETIMEDOUT).isEmpty());
    EXPECT_TRUE(SystemErrorText(0x3C000000).isEmpty());
    EXPECT_TRUE(SystemErrorText(0).isEmpty());
}

TEST(Language, ShowMessageGoesToTheSinkWithTheApplicationCaption)
{
    LanguageGuard guard;
    QString caption, text;
    auto previous = setMessageSink([&](const QString& c, const QString& t) {
        caption = c;
        text = t;
    });
    ASSERT_TRUE(SetLanguage(LCID_GERMAN));
    ShowMessage(LoadText(1508));
    EXPECT_EQ(caption, "Dravon");
    EXPECT_EQ(text, QString::fromUtf16(u"Kein Suchprotokoll definiert!"));
    setMessageSink(std::move(previous));
}

} // namespace
