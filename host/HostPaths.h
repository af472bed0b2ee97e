#pragma once

#include <QString>

namespace dravon
{

// The program's data folder (manifest, help pages), found from the program file's own folder
// the way it is installed: <prefix>/bin/KelmarApp reads <prefix>/share/dravon. The build tree
// keeps the same layout. Empty for an empty program path.
QString ProgramDataDir(const QString& programFile);

// The settings file name of a program file: its name without extension.
QString ProfileName(const QString& programFile);

} // namespace dravon
