#include "core/V2ConfigurationReply.h"

#include "strings/Language.h"
#include "strings/TextIds.h"

#include <array>

namespace dravon
{

namespace
{

// The device's codes (a request pending, the values refused), the worker's stop and time-out,
// and no reply thread. The first line has no space after the dash; that is how it reads.
constexpr std::array<V2ReplyDetailEntry, 5> kDetails{{
    {0x31000000u, TextId::VintrelRequestPending, "\n -%s (0x%08X)"},
    {0x3C000000u, TextId::InvalidIpRejected, "\n - %s (0x%08X)"},
    {0x3C000001u, TextId::CancelledByUser, "\n - %s"},
    {0x3C000002u, TextId::ConfigurationTimeExceeded, "\n - %s"},
    {0xFFFFFFFFu, TextId::VintrelDeviceError, "\n - %s (0x%08X)"},
}};

constexpr const char* kOtherFormat = "\n - %s (0x%08X)";

} // namespace

const V2ReplyDetailEntry* FindV2ReplyDetail(uint32_t code)
{
    for (const V2ReplyDetailEntry& entry : kDetails)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

QString V2ConfigurationReplyDetail(uint32_t code)
{
    const V2ReplyDetailEntry* entry = FindV2ReplyDetail(code);
    const QString text = entry ? LoadText(entry->textId) : MessageText(code);
    if (text.isEmpty())
        return {};
    return QString::asprintf(entry ? entry->format : kOtherFormat, qUtf8Printable(text), code);
}

} // namespace dravon
