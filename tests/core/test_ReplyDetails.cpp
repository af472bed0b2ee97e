#include "core/ReplyDetails.h"
#include "platform/ResultCodes.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace dravon;

TEST(ReplyDetails, EachDialogAppendsTheLineOfItsTable)
{
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
    const auto v1 = ReplyTable::VintrelAddress;
    const auto v2 = ReplyTable::VintrelV2Configuration;
    const struct {
        ReplyTable table;
        uint32_t code;
        const char* line;
    } cases[] = {
        {v1, 0x30000000u, "\n - Set time for IP address exceeded! (0x30000000)"},
        {v1, 0x31000000u, "\n -A Vintrel Request is pending for this device! (0x31000000)"},
        {v1, 0x3C000000u, "\n - Invalid IP address rejected! (0x3C000000)"},
        {v1, 0xFFFFFFFFu, "\n - Generic Vintrel Error signalled by device! (0xFFFFFFFF)"},
        {v2, 0x31000000u, "\n -A Vintrel Request is pending for this device! (0x31000000)"},
        {v2, 0x3C000001u, "\n - The operation was canceled by the user."},
        {v2, 0x3C000002u, "\n - Set time for Configuration exceeded!"},
        {v2, 0xFFFFFFFFu, "\n - Generic Vintrel Error signalled by device! (0xFFFFFFFF)"},
        // Codes of the other table, and unknown ones, are the device's: shown as its code, never
        // as a text of the system that has nothing to do with them.
        {v2, 0x30000000u, "\n - Code of the device (0x30000000)"},
        {v1, 0x3C000002u, "\n - Code of the device (0x3C000002)"},
        {v1, 0x00012345u, "\n - Code of the device (0x00012345)"},
        // A V2 device's small codes are numbers of errno values too; they stay the device's.
        {v2, 60u, "\n - Code of the device (0x0000003C)"},
        {v2, 5u, "\n - Code of the device (0x00000005)"},
        {v2, 0x80048001u, "\n - Operation timed out (0x80048001)"},
        {v2, 0x8004800Eu,
         "\n - The request could not be sent on the network adapter. Nothing was sent. (0x8004800E)"},
        {v1, 0x8004800Eu,
         "\n - The request could not be sent on the network adapter. Nothing was sent. (0x8004800E)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ReplyDetailText(c.table, c.code), QString::fromUtf8(c.line));
    }
}

TEST(ReplyDetails, AnyOtherCodeGetsTheSystemsTextAfterTheHeadline)
{
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
    const QString message = ReplyMessage(ReplyTable::VintrelAddress, TextId::SetIpError, ETIMEDOUT);
    EXPECT_EQ(message.toStdString(), QStringLiteral("Error setting IP Address.\n - %1 (0x0000006E)")
                                         .arg(SystemErrorText(ETIMEDOUT))
                                         .toStdString());
}

TEST(ReplyDetails, AFailedSignalSaysWhyOnItsReasonLine)
{
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
    const struct {
        const char* name;
        bool v2;
        uint32_t code;
        QString line;
    } cases[] = {
        {"V1Unanswered", false, 0x31000000u, "Operation timed out (0x31000000)"},
        {"V2Unanswered", true, 0xFFFFFFFFu, "Operation timed out (0xFFFFFFFF)"},
        {"V1DeviceError", false, 0xFFFFFFFFu, "Generic Vintrel Error signalled by device! (0xFFFFFFFF)"},
        {"V1DeviceCode", false, 0x05000000u, "Code of the device (0x05000000)"},
        {"V2DeviceCode", true, 60u, "Code of the device (0x0000003C)"},
        {"V1SocketError", false, static_cast<uint32_t>(ENETDOWN),
         SystemErrorText(ENETDOWN) + QStringLiteral(" (0x00000064)")},
        {"V2NotSent", true, 0x8004800Eu,
         "The request could not be sent on the network adapter. Nothing was sent. (0x8004800E)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SignalFailureText(c.v2, c.code), c.line);
    }
    ASSERT_TRUE(SetLanguage(LCID_GERMAN));
    EXPECT_EQ(SignalFailureText(false, 0x31000000u),
              QStringLiteral("Keine Antwort vom Gerät erhalten (0x31000000)"));
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
}

TEST(ReplyDetails, ADcpRefusalNamesTheBlockSentAndTheReasonOfItsBlockError)
{
    const struct {
        const char* name;
        DcpBlock block;
        HRESULT code;
        const char* english;
        const char* german;
    } cases[] = {
        {"option", DcpBlock::IpParameter, DRAVON_E_DCP_OPTION,
         "The device refused the IP parameter block: option unsupported",
         "Das Gerät hat den Block IP-Parameter abgelehnt: Option nicht unterstützt"},
        {"suboption", DcpBlock::NameOfStation, DRAVON_E_DCP_SUBOPTION,
         "The device refused the Name of Station block: suboption unsupported or no data set",
         "Das Gerät hat den Block Gerätename abgelehnt: Suboption nicht unterstützt oder kein Datensatz"},
        {"not set", DcpBlock::Dhcp, DRAVON_E_DCP_NOT_SET,
         "The device refused the DHCP block: suboption not set",
         "Das Gerät hat den Block DHCP abgelehnt: Suboption nicht gesetzt"},
        {"resource", DcpBlock::IpParameter, DRAVON_E_DCP_RESOURCE,
         "The device refused the IP parameter block: resource error",
         "Das Gerät hat den Block IP-Parameter abgelehnt: Ressourcenfehler"},
        {"local reasons", DcpBlock::IpParameter, DRAVON_E_DCP_REJECTED,
         "The device refused the IP parameter block: set not possible by local reasons",
         "Das Gerät hat den Block IP-Parameter abgelehnt: Setzen aus lokalen Gründen nicht möglich"},
        // An error the answer does not name (an unknown BlockError, blocks cut short): its code,
        // and that the device may have carried out the Set.
        {"unknown", DcpBlock::NameOfStation, DRAVON_E_DCP_UNKNOWN,
         "Unknown DCP error (0x80048007)\nThe device may have taken the change before it answered; search "
         "again to see what it holds.",
         "Unbekannter DCP Fehler (0x80048007)\nDas Gerät hat die Änderung womöglich vor seiner Antwort "
         "übernommen; suchen Sie erneut, um zu sehen, was es jetzt hat."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetLanguage(LCID_GERMAN));
        const QString german = DcpSetFailureText(c.block, static_cast<uint32_t>(c.code));
        ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
        EXPECT_EQ(german, QString::fromUtf8(c.german));
        EXPECT_EQ(DcpSetFailureText(c.block, static_cast<uint32_t>(c.code)), QString::fromUtf8(c.english));
    }
    // No refusal of a block: the code's own message, as before.
    EXPECT_EQ(DcpSetFailureText(DcpBlock::IpParameter, static_cast<uint32_t>(DRAVON_E_TIMEOUT)),
              MessageText(static_cast<uint32_t>(DRAVON_E_TIMEOUT)));
}
