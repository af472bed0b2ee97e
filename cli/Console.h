#pragma once

#include <QString>

namespace dravon::cli
{

// True while the texts are German (--lang de, or the locale).
bool isGerman();

// Results go to stdout, flushed at once so a pipe sees each line as it comes.
void out(const QString& text);
// Messages go to stderr, each a line of its own after the program's name.
void err(const QString& text);

} // namespace dravon::cli
