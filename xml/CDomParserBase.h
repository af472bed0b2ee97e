#pragma once

#include "xml/CDOMCreator.h"
#include "xml/CErrorPlugIn.h"

#include <QString>
#include <pugixml.hpp>

#include <memory>

namespace dravon
{

// Owns one loaded XML document and the creator that made it; failures of a load are kept in the
// error record.
class CDomParserBase : public CErrorPlugIn
{
public:
    CDomParserBase() = default;
    virtual ~CDomParserBase() = default;
    CDomParserBase(const CDomParserBase&) = delete;
    CDomParserBase& operator=(const CDomParserBase&) = delete;

    // Replaces the owned document by one parsed from the text. Empty text: E_INVALIDARG, the
    // document loaded before stays. Otherwise the old document is dropped first, so after a
    // failure there is none; the creator's last parse error tells why.
    [[nodiscard]] HRESULT LoadXmlDoc(const QString& text);

    bool HasDocument() const { return m_document != nullptr; }
    // Borrowed; valid until the next load or the destruction of this object.
    pugi::xml_document* GetDocument() const { return m_document.get(); }

    // The shared creator, made with the default settings on the first call.
    virtual std::shared_ptr<CDOMCreator> GetDOMCreator();
    // Selection namespaces for every document this object loads; none by default.
    virtual QString GetSelectionNamespaces() const;

private:
    std::unique_ptr<pugi::xml_document> m_document;
    std::shared_ptr<CDOMCreator> m_creator;
};

} // namespace dravon
