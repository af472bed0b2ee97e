#include "ui/V2PropertyRows.h"

#include "ident/CEthVintrelV2Device.h"
#include "strings/Language.h"
#include "ui/grid/CBaseGridCtrl.h"
#include "xml/CXmlTextWriter.h"
#include "xml/XmlValueReaders.h"

namespace dravon
{

namespace
{

QString attributeText(const pugi::xml_node& node, const char* path)
{
    QString text;
    (void)SelectStringValue(pugi::xpath_node(node), QString::fromLatin1(path), &text);
    return text;
}

uint16_t attributeNumber(const pugi::xml_node& node, const char* path)
{
    uint16_t value = 0;
    if (SelectUShortValue(pugi::xpath_node(node), QString::fromLatin1(path), &value) != S_OK)
        return 0;
    return value;
}

const CTableEntry* tickedRow(const std::vector<const CTableEntry*>& rows, uint16_t id)
{
    for (const CTableEntry* row : rows)
        if (row && V2RowId(*row) == id && V2RowTicked(*row))
            return row;
    return nullptr;
}

} // namespace

QStringList V2FlagTexts()
{
    // In the language of the moment: the rows are filled and read back while one modal dialog
    // is open, in which the language does not change.
    static constexpr uint32_t kFlagTextIds[] = {1617, 1618, 1619, 1620};
    QStringList texts;
    for (const uint32_t id : kFlagTextIds)
        texts << LoadText(id);
    return texts;
}

int V2EditorKind(const QString& type, uint16_t flag)
{
    if (flag == 0)
        return EditorNone;
    if (type == QLatin1String("ipCtrl"))
        return EditorIpAddress;
    if (type == QLatin1String("editCtrl"))
        return EditorText;
    if (type == QLatin1String("listCtrl"))
        return EditorList;
    return EditorNone;
}

namespace
{

// The shown name of a known property (by its document ID), in the current language.
QString shownPropertyName(uint16_t documentId, const QString& documentName)
{
    static constexpr std::pair<uint16_t, uint32_t> kNames[] = {
        {256, 1621},  {512, 1622},  {768, 1623},  {1024, 1624}, {1280, 1625},
        {1536, 1626}, {1792, 1627}, {2048, 1628}, {2304, 1629}, {272, 1630}};
    for (const auto& [id, text] : kNames)
        if (id == documentId)
            return LoadText(text);
    return documentName;
}

} // namespace

void FillV2Row(const pugi::xml_node& property, CTableEntry& row)
{
    const uint16_t flag = attributeNumber(property, "@propertyFlag");
    const QString name = attributeText(property, "@propertyName");
    row.SetValue(V2ItemSet, false);
    row.SetValue(V2ItemDocumentName, name);
    row.SetValue(V2ItemName, shownPropertyName(attributeNumber(property, "@propertyID"), name));
    row.SetValue(V2ItemValue, attributeText(property, "@propertyValue"));
    row.SetValue(V2ItemOption, flag < V2FlagTexts().size() ? V2FlagTexts()[flag] : QString());
    row.SetValue(V2ItemAllowedFlags, QVariant::fromValue<ushort>(flag));
    row.SetValue(V2ItemEditor, V2EditorKind(attributeText(property, "@propertyType"), flag));
    row.SetValue(V2ItemChoices, attributeText(property, "@propertyValues"));
    row.SetValue(V2ItemId, attributeText(property, "@propertyID"));
    if (flag == 0)
        row.SetRowEnabled(false);
}

QString V2TrimLeading(const QString& text)
{
    qsizetype at = 0;
    while (at < text.size() && text[at].isSpace())
        ++at;
    return text.mid(at);
}

std::vector<GridChoice> V2ValueChoices(const CTableEntry& row)
{
    std::vector<GridChoice> choices;
    const QStringList parts = row.GetValue(V2ItemChoices).toString().split(QLatin1Char(';'));
    for (const QString& part : parts) {
        const QString choice = V2TrimLeading(part);
        if (!choice.isEmpty())
            choices.emplace_back(choice, static_cast<int>(choices.size()));
    }
    if (choices.empty())
        choices.emplace_back(row.GetValue(V2ItemValue).toString(), 0);
    return choices;
}

std::vector<GridChoice> V2OptionChoices(uint16_t allowedFlags)
{
    std::vector<GridChoice> choices;
    for (int flag : {1, 2, 3})
        if ((allowedFlags & flag) == flag)
            choices.emplace_back(V2FlagTexts()[flag], flag);
    return choices;
}

bool V2RowTicked(const CTableEntry& row)
{
    return row.GetValue(V2ItemSet).toBool();
}

uint16_t V2RowId(const CTableEntry& row)
{
    bool ok = false;
    const uint id = row.GetValue(V2ItemId).toString().toUInt(&ok);
    return ok && id <= 0xFFFF ? static_cast<uint16_t>(id) : 0;
}

HRESULT V2TickedRowsDocument(const std::vector<const CTableEntry*>& rows, QString* out)
{
    if (!out)
        return E_POINTER;
    out->clear();
    std::vector<const CTableEntry*> sent;
    for (const CTableEntry* row : rows)
        if (row && V2RowTicked(*row) && row->GetValue(V2ItemAllowedFlags).toUInt() != 0)
            sent.push_back(row);
    if (sent.empty())
        return S_OK;

    CXmlTextWriter writer;
    writer.SetLineBreaks(true);
    writer.WriteDeclaration();
    writer.NewLine(0);
    writer.StartElement(QStringLiteral("PropertyList"), true);
    writer.WriteAttribute(QStringLiteral("protocolID"), uint32_t{4});
    writer.CloseStartTag();
    for (const CTableEntry* row : sent) {
        const int kind = row->GetValue(V2ItemEditor).toInt();
        const QString type = kind == EditorList        ? QStringLiteral("listCtrl")
                             : kind == EditorIpAddress ? QStringLiteral("ipCtrl")
                                                       : QStringLiteral("editCtrl");
        const qsizetype flag = V2FlagTexts().indexOf(row->GetValue(V2ItemOption).toString());
        writer.NewLine(1);
        writer.StartElement(QStringLiteral("Property"), true);
        for (const auto& [name, value] :
             {std::pair{QStringLiteral("propertyID"), row->GetValue(V2ItemId).toString()},
              std::pair{QStringLiteral("propertyName"), row->GetValue(V2ItemDocumentName).toString()},
              std::pair{QStringLiteral("propertyType"), type},
              std::pair{QStringLiteral("propertyValue"), row->GetValue(V2ItemValue).toString()}}) {
            if (const HRESULT written = writer.WriteAttribute(name, value); written != S_OK)
                return written;
        }
        writer.WriteAttribute(QStringLiteral("propertyFlag"), static_cast<uint16_t>(flag < 0 ? 0 : flag));
        writer.EndEmptyElement();
    }
    writer.NewLine(0);
    writer.EndElement(QStringLiteral("PropertyList"));
    return writer.GetText(out, true);
}

namespace
{

// The row's value as an address into `value`; false (value untouched) for text that is none.
bool readAddress(const CTableEntry& row, uint32_t& value)
{
    const std::optional<uint32_t> address = parseIpv4(row.GetValue(V2ItemValue).toString());
    if (address)
        value = *address;
    return address.has_value();
}

} // namespace

V2AddressTexts V2TickedAddresses(const std::vector<const CTableEntry*>& rows)
{
    const auto valueOf = [&](uint16_t id) -> std::optional<QString> {
        const CTableEntry* row = tickedRow(rows, id);
        return row ? std::optional{row->GetValue(V2ItemValue).toString()} : std::nullopt;
    };
    return {valueOf(kV2IpAddressId), valueOf(kV2SubnetMaskId), valueOf(kV2GatewayId)};
}

QString V2TickedName(const std::vector<const CTableEntry*>& rows)
{
    const CTableEntry* row = tickedRow(rows, kV2DeviceNameId);
    return row ? row->GetValue(V2ItemValue).toString() : QString();
}

void V2TakeSentRows(const std::vector<const CTableEntry*>& rows, CEthVintrelV2Device& device)
{
    const std::pair<uint16_t, uint32_t*> addresses[] = {{kV2IpAddressId, &device.ipAddress},
                                                        {kV2SubnetMaskId, &device.subnetMask},
                                                        {kV2GatewayId, &device.gateway}};
    for (const auto& [id, field] : addresses)
        if (const CTableEntry* row = tickedRow(rows, id))
            (void)readAddress(*row, *field);
    if (const CTableEntry* row = tickedRow(rows, kV2DeviceNameId)) {
        const QString name = row->GetValue(V2ItemValue).toString();
        const QString old = device.deviceNameText;
        // The list's name column starts with the name ("name [SN=..., ID=...]"); a type taken
        // from the name follows it, one from the device description stays.
        if (device.deviceName.startsWith(old + QStringLiteral(" [")))
            device.deviceName = name + device.deviceName.mid(old.size());
        if (device.deviceType == old)
            device.deviceType = name;
        device.deviceNameText = name;
    }
}

} // namespace dravon
