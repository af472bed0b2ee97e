#include "host/CKelmarCommandlineInfo.h"

#include <limits>

namespace dravon
{

int32_t LeadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(limit, value * 10 + (text[i].unicode() - u'0'));
    if (negative)
        return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min(value, limit - 1));
}

void CKelmarCommandlineInfo::ParseCommandLine(const QStringList& args)
{
    for (const QString& arg : args)
        ParseParam(arg);
}

void CKelmarCommandlineInfo::ParseParam(const QString& param)
{
    if (param.size() < 2 || (param[0] != u'/' && param[0] != u'-'))
        return;
    if (param[1] != u'I' && param[1] != u'i')
        return;
    m_languageGiven = true;
    const QString rest = param.mid(2);
    m_language = rest.isEmpty() ? m_userDefaultLcid : static_cast<uint32_t>(LeadingInteger(rest));
}

} // namespace dravon
