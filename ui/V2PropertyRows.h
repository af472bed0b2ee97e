#pragma once

#include "core/V2ApplyRules.h"
#include "ident/VintrelV2Packet.h"
#include "platform/ResultCodes.h"
#include "ui/grid/CTableEntry.h"

#include <QString>
#include <QStringList>
#include <pugixml.hpp>

#include <cstdint>
#include <vector>

// The rows of the V2 property grid without their widgets: what a row holds, how it is read from a
// Property element, which choices its cells offer, the document of the ticked rows and the checks
// before it is sent.
namespace dravon
{

// The eight items of a row; the first four are the grid's columns.
enum V2RowItem : int {
    V2ItemSet = 0,          // ticked (bool)
    V2ItemName = 1,         // propertyName
    V2ItemValue = 2,        // propertyValue, as edited
    V2ItemOption = 3,       // text of the chosen flag
    V2ItemAllowedFlags = 4, // propertyFlag as the device gave it (16-bit)
    V2ItemEditor = 5,       // GridEditorKind of the value cell
    V2ItemChoices = 6,      // propertyValues
    V2ItemId = 7,           // propertyID as text
    V2ItemDocumentName = 8, // propertyName as the device's document gave it (sent back as is)
    V2ItemCount = 9,
};

constexpr uint16_t kV2SubnetMaskId = v2DocumentId(V2PropSubnetMask);
constexpr uint16_t kV2IpAddressId = v2DocumentId(V2PropIpAddress);
constexpr uint16_t kV2GatewayId = v2DocumentId(V2PropGateway);
constexpr uint16_t kV2DeviceNameId = v2DocumentId(V2PropDeviceName);

class CEthVintrelV2Device;

// "Read only", "Temporary", "After restart only", "Permanent with immediate effect" in the
// current language; index = flag.
QStringList V2FlagTexts();

// 4 for "ipCtrl", 1 for "editCtrl", 3 for "listCtrl", 0 for any other type and for flag 0.
int V2EditorKind(const QString& type, uint16_t flag);

// Fills the row's items from a Property element; a read-only row (flag 0) is disabled. A known
// property's name is shown in the current language.
void FillV2Row(const pugi::xml_node& property, CTableEntry& row);

// The value list: propertyValues split at ';' with leading white space removed; the current value
// alone when that gives no choice.
std::vector<GridChoice> V2ValueChoices(const CTableEntry& row);
// The ways of applying that the allowed flags offer, each with its flag number.
std::vector<GridChoice> V2OptionChoices(uint16_t allowedFlags);

QString V2TrimLeading(const QString& text);
bool V2RowTicked(const CTableEntry& row);
uint16_t V2RowId(const CTableEntry& row);

// The PropertyList document of the ticked rows, in row order. Read-only rows are never part of
// it. Empty text when no row is to be sent; a text that XML cannot carry is the writer's error.
[[nodiscard]] HRESULT V2TickedRowsDocument(const std::vector<const CTableEntry*>& rows, QString* out);

// The values of the ticked IP address, subnet mask and gateway rows, for checkV2Apply.
V2AddressTexts V2TickedAddresses(const std::vector<const CTableEntry*>& rows);

// The name the ticked name row would send; empty when that row is not ticked.
QString V2TickedName(const std::vector<const CTableEntry*>& rows);

// After the device took the ticked rows: its address, mask, gateway and name as sent, so the
// list and the grid show what the device now holds without a rescan.
void V2TakeSentRows(const std::vector<const CTableEntry*>& rows, CEthVintrelV2Device& device);

} // namespace dravon
