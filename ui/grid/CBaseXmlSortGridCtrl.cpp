#include "ui/grid/CBaseXmlSortGridCtrl.h"

namespace dravon
{

CBaseXmlSortGridCtrl::CBaseXmlSortGridCtrl(QWidget* parent) : CSortGridCtrl(parent) {}

CBaseXmlSortGridCtrl::~CBaseXmlSortGridCtrl() = default;

HRESULT CBaseXmlSortGridCtrl::LoadFromXmlText(const QString& text)
{
    if (text.isEmpty())
        return S_OK;
    // A load drops the document before it parses, and the row source lives in that document.
    // Text that does not parse is found first, so that it leaves the document and the row
    // source as they were; the record says what the load would have said.
    const std::shared_ptr<CDOMCreator> creator = GetDOMCreator();
    if (!creator)
        return E_FAIL;
    std::unique_ptr<pugi::xml_document> probe;
    const QString namespaces = GetSelectionNamespaces();
    if (const HRESULT parsed = creator->CreateFromText(&text, &namespaces, &probe); parsed != S_OK) {
        SetError(QStringLiteral("CreateXmlDoc() failed!"), QString(), parsed,
                 QStringLiteral("_Shared\\XMLTreeGrid\\DomParserBase"), 68);
        return parsed;
    }
    SetRowSource({});
    const HRESULT result = LoadXmlDoc(text);
    if (result != S_OK)
        return result;
    SetRowSource(SelectRowSource(*GetDocument()));
    return S_OK;
}

int CBaseXmlSortGridCtrl::SourceRowCount(const pugi::xml_node& source) const
{
    int count = 0;
    for (pugi::xml_node child = source.first_child(); child; child = child.next_sibling())
        ++count;
    return count;
}

pugi::xml_node CBaseXmlSortGridCtrl::SourceRowNode(const pugi::xml_node& source, int position) const
{
    int at = 1;
    for (pugi::xml_node child = source.first_child(); child; child = child.next_sibling(), ++at)
        if (at == position)
            return child;
    return {};
}

void CBaseXmlSortGridCtrl::FillRowFromSource(const pugi::xml_node& node, CTableEntry& entry)
{
    FillRow(node, entry);
}

} // namespace dravon
