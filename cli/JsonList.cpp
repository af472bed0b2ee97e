#include "cli/JsonList.h"

#include <string>

namespace dravon::cli
{

namespace
{

// Tested after each whole object, so a piece can exceed this by up to one object; the reserve in
// writeJsonList leaves 4096 bytes for that.
constexpr size_t kPieceBytes = 64 * 1024;

void appendString(std::string& out, const QString& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Names and addresses are ASCII nearly always: those go across in runs, anything else
    // in runs through UTF-8.
    const qsizetype n = text.size();
    const QChar* chars = text.constData();
    for (qsizetype i = 0; i < n;) {
        // A run of printable ASCII that needs no escape is copied in one go.
        qsizetype plain = i;
        while (plain < n && chars[plain].unicode() >= 0x20 && chars[plain].unicode() < 0x80 &&
               chars[plain] != u'"' && chars[plain] != u'\\')
            ++plain;
        if (plain > i) {
            const size_t at = out.size();
            out.resize(at + static_cast<size_t>(plain - i));
            char* to = out.data() + at;
            for (; i < plain; ++i)
                *to++ = static_cast<char>(chars[i].unicode());
            continue;
        }
        const char16_t c = chars[i].unicode();
        if (c >= 0x80) {
            qsizetype end = i + 1;
            while (end < n && text[end].unicode() >= 0x80)
                ++end;
            out += QStringView(text).sliced(i, end - i).toUtf8().toStdString();
            i = end;
            continue;
        }
        switch (c) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
}

// One member line at the depth of an object inside the array; the keys come in the order
// a JSON object keeps them, sorted.
struct Member {
    std::string& out;
    bool first = true;
    void key(const char* name)
    {
        out += first ? "\n        \"" : ",\n        \"";
        first = false;
        out += name;
        out += "\": ";
    }
    void text(const char* name, const QString& value)
    {
        key(name);
        appendString(out, value);
    }
    void address(const char* name, uint32_t ip, bool known)
    {
        key(name);
        if (!known) {
            out += "null";
            return;
        }
        char text[17];
        size_t n = 0;
        text[n++] = '"';
        for (int shift = 24; shift >= 0; shift -= 8) {
            const unsigned part = (ip >> shift) & 0xFF;
            if (part >= 100)
                text[n++] = static_cast<char>('0' + part / 100);
            if (part >= 10)
                text[n++] = static_cast<char>('0' + part / 10 % 10);
            text[n++] = static_cast<char>('0' + part % 10);
            if (shift > 0)
                text[n++] = '.';
        }
        text[n++] = '"';
        out.append(text, n);
    }
    void number(const char* name, qint64 value)
    {
        key(name);
        out += std::to_string(value);
    }
    void flag(const char* name, bool value)
    {
        key(name);
        out += value ? "true" : "false";
    }
    void null(const char* name)
    {
        key(name);
        out += "null";
    }
};

} // namespace

void writeJsonList(const std::vector<ListedDevice>& devices,
                   const std::function<void(const QByteArray&)>& write)
{
    // A plain byte string: appending a character is inline, where a QByteArray checks its
    // sharing each time.
    std::string out;
    out.reserve(kPieceBytes + 4096);
    out += "[\n";
    for (size_t i = 0; i < devices.size(); ++i) {
        const ListedDevice& d = devices[i];
        out += "    {";
        Member m{out};
        m.text("clientId", d.clientId);
        m.text("deviceID", d.deviceID);
        m.text("deviceName", d.deviceName);
        m.text("deviceRole", d.roleText());
        m.text("deviceType", d.deviceType);
        m.number("dhcpMode", d.dhcpMode);
        m.flag("duplicateIp", d.duplicateIp);
        m.flag("duplicateName", d.duplicateName);
        m.address("gateway", d.gateway, d.gatewayKnown());
        m.number("index", d.index);
        m.address("ipAddress", d.ipAddress, d.ipKnown());
        if (d.protocol == Protocol::Dcp && d.ipKnown())
            m.flag("ipFromDhcp", d.ipFromDhcp);
        else
            m.null("ipFromDhcp");
        m.text("macAddress", d.macText());
        m.number("protocol", interfaceNumber(d.protocol));
        m.text("protocolText", protocolText(d.protocol));
        m.address("subnetMask", d.subnetMask, d.maskKnown());
        m.text("vendorID", d.vendorID);
        out += i + 1 < devices.size() ? "\n    },\n" : "\n    }\n";
        if (out.size() >= kPieceBytes) {
            write(QByteArray::fromRawData(out.data(), static_cast<qsizetype>(out.size())));
            out.clear(); // keeps its capacity for the next piece
        }
    }
    out += "]\n";
    write(QByteArray::fromRawData(out.data(), static_cast<qsizetype>(out.size())));
}

} // namespace dravon::cli
