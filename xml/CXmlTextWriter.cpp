/*
 * Appends markup piece by piece to one growing string, without tracking open elements or checking
 * nesting. The caller therefore keeps the order: StartElement with keepOpen, the attributes, then
 * CloseStartTag or EndEmptyElement, and after any content EndElement with the same name. The
 * attribute writers all end in WriteAttributeFrame; only text values go through
 * EscapeAttributeValue first, which has pugixml escape them on a small private document.
 */
#include "xml/CXmlTextWriter.h"

#include <sstream>
#include <string>

namespace dravon
{

namespace
{

bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool HoldsOnlyXmlChars(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A proper pair encodes U+10000 to U+10FFFF, all of it allowed, so both halves are skipped
        // together. A lone half falls through to IsXmlChar, whose ranges leave out D800 to DFFF.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!IsXmlChar(c.unicode())) {
            return false;
        }
    }
    return true;
}

} // namespace

CXmlTextWriter::CXmlTextWriter() = default;
CXmlTextWriter::~CXmlTextWriter() = default;

void CXmlTextWriter::WriteDeclaration()
{
    m_text += QStringLiteral("<?xml version=\"1.0\"?>");
}

void CXmlTextWriter::NewLine(unsigned level)
{
    if (!m_lineBreaks) {
        return;
    }
    m_text += QStringLiteral("\r\n");
    // Level 3 with the width of 2 gives six spaces.
    m_text += QString(static_cast<qsizetype>(level) * m_indentWidth, QLatin1Char(' '));
}

void CXmlTextWriter::StartElement(const QString& name, bool keepOpen)
{
    m_text += QLatin1Char('<');
    m_text += name;
    if (!keepOpen) {
        m_text += QLatin1Char('>');
    }
}

void CXmlTextWriter::CloseStartTag()
{
    m_text += QLatin1Char('>');
}

void CXmlTextWriter::EndEmptyElement()
{
    m_text += QStringLiteral("/>");
}

void CXmlTextWriter::EndElement(const QString& name)
{
    m_text += QStringLiteral("</");
    m_text += name;
    m_text += QLatin1Char('>');
}

HRESULT CXmlTextWriter::WriteAttribute(const QString& name, const QString& text)
{
    QString escaped;
    const HRESULT result = EscapeAttributeValue(text, &escaped);
    // On failure the attribute is still written, with an empty value, so the markup stays well
    // formed and only the result tells the caller that the text was lost.
    if (result != S_OK) {
        escaped.clear();
    }
    WriteAttributeFrame(name, escaped);
    return result;
}

void CXmlTextWriter::WriteAttribute(const QString& name, uint8_t value)
{
    WriteAttributeFrame(name, QString::number(value));
}

void CXmlTextWriter::WriteAttribute(const QString& name, uint16_t value)
{
    WriteAttributeFrame(name, QString::number(value));
}

void CXmlTextWriter::WriteAttribute(const QString& name, uint32_t value)
{
    WriteAttributeFrame(name, QString::number(value));
}

void CXmlTextWriter::WriteFlagAttribute(const QString& name, bool value)
{
    WriteAttributeFrame(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

HRESULT CXmlTextWriter::GetText(QString* out, bool clear)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = m_text;
    // Only the text goes; the line break setting and the escaping document stay for the next use.
    if (clear) {
        m_text.clear();
    }
    return S_OK;
}

void CXmlTextWriter::WriteAttributeFrame(const QString& name, const QString& escapedValue)
{
    m_text += QLatin1Char(' ');
    m_text += name;
    m_text += QStringLiteral("=\"");
    m_text += escapedValue;
    m_text += QLatin1Char('"');
}

HRESULT CXmlTextWriter::EscapeAttributeValue(const QString& value, QString* escaped)
{
    // A character that no XML 1.0 document can hold, not even as a reference, would make the
    // whole text unreadable.
    if (!HoldsOnlyXmlChars(value)) {
        return E_INVALIDARG;
    }
    // Built on first use and kept. The members are set only after each step has succeeded, so a
    // failure leaves m_escapingNode empty and the next call tries again.
    if (!m_escapingNode) {
        auto probe = std::make_unique<pugi::xml_document>();
        if (!probe->load_string("<?xml version='1.0'?><e a=''></e>")) {
            return E_FAIL;
        }
        const pugi::xpath_node node = probe->select_node("e/@a");
        if (!node.attribute()) {
            return E_FAIL;
        }
        // The two handles point into the document's memory, so m_probe must own it for as long as
        // they are used.
        m_probe = std::move(probe);
        m_escapingNode = node.attribute();
        m_escapingElement = node.parent();
    }
    const QByteArray utf8 = value.toUtf8();
    if (!m_escapingNode.set_value(utf8.constData(), static_cast<size_t>(utf8.size()))) {
        return E_OUTOFMEMORY;
    }
    // pugixml writes the element as <e a="..."/>; the value lies between the quotes. It escapes
    // &, <, >, " and writes tab, line feed and carriage return as character references, so they
    // survive the attribute value normalisation of the reader.
    std::ostringstream printed;
    m_escapingElement.print(printed, "", pugi::format_raw, pugi::encoding_utf8);
    const std::string xml = printed.str();
    const std::string::size_type open = xml.find('"');
    const std::string::size_type close = xml.rfind('"');
    // Quotes inside the value are printed escaped, so the first and last quote are the delimiters.
    // For the value x they stand at 5 and 7, and one character is taken from position 6.
    if (open == std::string::npos || close == open) {
        return E_FAIL;
    }
    *escaped = QString::fromUtf8(xml.data() + open + 1, static_cast<qsizetype>(close - open - 1));
    return S_OK;
}

} // namespace dravon
