#pragma once

#include "cli/CliText.h"

#include <QByteArray>
#include <QString>

namespace dravon::cli
{

// Results go to stdout, flushed at once so a pipe sees each line as it comes.
void out(const QString& text);
void outBytes(const QByteArray& utf8);
// Messages go to stderr, each a line of its own after the program's name.
void err(const QString& text);

// True while the messages go to a terminal that a progress bar may be drawn on.
bool messagesToTerminal();

} // namespace dravon::cli
