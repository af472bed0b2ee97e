#pragma once

#include <QStringList>

namespace dravon::cli
{

// The language the environment asks for (LC_ALL, LC_MESSAGES, LANG), as the command line
// takes it without --lang.
bool languageFromEnvironmentIsGerman();

// Runs the command line (arguments without the program name); returns the exit code.
int run(const QStringList& arguments);

} // namespace dravon::cli
