#include "core/ReplyDetails.h"

#include "core/CEthernetBaseDevice.h"
#include "core/RequestRules.h"
#include "platform/ResultCodes.h"
#include "strings/Language.h"
#include "strings/StringTable.h"
#include "strings/TextIds.h"

#include <algorithm>

namespace dravon
{

std::optional<ReplyDetail> FindReplyDetail(ReplyTable table, uint32_t code)
{
    switch (code) {
    case kVintrelSetTimeout:
        if (table == ReplyTable::VintrelAddress)
            return ReplyDetail{TextId::SetIpTimeExceeded, true, false};
        return std::nullopt;
    case kVintrelSignalTimeout:
        return ReplyDetail{TextId::VintrelRequestPending, true, true};
    case kVintrelAddressRejected:
        return ReplyDetail{TextId::InvalidIpRejected, true, false};
    case kV2ConfigurationStopped:
        if (table == ReplyTable::VintrelV2Configuration)
            return ReplyDetail{TextId::CancelledByUser, false, false};
        return std::nullopt;
    case kV2ConfigurationTimeout:
        if (table == ReplyTable::VintrelV2Configuration)
            return ReplyDetail{TextId::ConfigurationTimeExceeded, false, false};
        return std::nullopt;
    case kVintrelDeviceError:
        return ReplyDetail{TextId::VintrelDeviceError, true, false};
    default:
        return std::nullopt;
    }
}

namespace
{

bool isControlCode(uint32_t code)
{
    const auto table = messageTable();
    return std::any_of(table.begin(), table.end(), [&](const MessageEntry& e) { return e.code == code; });
}

// A V1 device's own code is in the top byte: a small number is the system's.
QString otherCodeText(ReplyTable table, uint32_t code)
{
    if (isControlCode(code))
        return MessageText(code);
    return table == ReplyTable::VintrelAddress ? SystemErrorText(code) : QString();
}

} // namespace

QString ReplyDetailText(ReplyTable table, uint32_t code)
{
    const auto detail = FindReplyDetail(table, code);
    QString text = detail ? LoadText(detail->textId) : otherCodeText(table, code);
    if (text.isEmpty())
        text = LoadText(TextId::DeviceCode);
    if (detail && !detail->withCode)
        return QStringLiteral("\n - %1").arg(text);
    const QString hex = QString::asprintf("0x%08X", code);
    return (detail && detail->tight ? QStringLiteral("\n -%1 (%2)") : QStringLiteral("\n - %1 (%2)"))
        .arg(text, hex);
}

QString ReplyMessage(ReplyTable table, uint32_t headlineTextId, uint32_t code)
{
    return LoadText(headlineTextId) + ReplyDetailText(table, code);
}

QString SignalFailureText(bool secondGeneration, uint32_t code)
{
    const QString hex = QString::asprintf("0x%08X", code);
    // Neither says more than that no answer came.
    if (code == (secondGeneration ? kReplyThreadFailed : kVintrelSignalTimeout))
        return QStringLiteral("%1 (%2)").arg(MessageText(static_cast<uint32_t>(DRAVON_E_TIMEOUT)), hex);
    if (!secondGeneration && code == kVintrelDeviceError)
        return QStringLiteral("%1 (%2)").arg(LoadText(TextId::VintrelDeviceError), hex);
    QString text = otherCodeText(
        secondGeneration ? ReplyTable::VintrelV2Configuration : ReplyTable::VintrelAddress, code);
    if (text.isEmpty())
        text = LoadText(TextId::DeviceCode);
    return QStringLiteral("%1 (%2)").arg(text, hex);
}

QString DcpSetFailureText(DcpBlock block, uint32_t code)
{
    static constexpr struct {
        HRESULT code;
        uint32_t reason;
    } reasons[] = {{DRAVON_E_DCP_OPTION, TextId::DcpReasonOption},
                   {DRAVON_E_DCP_SUBOPTION, TextId::DcpReasonSuboption},
                   {DRAVON_E_DCP_NOT_SET, TextId::DcpReasonNotSet},
                   {DRAVON_E_DCP_RESOURCE, TextId::DcpReasonResource},
                   {DRAVON_E_DCP_REJECTED, TextId::DcpReasonLocal}};
    for (const auto& r : reasons) {
        if (static_cast<uint32_t>(r.code) != code)
            continue;
        const uint32_t blockText = block == DcpBlock::IpParameter     ? TextId::DcpBlockIpParameter
                                   : block == DcpBlock::NameOfStation ? TextId::DcpBlockNameOfStation
                                                                      : TextId::DcpBlockDhcp;
        return LoadText(TextId::DcpBlockRefused).arg(LoadText(blockText), LoadText(r.reason));
    }
    // An unknown error is all the text says: its code is kept for whoever looks further, and
    // the answer that gave it may still have been a Set the device carried out.
    if (code == static_cast<uint32_t>(DRAVON_E_DCP_UNKNOWN))
        return MessageTextWithCode(code) + u'\n' + LoadText(TextId::DcpChangeMaybeTaken);
    return MessageText(code);
}

QString MessageTextWithCode(uint32_t code)
{
    if (code == static_cast<uint32_t>(DRAVON_E_DCP_UNKNOWN))
        return QStringLiteral("%1 (%2)").arg(MessageText(code), QString::asprintf("0x%08X", code));
    return MessageText(code);
}

} // namespace dravon
