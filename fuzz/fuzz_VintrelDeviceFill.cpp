// A V1 identify answer fills a device record that the list shows and the documents carry to
// other programs: any answer must give a record whose texts lose no byte to a replacement
// character, and whose row reads back from the DeviceList document as it stands in the list.
#include "control/DeviceListDocuments.h"
#include "control/descriptions/CHWDescriptions.h"
#include "core/DeviceListModel.h"
#include "ident/CEthVintrelDevice.h"

#include <QXmlStreamReader>

#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace dravon;

namespace
{

void require(bool condition)
{
    if (!condition)
        std::abort();
}

const CHWDescriptions& descriptions()
{
    static const CHWDescriptions* d = [] {
        auto* made = new CHWDescriptions;
        require(made->MergeDescription(
            "<HWDescription>"
            "<DeviceClass vintrelNumber=\"0x00001A2B\" displayName=\"Described &amp; Co\"/>"
            "<DeviceClass vintrelNumber=\"0x0000beef\" displayName=\"\"/>"
            "</HWDescription>"));
        return made;
    }();
    return *d;
}

// Replacement characters only where the bytes sent one.
void requireNoReplacement(const QString& text, std::string_view bytes)
{
    if (text.contains(QChar::ReplacementCharacter))
        require(bytes.find("\xEF\xBF\xBD") != std::string_view::npos);
}

bool xmlChar(char16_t u)
{
    return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
}

// What the document keeps of a device text: every character XML can carry as it was, each
// other one (a control character, a lone surrogate) as U+FFFD, nothing dropped.
bool keptInXml(const QString& read, const QString& text)
{
    if (read.size() != text.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (read[i] != text[i] || read[i + 1] != text[i + 1])
                return false;
            ++i;
            continue;
        }
        const bool carried = xmlChar(text[i].unicode()) && !text[i].isSurrogate();
        if (read[i] != (carried ? text[i] : QChar(QChar::ReplacementCharacter)))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto packet = decodeVintrelPacket(std::span<const uint8_t>(data, size));
    if (!packet)
        return 0;
    auto device = std::make_unique<CEthVintrelDevice>();
    device->fillFromAnswer(*packet, &descriptions());

    const bool named = packet->flags & VintrelFlagName;
    require(device->macAddress == ((packet->flags & VintrelFlagMac) ? packet->mac : MacAddress{}));
    require(device->protocol == Protocol::Vintrel);
    require(packet->name.size() <= kVintrelNameSize && packet->name.find('\0') == std::string::npos);
    requireNoReplacement(device->deviceType, named ? packet->name : std::string_view());
    requireNoReplacement(device->deviceName, named ? packet->name : std::string_view());
    require(device->deviceName.endsWith(QLatin1Char(']')));
    if (device->deviceClass == 0x1A2B)
        require(device->deviceType == QStringLiteral("Described & Co"));

    const QString mac = device->macText();
    const QString type = device->deviceType;
    const QString name = device->deviceName;
    DeviceListModel rows;
    rows.insertTop(std::move(device));
    require(rows.size() == 1);

    QString xml;
    require(BuildDeviceListDocument(rows, kDocumentFormatXml, 0, DocumentHeader{}, &xml) == S_OK);
    QXmlStreamReader reader(xml);
    int devices = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("Device"))
            continue;
        ++devices;
        const QXmlStreamAttributes a = reader.attributes();
        require(a.value(QLatin1String("macAddress")) == mac);
        require(keptInXml(a.value(QLatin1String("deviceType")).toString(), type));
        require(keptInXml(a.value(QLatin1String("deviceName")).toString(), name));
    }
    require(!reader.hasError() && devices == 1);

    QString csv;
    require(BuildDeviceListDocument(rows, kDocumentFormatCsv, 1, DocumentHeader{}, &csv) == S_OK);
    require(csv.contains(mac));
    return 0;
}
