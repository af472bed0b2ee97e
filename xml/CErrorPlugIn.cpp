/*
 * Stores the parts of an error in members, each call overwriting what the one before left there.
 */
#include "xml/CErrorPlugIn.h"

namespace dravon
{

void CErrorPlugIn::SetError(const QString& description, const QString& source, HRESULT result,
                            const QString& sourceFile, int32_t line)
{
    m_description = description;
    m_source = source;
    m_result = result;
    m_sourceFile = sourceFile;
    m_line = line;
}

} // namespace dravon
