#include "cli/Console.h"

#include "strings/Language.h"

#include <cstdio>
#include <unistd.h>

namespace dravon::cli
{

namespace
{

ConsoleSinks g_sinks;

} // namespace

void out(const QString& text)
{
    outBytes(text.toUtf8());
}

void outBytes(const QByteArray& utf8)
{
    if (g_sinks.results) {
        g_sinks.results(utf8);
        return;
    }
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fflush(stdout);
}

void err(const QString& text)
{
    if (g_sinks.messages) {
        g_sinks.messages(text);
        return;
    }
    const QByteArray bytes = (QStringLiteral("dravon: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

void setConsoleSinks(ConsoleSinks sinks)
{
    g_sinks = std::move(sinks);
}

bool messagesToTerminal()
{
    return !g_sinks.messages && isatty(STDERR_FILENO) != 0;
}

} // namespace dravon::cli
