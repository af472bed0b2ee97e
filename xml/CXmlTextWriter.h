#pragma once

#include "platform/ResultCodes.h"

#include <QString>
#include <pugixml.hpp>

#include <cstdint>
#include <memory>

namespace dravon
{

// Builds XML text in memory. Names are written as given; attribute text values are escaped.
class CXmlTextWriter
{
public:
    CXmlTextWriter();
    ~CXmlTextWriter();
    CXmlTextWriter(const CXmlTextWriter&) = delete;
    CXmlTextWriter& operator=(const CXmlTextWriter&) = delete;

    void SetLineBreaks(bool on) { m_lineBreaks = on; }

    // <?xml version="1.0"?>
    void WriteDeclaration();
    // With line breaks on: CR LF and `level` times the indent width in spaces; else nothing.
    void NewLine(unsigned level);
    // "<name", and ">" unless the tag stays open for attributes.
    void StartElement(const QString& name, bool keepOpen);
    void CloseStartTag();
    void EndEmptyElement();
    void EndElement(const QString& name);

    // ` name="value"` with the value escaped for a double-quoted attribute. Text that XML cannot
    // carry at all (control characters other than tab, line feed and carriage return, U+FFFE,
    // U+FFFF, unpaired surrogates) gives E_INVALIDARG and is written as an empty value.
    [[nodiscard]] HRESULT WriteAttribute(const QString& name, const QString& text);
    void WriteAttribute(const QString& name, uint8_t value);
    void WriteAttribute(const QString& name, uint16_t value);
    void WriteAttribute(const QString& name, uint32_t value);
    // "1" for true, "0" for false.
    void WriteFlagAttribute(const QString& name, bool value);

    // Copies the text written so far into *out (E_POINTER when null) and empties the writer when
    // `clear` is true.
    [[nodiscard]] HRESULT GetText(QString* out, bool clear);

private:
    HRESULT EscapeAttributeValue(const QString& value, QString* escaped);
    void WriteAttributeFrame(const QString& name, const QString& escapedValue);

    QString m_text;
    uint8_t m_indentWidth = 2;
    bool m_lineBreaks = false;
    // An attribute of a private document, printed by pugixml to escape a value.
    std::unique_ptr<pugi::xml_document> m_probe;
    pugi::xml_attribute m_escapingNode;
    pugi::xml_node m_escapingElement;
};

} // namespace dravon
