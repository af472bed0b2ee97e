#pragma once

#include "cli/CliText.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace dravon::cli
{

// Results go to stdout, flushed at once so a pipe sees each line as it comes.
void out(const QString& text);
void outBytes(const QByteArray& utf8);
// Messages go to stderr, each a line of its own after the program's name.
void err(const QString& text);

// A program that runs the commands in its own process (the Python module) takes their results
// and messages itself; empty functions give them back to stdout and stderr. A message arrives
// without the program's name and line end.
struct ConsoleSinks {
    std::function<void(const QByteArray& utf8)> results;
    std::function<void(const QString& message)> messages;
};
void setConsoleSinks(ConsoleSinks sinks);
// True while the messages go to a terminal that a progress bar may be drawn on.
bool messagesToTerminal();

} // namespace dravon::cli
