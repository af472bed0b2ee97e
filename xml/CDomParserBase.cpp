/*
 * Loads XML text into the document the object owns, through a CDOMCreator that is made on first
 * use and kept. Empty text and a failed creation are written to the error record; the parse detail
 * stays with the creator.
 */
#include "xml/CDomParserBase.h"

namespace dravon
{

namespace
{
// Where the record says a load failed; kept stable so that readers of the record can tell the
// two failures apart.
const QString kSourceFile = QStringLiteral("_Shared\\XMLTreeGrid\\DomParserBase");
constexpr int32_t kLineEmptyText = 89;
constexpr int32_t kLineCreateFailed = 68;
} // namespace

HRESULT CDomParserBase::LoadXmlDoc(const QString& text)
{
    if (text.isEmpty()) {
        SetError(QStringLiteral("LoadXmlDoc: DTM XML document is an empty string!"), QString(), E_INVALIDARG,
                 kSourceFile, kLineEmptyText);
        return E_INVALIDARG;
    }
    const std::shared_ptr<CDOMCreator> creator = GetDOMCreator();
    // GetDOMCreator is virtual, so an override may return null.
    if (!creator) {
        return E_FAIL;
    }
    m_document.reset();
    const QString namespaces = GetSelectionNamespaces();
    const HRESULT result = creator->CreateFromText(&text, &namespaces, &m_document);
    if (result != S_OK) {
        m_document.reset();
        SetError(QStringLiteral("CreateXmlDoc() failed!"), QString(), result, kSourceFile, kLineCreateFailed);
        return result;
    }
    return S_OK;
}

std::shared_ptr<CDOMCreator> CDomParserBase::GetDOMCreator()
{
    // Made once, so that settings put on the creator hold for later loads too.
    if (!m_creator) {
        m_creator = std::make_shared<CDOMCreator>();
    }
    return m_creator;
}

QString CDomParserBase::GetSelectionNamespaces() const
{
    return QString();
}

} // namespace dravon
