#pragma once

// The pieces every generated page is made of: a program's own help as it prints it, and that
// text in roff, so the pages and the completions read the same help the same way.
#include "cli/CommandTable.h"

#include <QString>
#include <QStringList>

namespace dravon::doc
{

using dravon::cli::Command;

// The English or the German text of a page.
QString t(bool german, const char* english, const char* germanText);
// What the program prints on stdout for these arguments; its messages stay on stderr.
QString printed(const QStringList& arguments);
// What 'dravon --lang en|de COMMAND --help' prints.
QString helpOf(const QString& command, bool german);

// One line of text for roff (see roff's definition for what is escaped).
QString roff(const QString& text);
QString bold(const QString& text);
// A help text as a man page body.
QString helpToRoff(const QString& help);
QString header(const QString& name, const QString& title);
QString section(const QString& name);
QString literal(const QString& lines);
// The text between two lines of a help text that start so; the rest when `until` is empty.
QString between(const QString& text, const QString& from, const QString& until);
// The text of a help that follows its usage lines.
QString afterUsage(const QString& help);
// A command's entries of the command table's help, each with the lines that go on from it.
QStringList helpEntries(const Command& command, bool german);

} // namespace dravon::doc
