#pragma once

#include <QStringList>

namespace dravon::cli
{

// Runs the command line (arguments without the program name); returns the exit code.
int run(const QStringList& arguments);

} // namespace dravon::cli
