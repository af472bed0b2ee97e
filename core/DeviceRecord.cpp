#include "core/DeviceRecord.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

namespace dravon
{

// Made for every device of a list, several times when it is read and printed; written
// digit by digit it costs a fraction of a formatted print.
QString ipText(uint32_t a)
{
    char16_t text[15];
    qsizetype n = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned part = (a >> shift) & 0xFF;
        if (part >= 100)
            text[n++] = static_cast<char16_t>(u'0' + part / 100);
        if (part >= 10)
            text[n++] = static_cast<char16_t>(u'0' + part / 10 % 10);
        text[n++] = static_cast<char16_t>(u'0' + part % 10);
        if (shift > 0)
            text[n++] = u'.';
    }
    return QString(reinterpret_cast<const QChar*>(text), n);
}

namespace
{

constexpr struct {
    uint8_t bit;
    const char16_t* name;
} kRoles[] = {{RoleDevice, u"Device"},
              {RoleController, u"Controller"},
              {RoleMultidevice, u"Multidevice"},
              {RoleSupervisor, u"Supervisor"}};

} // namespace

QString roleText(uint8_t roleBits)
{
    QString text;
    for (const auto& role : kRoles) {
        if ((roleBits & role.bit) == 0)
            continue;
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QString::fromUtf16(role.name);
    }
    return text.isEmpty() ? QStringLiteral("-") : text;
}

std::optional<uint8_t> roleBitsOfText(const QString& text)
{
    if (text.isEmpty() || text == u"-")
        return 0;
    uint8_t bits = 0;
    for (const QString& piece : text.split(QStringLiteral("; "))) {
        const auto* role = std::find_if(std::begin(kRoles), std::end(kRoles),
                                        [&](const auto& r) { return piece == QStringView(r.name); });
        if (role == std::end(kRoles))
            return std::nullopt;
        bits |= role->bit;
    }
    return bits;
}

} // namespace dravon
