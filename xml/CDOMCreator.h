#pragma once

#include "platform/ResultCodes.h"

#include <QString>
#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <optional>

namespace dravon
{

// Makes XML documents with one fixed set of parser settings and keeps the detail of the
// last load that failed.
//
// The documents are pugixml documents; XPath 1.0 selections run through pugixml. Whatever the
// settings, a document never pulls anything in from outside: a document type declaration is
// refused (so no external entity can be named), and unknown entity references stay text.
class CDOMCreator
{
public:
    struct Settings {
        // Kept for the record only: there is one parser here.
        bool previousParser = false;
        // No effect: documents with a type declaration are refused, so there is nothing to validate
        // against.
        bool validateOnParse = true;
        // Keeps text nodes that hold only white space.
        bool preserveWhiteSpace = false;
        // No effect: documents are loaded from memory or a local file in one go.
        int16_t forcedResync = -1;
        // While on, a document larger than sizeLimit blocks of 1024 characters is refused.
        bool sizeLimitOn = false;
        uint32_t sizeLimit = 0x3FFFFF;
    };

    // Why the last load failed; positions count characters of the text, line and column from 1.
    struct ParseError {
        HRESULT errorCode = S_OK;
        QString reason;
        int64_t filePos = 0;
        int64_t line = 0;
        int64_t linePos = 0;
    };

    // Elements may nest this deep at most.
    static constexpr int kMaxElementDepth = 256;

    CDOMCreator() = default;
    virtual ~CDOMCreator() = default;
    CDOMCreator(const CDOMCreator&) = delete;
    CDOMCreator& operator=(const CDOMCreator&) = delete;

    const Settings& GetSettings() const { return m_settings; }
    void SetSettings(const Settings& settings) { m_settings = settings; }

    // Parses the text into a new document owned by the caller. E_POINTER for a null argument,
    // E_INVALIDARG for empty text, E_NOTIMPL for selection namespaces (XPath here cannot bind
    // prefixes), E_FAIL for text that is not a well-formed document (detail in GetLastParseError).
    // On failure *document is empty.
    [[nodiscard]] HRESULT CreateFromText(const QString* text, const QString* namespaces,
                                         std::unique_ptr<pugi::xml_document>* document);

    // The same for a local file; its encoding comes from its byte order mark or declaration.
    [[nodiscard]] HRESULT CreateFromFile(const QString& path, const QString& namespaces,
                                         std::unique_ptr<pugi::xml_document>* document);
    // The same for the bytes a file holds.
    [[nodiscard]] HRESULT CreateFromBytes(const QByteArray& bytes, const QString& namespaces,
                                          std::unique_ptr<pugi::xml_document>* document);

    // Empty until a load fails; cleared when the next load starts.
    const std::optional<ParseError>& GetLastParseError() const { return m_lastParseError; }

private:
    HRESULT Parse(const void* data, size_t bytes, pugi::xml_encoding encoding, const QString& namespaces,
                  std::unique_ptr<pugi::xml_document>* document);
    HRESULT Fail(HRESULT result, const QString& reason, const void* data, size_t bytes, ptrdiff_t offset);
    bool ExceedsSizeLimit(uint64_t characters) const;

    Settings m_settings;
    std::optional<ParseError> m_lastParseError;
};

} // namespace dravon
