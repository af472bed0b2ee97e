#pragma once

#include "platform/ResultCodes.h"

#include <QString>

namespace dravon
{

// The process-wide trace of the last scan. Appends come from any thread; each line stays
// whole and in its thread's order.
void AppendTrace(const QString& line);
void ClearTrace();
QString traceText();

// The trace file path from the machine store's "Dravon" section, value "TracePath";
// empty when missing or longer than a path may be.
QString ReadTracePath();

// Writes the text and one more line feed as UTF-8, replacing the file.
// E_INVALIDARG for an empty path, E_FAIL when the file cannot be opened.
[[nodiscard]] HRESULT WriteTraceFile(const QString& path, const QString& text);

} // namespace dravon
