/*
 * Writes results to stdout and messages to stderr as UTF-8, and tells which language is current.
 */
#include "cli/Console.h"

#include "strings/Language.h"

#include <cstdio>

namespace dravon::cli
{

bool isGerman()
{
    // The low 16 bits of a locale identifier hold the language; higher bits are ignored.
    return (currentLanguage() & 0xFFFF) == LCID_GERMAN;
}

void out(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void err(const QString& text)
{
    const QByteArray bytes = (QStringLiteral("dravon: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

} // namespace dravon::cli
