#include "ui/CVintrelV2CfgGridCtrl.h"

#include "strings/Language.h"
#include "strings/TextIds.h"
#include "ui/IpAddressEdit.h"
#include "ui/V2PropertyRows.h"

#include <QHeaderView>

namespace dravon
{

namespace
{

// A constant rather than the real line, so the recorded error stays the same when code in this
// file moves.
constexpr int32_t kLineNoPropertyList = 447;

// Loaded anew at each call, so SetColumnHeadings picks up a changed language. The order is that of
// the columns in the constructor.
QStringList headings()
{
    return {LoadText(TextId::ColumnSet), LoadText(TextId::ColumnPropertyName),
            LoadText(TextId::ColumnPropertyValue), LoadText(TextId::ColumnOptions)};
}

} // namespace

CVintrelV2CfgGridCtrl::CVintrelV2CfgGridCtrl(QWidget* parent) : CBaseXmlSortGridCtrl(parent)
{
    const QStringList texts = headings();
    // The four width shares add up to 1: 0.08 + 0.31 + 0.31 + 0.30.
    InsertReadOnlyColumn(V2ItemSet, texts, 0.08, Qt::AlignCenter);
    InsertReadOnlyColumn(V2ItemName, texts, 0.31);
    InsertTextColumn(V2ItemValue, texts, 0.31);
    InsertListColumn(V2ItemOption, texts, 0.30);
    // Room for the IP address editor in a row.
    verticalHeader()->setDefaultSectionSize(
        std::max(verticalHeader()->defaultSectionSize(), fontMetrics().height() + 14));
}

void CVintrelV2CfgGridCtrl::SetColumnHeadings()
{
    SetHeaderTexts(headings());
}

pugi::xml_node CVintrelV2CfgGridCtrl::SelectRowSource(pugi::xml_document& document)
{
    // A missing child gives pugixml's empty node, which tests false. It is still returned after
    // the error is recorded, so the caller gets a node without children.
    const pugi::xml_node list = document.child("PropertyList");
    if (!list)
        SetError(QStringLiteral("Internal Error: Failed to select the node [PropertyList]!"),
                 QStringLiteral("VintrelV2CfgGridCtrl"), E_FAIL, QStringLiteral("VintrelV2CfgGridCtrl.cpp"),
                 kLineNoPropertyList);
    return list;
}

void CVintrelV2CfgGridCtrl::FillRow(const pugi::xml_node& node, CTableEntry& entry)
{
    FillV2Row(node, entry);
}

int CVintrelV2CfgGridCtrl::CellEditorKind(int row, int column) const
{
    const CTableEntry* entry = Row(row);
    // The property, not the column, decides the editor here, so two rows can have different
    // editors in the same column.
    if (entry && column == V2ItemValue)
        return entry->GetValue(V2ItemEditor).toInt();
    return CBaseXmlSortGridCtrl::CellEditorKind(row, column);
}

int CVintrelV2CfgGridCtrl::ContentWidth(int column) const
{
    int width = CBaseXmlSortGridCtrl::ContentWidth(column);
    if (column == V2ItemValue) {
        for (int row = 0; row < RowCount(); ++row) {
            // One IP address row is enough: the probe's width depends on the font, not on the row,
            // so the loop stops at the first.
            if (CellEditorKind(row, column) == EditorIpAddress) {
                IpAddressEdit probe;
                probe.setFont(font());
                width = std::max(width, probe.sizeHint().width() + 2);
                break;
            }
        }
    }
    return width;
}

std::vector<GridChoice> CVintrelV2CfgGridCtrl::CellChoices(int row, int column) const
{
    const CTableEntry* entry = Row(row);
    if (!entry)
        return {};
    if (column == V2ItemValue)
        return V2ValueChoices(*entry);
    // The flags the device allows for this property limit the options offered.
    if (column == V2ItemOption)
        return V2OptionChoices(static_cast<uint16_t>(entry->GetValue(V2ItemAllowedFlags).toUInt()));
    return CBaseXmlSortGridCtrl::CellChoices(row, column);
}

bool CVintrelV2CfgGridCtrl::OnCellEdited(CTableEntry& entry, int column, const QVariant& value)
{
    if (column == V2ItemSet) {
        entry.SetValue(V2ItemSet, value.toBool());
        emit tickedRowsChanged(AnyRowTicked());
        return true;
    }
    if (column == V2ItemValue || column == V2ItemOption) {
        const QString text = V2TrimLeading(value.toString());
        const bool changed = text != entry.GetValue(column).toString();
        entry.SetValue(column, text);
        // A value the user changes is one to send: its row is ticked, as a click on Set would.
        if (changed && !V2RowTicked(entry)) {
            entry.SetValue(V2ItemSet, true);
            emit tickedRowsChanged(true);
        }
        return true;
    }
    return false;
}

HRESULT CVintrelV2CfgGridCtrl::GetTickedDocument(QString* out) const
{
    return V2TickedRowsDocument(Rows(), out);
}

int CVintrelV2CfgGridCtrl::FindRow(uint16_t propertyId) const
{
    // With a repeated ID the first row in the present order wins.
    for (int row = 0; row < RowCount(); ++row)
        if (V2RowId(*Row(row)) == propertyId)
            return row;
    return -1;
}

bool CVintrelV2CfgGridCtrl::AnyRowTicked() const
{
    for (int row = 0; row < RowCount(); ++row)
        if (V2RowTicked(*Row(row)))
            return true;
    return false;
}

std::vector<const CTableEntry*> CVintrelV2CfgGridCtrl::Rows() const
{
    // Borrowed pointers in the present row order; the vector does not follow later changes of the
    // grid.
    std::vector<const CTableEntry*> rows;
    for (int row = 0; row < RowCount(); ++row)
        rows.push_back(Row(row));
    return rows;
}

} // namespace dravon
