#pragma once

#include <QStringList>

#include <cstdint>

namespace dravon
{

// The program's command line: the option I ("/I1031", "-i1031") chooses the language by its
// LCID; "/I" alone takes the user's default. Other options and plain parameters are ignored.
class CKelmarCommandlineInfo
{
public:
    explicit CKelmarCommandlineInfo(uint32_t userDefaultLcid) : m_userDefaultLcid(userDefaultLcid) {}

    // args without the program itself; a later option I wins over an earlier one.
    void ParseCommandLine(const QStringList& args);
    void ParseParam(const QString& param);

    bool languageGiven() const { return m_languageGiven; }
    uint32_t language() const { return m_language; }

private:
    uint32_t m_userDefaultLcid;
    bool m_languageGiven = false;
    uint32_t m_language = 0;
};

// A number read the way atoi reads one: leading blanks, a sign, the digits up to the first
// other character; 0 without digits. Out-of-range values saturate instead of wrapping, so no
// long digit string can turn into 1031.
int32_t LeadingInteger(const QString& text);

} // namespace dravon
