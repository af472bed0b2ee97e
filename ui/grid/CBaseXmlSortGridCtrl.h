#pragma once

#include "ui/grid/CSortGridCtrl.h"
#include "xml/CDomParserBase.h"

namespace dravon
{

// A sortable grid bound to an XML document: its rows are the child elements of the element that
// the derived grid selects from the loaded document.
class CBaseXmlSortGridCtrl : public CSortGridCtrl, public CDomParserBase
{
    Q_OBJECT
public:
    explicit CBaseXmlSortGridCtrl(QWidget* parent = nullptr);
    ~CBaseXmlSortGridCtrl() override;

    // Empty text does nothing. Otherwise the text replaces the document; on success the derived
    // grid selects the new row source, on failure the row source stays and the error record
    // tells why. The rows are built by the next Reload.
    [[nodiscard]] HRESULT LoadFromXmlText(const QString& text);

protected:
    // The element whose children are the rows; a null node (with the error recorded) when the
    // document has none.
    virtual pugi::xml_node SelectRowSource(pugi::xml_document& document) = 0;
    // Reads a row's values from its node.
    virtual void FillRow(const pugi::xml_node& node, CTableEntry& entry) = 0;

    int SourceRowCount(const pugi::xml_node& source) const override;
    pugi::xml_node SourceRowNode(const pugi::xml_node& source, int position) const override;
    void FillRowFromSource(const pugi::xml_node& node, CTableEntry& entry) override;
};

} // namespace dravon
