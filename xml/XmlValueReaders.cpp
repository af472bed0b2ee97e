/*
 * Reads typed values out of a pugixml tree in two steps: SelectText turns node and path into a
 * string, then the public function converts it. The output is assigned only once both steps have
 * succeeded, and an earlier result is passed on unchanged.
 */
#include "xml/XmlValueReaders.h"

#include <charconv>
#include <string>
#include <string_view>

namespace dravon
{

namespace
{

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text of the selected node, as the XPath string value defines it.
HRESULT SelectText(const pugi::xpath_node& node, const QString& path, std::string* text)
{
    if (!node) {
        return E_POINTER;
    }
    pugi::xpath_node selected = node;
    if (!path.isEmpty()) {
        const QByteArray query = path.toUtf8();
        // pugixml reads the expression up to its first zero character.
        if (query.contains('\0')) {
            return E_INVALIDARG;
        }
        try {
            // The path is evaluated relative to the node; of several matches the first in document
            // order is taken. A syntax error throws, and so does an expression such as 1+1 that
            // yields no node set.
            selected = pugi::xpath_query(query.constData()).evaluate_node(node);
        } catch (const pugi::xpath_exception&) {
            return E_INVALIDARG;
        }
        if (!selected) {
            return S_FALSE;
        }
    }
    // An element's string value joins the text of its descendants too: 1 followed by a child
    // holding 2 reads as 12.
    if (selected.attribute()) {
        *text = selected.attribute().value();
    } else {
        *text = pugi::xpath_query(".").evaluate_string(selected);
    }
    return S_OK;
}

HRESULT ToUShort(std::string_view text, uint16_t* value)
{
    while (!text.empty() && IsXmlSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsXmlSpace(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Rejects empty text, a lone sign and a second sign as in +-5. With a digit in front,
    // from_chars can fail only by overflow.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return DISP_E_TYPEMISMATCH;
    }
    uint16_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc::result_out_of_range) {
        // A number, only too large: it must still be digits to the end.
        const auto* digitsEnd = text.data();
        // So 70000 is an overflow, but 70000x is a type mismatch.
        while (digitsEnd != text.data() + text.size() && *digitsEnd >= '0' && *digitsEnd <= '9') {
            ++digitsEnd;
        }
        return digitsEnd == text.data() + text.size() ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
    }
    if (end != text.data() + text.size()) {
        return DISP_E_TYPEMISMATCH;
    }
    // -5 is out of range, while -0 is accepted as 0.
    if (negative && number != 0) {
        return DISP_E_OVERFLOW;
    }
    *value = number;
    return S_OK;
}

} // namespace

HRESULT SelectUShortValue(const pugi::xpath_node& node, const QString& path, uint16_t* value)
{
    if (value == nullptr) {
        return E_POINTER;
    }
    std::string text;
    const HRESULT result = SelectText(node, path, &text);
    if (result != S_OK) {
        return result;
    }
    return ToUShort(text, value);
}

HRESULT SelectStringValue(const pugi::xpath_node& node, const QString& path, QString* text)
{
    if (text == nullptr) {
        return E_POINTER;
    }
    std::string value;
    const HRESULT result = SelectText(node, path, &value);
    // S_FALSE must stop here as well, though it is no failure code. A selected but empty node goes
    // on and gives an empty string.
    if (result != S_OK) {
        return result;
    }
    *text = QString::fromStdString(value);
    return S_OK;
}

} // namespace dravon
