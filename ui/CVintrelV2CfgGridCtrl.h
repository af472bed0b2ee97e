#pragma once

#include "ui/grid/CBaseXmlSortGridCtrl.h"

namespace dravon
{

// The property grid of a V2 device: one row per Property of its property document, with the
// columns Set, Property Name, Property Value and Options.
class CVintrelV2CfgGridCtrl : public CBaseXmlSortGridCtrl
{
    Q_OBJECT
public:
    explicit CVintrelV2CfgGridCtrl(QWidget* parent = nullptr);

    // Texts 1122 to 1125 in the current language.
    void SetColumnHeadings();
    // The PropertyList document of the ticked rows; empty text when none is to be sent.
    [[nodiscard]] HRESULT GetTickedDocument(QString* out) const;
    // The row of a propertyID, -1 when there is none.
    int FindRow(uint16_t propertyId) const;
    bool AnyRowTicked() const;
    std::vector<const CTableEntry*> Rows() const;

    int CellEditorKind(int row, int column) const override;
    // The value column also fits the IP address editor.
    int ContentWidth(int column) const override;
    std::vector<GridChoice> CellChoices(int row, int column) const override;

signals:
    // A row was ticked or unticked; anyTicked tells whether at least one row is ticked now.
    void tickedRowsChanged(bool anyTicked);

protected:
    pugi::xml_node SelectRowSource(pugi::xml_document& document) override;
    void FillRow(const pugi::xml_node& node, CTableEntry& entry) override;
    bool OnCellEdited(CTableEntry& entry, int column, const QVariant& value) override;
};

} // namespace dravon
