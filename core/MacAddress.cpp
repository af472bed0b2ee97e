#include "core/MacAddress.h"

namespace dravon
{

// Made for every device of a list, several times when it is read and printed; written
// digit by digit it costs a fraction of a formatted print.
QString macText(const MacAddress& mac)
{
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    char16_t text[17];
    for (size_t i = 0; i < mac.size(); ++i) {
        text[i * 3] = hex[mac[i] >> 4];
        text[i * 3 + 1] = hex[mac[i] & 0xF];
        if (i + 1 < mac.size())
            text[i * 3 + 2] = u'-';
    }
    return QString(reinterpret_cast<const QChar*>(text), 17);
}

} // namespace dravon
