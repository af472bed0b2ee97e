/*
 * Holds the V1 subnet mask test and the wording of a failed V1 set request.
 */
#include "ui/CoreBinding.h"

#include "ident/CEthVintrelDevice.h"
#include "strings/Language.h"

namespace dravon::binding
{

bool isValidV1Mask(uint32_t mask)
{
    if (mask < 0xE0000000u || (mask & 0x3u) != 0)
        return false;
    const uint32_t inverted = ~mask;
    return (inverted & (inverted + 1)) == 0;
}

QString v1SetFailureText(uint32_t result)
{
    QString detail;
    const char* format = "\n - %1 (0x%2)";
    switch (result) {
    case kVintrelSetTimeout:
        detail = LoadText(1505);
        break;
    case 0x31000000u:
        detail = LoadText(1507);
        format = "\n -%1 (0x%2)";
        break;
    case kVintrelAddressRejected:
        detail = LoadText(1506);
        break;
    case 0xFFFFFFFFu:
        detail = LoadText(1504);
        break;
    default:
        detail = SystemErrorText(result);
        break;
    }
    QString text = LoadText(1502);
    // Without a detail the general text stands alone, without the code.
    if (!detail.isEmpty())
        text += QString::fromLatin1(format).arg(detail, QString::asprintf("%08X", result));
    return text;
}

} // namespace dravon::binding
