/*
 * Turns the bytes of a device name into readable text and such text back into bytes. Both
 * directions rely on CheckNameOfStation, through accepted(), and fall back to escaped bytes when
 * the rules refuse a name or, for showing, make other bytes of it. What escapedBytes writes, the
 * loop in stationNameOnWire reads.
 */
#include "names/StationNameText.h"

#include "names/Idna.h"
#include "names/NameOfStation.h"

#include <QStringDecoder>

#include <algorithm>

namespace dravon
{

namespace
{

constexpr char kHex[] = "0123456789abcdef";

bool printable(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x7F;
}

// Bytes that are their own text: printable ASCII, the escape character left out.
bool plainAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return printable(static_cast<unsigned char>(c)) && c != '\\'; });
}

QString escapedBytes(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        // Through unsigned char, since a negative char would shift to a negative index into kHex.
        // 0xFC gives 15 and 12, written \xfc.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            text += QStringLiteral("\\\\");
        } else if (printable(byte)) {
            text += QLatin1Char(c);
        } else {
            text += QStringLiteral("\\x");
            text += QLatin1Char(kHex[byte >> 4]);
            text += QLatin1Char(kHex[byte & 0xF]);
        }
    }
    return text;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The ACE form of a name the naming rules accept.
std::optional<std::string> accepted(const QString& name)
{
    std::string ace;
    if (CheckNameOfStation(name, ace) != NameOfStationCode::Accepted)
        return std::nullopt;
    return ace;
}

} // namespace

QString stationNameShown(std::string_view wire, std::string_view local)
{
    // Nearly every name: printable ASCII that the converter left as it was. Whether or not
    // the rules accept it, its text is its bytes.
    if (local == wire && plainAscii(wire) && wire.find(kIdnaAcePrefix) == std::string_view::npos)
        return QString::fromLatin1(wire.data(), static_cast<qsizetype>(wire.size()));
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString unicode = utf8.decode(QByteArrayView(local.data(), static_cast<qsizetype>(local.size())));
    if (!utf8.hasError())
        if (const auto ace = accepted(unicode); ace && *ace == wire)
            return unicode;
    return escapedBytes(wire);
}

std::optional<std::string> stationNameOnWire(const QString& text)
{
    if (auto ace = accepted(text))
        return ace;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // The range test comes before the narrowing: U+0141 cast to a byte would be 0x41 and pass
        // as 'A'.
        if (c >= 0x80 || !printable(static_cast<unsigned char>(c)))
            return std::nullopt;
        if (c != u'\\') {
            bytes += static_cast<char>(c);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\\')) {
            bytes += '\\';
            ++i;
            continue;
        }
        // All four characters must be there. For \xfc, 15 << 4 | 12 gives 0xFC, and i += 3 with
        // the loop's ++i moves past the escape.
        if (i + 3 < text.size() && text[i + 1] == QLatin1Char('x')) {
            const int high = hexDigit(text[i + 2]);
            const int low = hexDigit(text[i + 3]);
            if (high >= 0 && low >= 0) {
                bytes += static_cast<char>(high << 4 | low);
                i += 3;
                continue;
            }
        }
        return std::nullopt;
    }
    return bytes;
}

} // namespace dravon
