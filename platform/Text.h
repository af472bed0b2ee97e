#pragma once

#include <QString>
#include <string>
#include <string_view>

// 8-bit text is UTF-8 everywhere; wide text is QString.
namespace dravon
{

inline std::string toNarrow(const QString& text)
{
    return text.toStdString();
}
inline QString toWide(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace dravon
