#pragma once

#include "platform/ResultCodes.h"

#include <QString>

#include <cstdint>

namespace dravon
{

// The record of the last error of an object: what went wrong, where and with which result.
class CErrorPlugIn
{
public:
    // Replaces the whole record.
    void SetError(const QString& description, const QString& source, HRESULT result,
                  const QString& sourceFile, int32_t line);

    const QString& GetDescription() const { return m_description; }
    const QString& GetSource() const { return m_source; }
    const QString& GetSourceFile() const { return m_sourceFile; }
    int32_t GetLine() const { return m_line; }
    HRESULT GetResult() const { return m_result; }

private:
    QString m_description;
    QString m_source;
    QString m_sourceFile;
    int32_t m_line = 0;
    HRESULT m_result = S_OK;
};

} // namespace dravon
