#pragma once

#include "platform/ResultCodes.h"

#include <QString>
#include <pugixml.hpp>

#include <cstdint>

namespace dravon
{

// Read the value of the node that the XPath 1.0 expression `path` selects below `node` (the node
// itself when `path` is empty); an attribute's value or the text an element holds.
//   E_POINTER      `node` is empty or `value` is null
//   E_INVALIDARG   `path` is no XPath expression that selects nodes
//   S_FALSE        `path` selects nothing
// In every case but S_OK the output keeps what it held.

// The value is decimal text with optional white space around it and an optional plus sign;
// DISP_E_TYPEMISMATCH for other text, DISP_E_OVERFLOW above 65535 or below 0.
[[nodiscard]] HRESULT SelectUShortValue(const pugi::xpath_node& node, const QString& path, uint16_t* value);
[[nodiscard]] HRESULT SelectStringValue(const pugi::xpath_node& node, const QString& path, QString* text);

} // namespace dravon
