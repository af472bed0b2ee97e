#pragma once

// Readable values in the messages of failed expectations. Every test target includes this
// header before its first line (cmake/DravonWarnings.cmake), so a QString, a MAC address, a
// result code or a table row prints as a person reads it, never as "16-byte object <...>".
// Everything here is inline and calls nothing outside Qt Core: a target that prints none of
// these types links nothing for them.

#include "core/DeviceMenus.h"
#include "core/DeviceRecord.h"
#include "core/ListViewState.h"
#include "core/MacAddress.h"
#include "core/Protocol.h"
#include "ident/VintrelPacket.h"
#include "ident/VintrelV2Packet.h"

#include <QByteArray>
#include <QChar>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QVariant>
#ifdef QT_GUI_LIB
#include <QColor>
#include <QImage>
#endif

#include <gtest/gtest-printers.h>

#include <array>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace dravon::printers
{

inline void hexByte(unsigned value, std::ostream* out)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", value & 0xFFu);
    *out << text;
}

// Quoted, with every control character, quote and backslash escaped, so a device text with an
// escape sequence cannot rewrite the test log; other characters as UTF-8.
inline void quotedText(QStringView text, std::ostream* out)
{
    *out << '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            *out << text.mid(i, 2).toUtf8().toStdString();
            ++i;
        } else if (u == '"' || u == '\\') {
            *out << '\\' << static_cast<char>(u);
        } else if (u < 0x20 || (u >= 0x7F && u < 0xA0) || c.isSurrogate()) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, u < 0x100 ? "\\x%02X" : "\\u%04X", unsigned{u});
            *out << escaped;
        } else {
            *out << QStringView(&c, 1).toUtf8().toStdString();
        }
    }
    *out << '"';
}

inline void macText(const MacAddress& mac, std::ostream* out)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    *out << text;
}

inline void ipv4Text(uint32_t address, std::ostream* out)
{
    *out << (address >> 24) << '.' << ((address >> 16) & 0xFF) << '.' << ((address >> 8) & 0xFF) << '.'
         << (address & 0xFF);
}

// What QDebug writes for a Qt value: "QSize(640, 480)", "QModelIndex(2,1,...)".
template <typename T> void debugText(const T& value, std::ostream* out)
{
    QString text;
    QDebug(&text).nospace() << value;
    *out << text.toStdString();
}

inline std::string typeName(const std::string& full)
{
    std::string name = full;
    for (const std::string_view prefix : {"(anonymous namespace)::", "dravon::"})
        for (size_t at; (at = name.find(prefix)) != std::string::npos;)
            name.erase(at, prefix.size());
    return name;
}

// A type that prints itself: a PrintTo or an operator<< that argument-dependent lookup finds.
template <typename T>
concept PrintsItself = requires(const T& value, std::ostream* out)
{
    PrintTo(value, out);
}
|| requires(const T& value, std::ostream& out)
{
    out << value;
};

// A scoped enumeration without a printer of its own prints as its type and number.
template <typename T>
concept PlainScopedEnum =
    std::is_enum_v<T> && !std::is_const_v<T> && !std::is_convertible_v<T, long long> && !PrintsItself<T>;

// A row of a test's table (a struct of the test file's own, with a text member "name") prints as
// that name: "where GetParam() = dhcp-only".
template <typename T>
concept TableRow = std::is_class_v<T> && !std::is_const_v<T> && !PrintsItself<T> && requires(const T& row)
{
    {
        row.name
        } -> std::convertible_to<std::string_view>;
};

} // namespace dravon::printers

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    dravon::printers::quotedText(text, out);
}
inline void PrintTo(QStringView text, std::ostream* out)
{
    dravon::printers::quotedText(text, out);
}
inline void PrintTo(const QChar& c, std::ostream* out)
{
    *out << '\'';
    dravon::printers::quotedText(QStringView(&c, 1), out);
    char code[12];
    std::snprintf(code, sizeof code, "' (U+%04X)", unsigned{c.unicode()});
    *out << code;
}
// Printable ASCII as it is, every other byte as \xNN.
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"';
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\')
            *out << '\\' << c;
        else if (b >= 0x20 && b < 0x7F)
            *out << c;
        else
            dravon::printers::hexByte(b, out);
    }
    *out << "\" (" << bytes.size() << " bytes)";
}
inline void PrintTo(const QVariant& value, std::ostream* out)
{
    dravon::printers::debugText(value, out);
}
// JSON as its compact text.
inline void PrintTo(const QJsonValue& value, std::ostream* out)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    *out << (value.isUndefined() ? std::string("undefined") : array.mid(1, array.size() - 2).toStdString());
}
inline void PrintTo(const QJsonValueConstRef& value, std::ostream* out)
{
    PrintTo(QJsonValue(value), out);
}
inline void PrintTo(const QJsonValueRef& value, std::ostream* out)
{
    PrintTo(QJsonValue(value), out);
}
inline void PrintTo(const QJsonObject& value, std::ostream* out)
{
    *out << QJsonDocument(value).toJson(QJsonDocument::Compact).toStdString();
}
inline void PrintTo(const QJsonArray& value, std::ostream* out)
{
    *out << QJsonDocument(value).toJson(QJsonDocument::Compact).toStdString();
}
inline void PrintTo(const QJsonDocument& value, std::ostream* out)
{
    *out << value.toJson(QJsonDocument::Compact).toStdString();
}
inline void PrintTo(const QUrl& value, std::ostream* out)
{
    dravon::printers::debugText(value, out);
}
inline void PrintTo(const QSize& value, std::ostream* out)
{
    dravon::printers::debugText(value, out);
}
inline void PrintTo(const QPoint& value, std::ostream* out)
{
    dravon::printers::debugText(value, out);
}
inline void PrintTo(const QRect& value, std::ostream* out)
{
    dravon::printers::debugText(value, out);
}
inline void PrintTo(const QModelIndex& value, std::ostream* out)
{
    *out << "QModelIndex(row " << value.row() << ", column " << value.column()
         << (value.isValid() ? ")" : ", invalid)");
}
#ifdef QT_GUI_LIB
inline void PrintTo(const QColor& value, std::ostream* out)
{
    *out << "QColor(" << value.name(QColor::HexArgb).toStdString() << ")";
}
inline void PrintTo(const QImage& value, std::ostream* out)
{
    *out << "QImage(" << value.width() << "x" << value.height() << ", format " << value.format() << ", key "
         << value.cacheKey() << ")";
}
#endif
QT_END_NAMESPACE

namespace dravon
{

inline void PrintTo(Protocol protocol, std::ostream* out)
{
    if (protocolIndex(protocol) < kProtocols.size())
        *out << traitsOf(protocol).text;
    else
        *out << "Protocol(" << static_cast<int>(protocol) << ")";
}

inline void PrintTo(const DeviceRecord& d, std::ostream* out)
{
    *out << "{";
    PrintTo(d.protocol, out);
    *out << " ";
    printers::macText(d.macAddress, out);
    *out << " ";
    if (d.ipKnown())
        printers::ipv4Text(d.ipAddress, out);
    else
        *out << "?";
    *out << "/";
    if (d.maskKnown())
        printers::ipv4Text(d.subnetMask, out);
    else
        *out << "?";
    *out << " gateway ";
    if (d.gatewayKnown())
        printers::ipv4Text(d.gateway, out);
    else
        *out << "?";
    *out << " name ";
    printers::quotedText(d.deviceName, out);
    *out << " type ";
    printers::quotedText(d.deviceType, out);
    *out << " vendor " << d.vendorID.toStdString() << " device " << d.deviceID.toStdString() << " role "
         << unsigned{d.deviceRole} << " capabilities " << d.capabilities << "}";
}

inline void PrintTo(const ListedDevice& d, std::ostream* out)
{
    *out << "row " << d.index << " ";
    PrintTo(static_cast<const DeviceRecord&>(d), out);
    *out << (d.ipFromDhcp ? " address from DHCP" : "") << " DHCP mode " << d.dhcpMode << " client ID ";
    printers::quotedText(d.clientId, out);
    *out << (d.duplicateIp ? " duplicate address" : "") << (d.duplicateName ? " duplicate name" : "");
}

inline void PrintTo(const MenuEntry& e, std::ostream* out)
{
    *out << "{command " << e.command << ", text " << e.textId << (e.enabled ? ", enabled" : ", disabled")
         << (e.separatorBefore ? ", after a separator}" : "}");
}

inline void PrintTo(const SortMark& m, std::ostream* out)
{
    if (m.column < 0)
        *out << "{no sort mark}";
    else
        *out << "{column " << m.column << (m.descending ? ", descending}" : ", ascending}");
}

inline void PrintTo(const VintrelPacket& p, std::ostream* out)
{
    char words[80];
    std::snprintf(words, sizeof words,
                  "{generation %u, command 0x%08X, key %02X%02X%02X%02X, flags 0x%08X, code 0x%08X",
                  p.generation, p.command, p.key[0], p.key[1], p.key[2], p.key[3], p.flags, p.resultCode);
    *out << words << ", sender ";
    printers::ipv4Text(p.senderAddress, out);
    *out << ", reply port " << p.replyPort << ", address ";
    printers::ipv4Text(p.ipAddress, out);
    *out << ", MAC ";
    printers::macText(p.mac, out);
    *out << ", serial " << p.serialNumber << ", class " << p.deviceClass << ", name ";
    PrintTo(QByteArray::fromStdString(p.name), out);
    *out << ", mask ";
    printers::ipv4Text(p.subnetMask, out);
    *out << ", reference " << p.referenceId << "}";
}

inline void PrintTo(const VintrelV2Record& r, std::ostream* out)
{
    *out << "{id " << r.id << ", flag " << r.flag << ", length " << r.length << ", value ";
    PrintTo(QByteArray(reinterpret_cast<const char*>(r.value.data()), static_cast<qsizetype>(r.value.size())),
            out);
    *out << "}";
}

} // namespace dravon

namespace testing::internal
{

// A result code reads in hex: a number with the top bit set shows both, "-2147024809
// (0x80070057)"; any other number as it is. An address with the top bit set gains its hex too.
template <> class UniversalPrinter<int>
{
public:
    static void Print(int value, std::ostream* out)
    {
        *out << value;
        if (value < 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, " (0x%08X)", static_cast<unsigned>(value));
            *out << hex;
        }
    }
};
template <> class UniversalPrinter<unsigned int>
{
public:
    static void Print(unsigned int value, std::ostream* out)
    {
        *out << value;
        if (value >= 0x80000000u) {
            char hex[16];
            std::snprintf(hex, sizeof hex, " (0x%08X)", value);
            *out << hex;
        }
    }
};

// A MAC address as the program writes it, not as six characters.
template <> class UniversalPrinter<dravon::MacAddress>
{
public:
    static void Print(const dravon::MacAddress& mac, std::ostream* out)
    {
        dravon::printers::macText(mac, out);
    }
};

template <typename T>
requires dravon::printers::PlainScopedEnum<T>
class UniversalPrinter<T>
{
public:
    static void Print(const T& value, std::ostream* out)
    {
        *out << dravon::printers::typeName(GetTypeName<T>()) << "("
             << static_cast<long long>(static_cast<std::underlying_type_t<T>>(value)) << ")";
    }
};

template <typename T>
requires dravon::printers::TableRow<T>
class UniversalPrinter<T>
{
public:
    static void Print(const T& row, std::ostream* out)
    {
        // Only a test's own rows: a type of the program with a "name" keeps its bytes.
        if (GetTypeName<T>().find("(anonymous namespace)") == std::string::npos) {
            PrintBytesInObjectTo(reinterpret_cast<const unsigned char*>(&row), sizeof row, out);
            return;
        }
        *out << std::string_view(row.name);
    }
};

} // namespace testing::internal
