#include "cli/Console.h"

#include "strings/Language.h"

#include <cstdio>
#include <unistd.h>

namespace dravon::cli
{

void out(const QString& text)
{
    outBytes(text.toUtf8());
}

void outBytes(const QByteArray& utf8)
{
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fflush(stdout);
}

void err(const QString& text)
{
    const QByteArray bytes = (QStringLiteral("dravon: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

bool messagesToTerminal()
{
    return isatty(STDERR_FILENO) != 0;
}

} // namespace dravon::cli
