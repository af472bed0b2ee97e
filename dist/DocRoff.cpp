// The roff and help-text pieces of the generated pages, apart from the pages themselves: the
// completions read the same help through them.
#include "dist/DocRoff.h"

#include "cli/Commands.h"

#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <unistd.h>

namespace dravon::doc
{

QString t(bool german, const char* english, const char* germanText)
{
    return QString::fromUtf8(german ? germanText : english);
}

QString printed(const QStringList& arguments)
{
    std::fflush(stdout);
    FILE* file = std::tmpfile();
    const int saved = dup(STDOUT_FILENO);
    if (!file || saved < 0 || dup2(fileno(file), STDOUT_FILENO) < 0) {
        std::perror("dravon-doc");
        std::exit(1);
    }
    (void)dravon::cli::run(arguments);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    QFile read;
    (void)read.open(file, QIODevice::ReadOnly);
    read.seek(0);
    const QString text = QString::fromUtf8(read.readAll());
    std::fclose(file);
    return text;
}

QString helpOf(const QString& command, bool german)
{
    return printed({QStringLiteral("--lang"), german ? QStringLiteral("de") : QStringLiteral("en"), command,
                    QStringLiteral("--help")});
}

// ---- roff -------------------------------------------------------------------------------

// One line of text for roff: no request, no escape of its own, a hyphen that stays a hyphen
// when copied, every character beyond ASCII by its code so the page reads the same in any
// locale.
QString roff(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\e");
        else if (c == QLatin1Char('-'))
            out += QStringLiteral("\\-");
        else if (c.unicode() > 0x7e)
            out += QStringLiteral("\\[u%1]").arg(
                QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            out += c;
    }
    if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
        out.prepend(QStringLiteral("\\&"));
    return out;
}

QString bold(const QString& text)
{
    return QStringLiteral("\\fB") + roff(text) + QStringLiteral("\\fR");
}

namespace
{

qsizetype indentOf(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] == QLatin1Char(' '))
        ++i;
    return i;
}

} // namespace

// A help text as a man page body: paragraphs are filled, "term   text" lines (options,
// values, verbs) become tagged paragraphs with their indented continuation, lines ending in a
// colon headings, other indented lines stay as they are (synopses, file formats).
QString helpToRoff(const QString& help)
{
    static const QRegularExpression term(QStringLiteral(
        "^( *)(-\\S.*?|[^ -]\\S*)  +(\\S.*)$")); // "-p, --protocols <LIST>   text", "apply   text"
    QString out;
    enum class Mode { None, Fill, Tagged, Literal } mode = Mode::None;
    qsizetype tagIndent = 0;
    const auto leave = [&] {
        if (mode == Mode::Literal)
            out += QStringLiteral(".fi\n.RE\n");
        mode = Mode::None;
    };
    for (const QString& raw : help.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed().isEmpty() ? QString() : raw;
        const qsizetype indent = indentOf(line);
        if (line.isEmpty()) {
            leave();
            continue;
        }
        const auto m = term.match(line);
        if (mode == Mode::Tagged && indent > tagIndent &&
            !(m.hasMatch() && m.captured(2).startsWith('-') && indent == tagIndent)) {
            out += roff(line.trimmed()) + QLatin1Char('\n');
            continue;
        }
        if (indent == 0 && line.endsWith(QLatin1Char(':')) && line.size() < 40) {
            leave();
            out += QStringLiteral(".PP\n") + bold(line) + QLatin1Char('\n');
            mode = Mode::None;
            continue;
        }
        if (m.hasMatch() && mode != Mode::Literal &&
            (mode != Mode::Fill || (indent >= 2 && m.captured(2).startsWith(QLatin1Char('-'))))) {
            leave();
            out += QStringLiteral(".TP\n") + bold(m.captured(2)) + QLatin1Char('\n') + roff(m.captured(3)) +
                   QLatin1Char('\n');
            mode = Mode::Tagged;
            tagIndent = indent;
            continue;
        }
        if (indent >= 2 && mode != Mode::Fill) {
            if (mode != Mode::Literal) {
                leave();
                out += QStringLiteral(".RS 2\n.nf\n");
                mode = Mode::Literal;
            }
            out += roff(line.mid(2)) + QLatin1Char('\n');
            continue;
        }
        if (mode != Mode::Fill) {
            leave();
            out += QStringLiteral(".PP\n");
            mode = Mode::Fill;
        }
        // An indented line inside a paragraph starts a line of its own (a list of fields,
        // the rest of a list of codes).
        if (indent >= 2)
            out += QStringLiteral(".br\n");
        out += roff(line.trimmed()) + QLatin1Char('\n');
    }
    leave();
    return out;
}

QString header(const QString& name, const QString& title)
{
    return QStringLiteral(".\\\" Generated by dravon-doc from the programs' own help; edit that, not this.\n"
                          ".TH %1 1 \"\" \"Dravon %2\" \"%3\"\n")
        .arg(roff(name.toUpper()), QStringLiteral(DRAVON_VERSION_TEXT), title);
}

QString section(const QString& name)
{
    return QStringLiteral(".SH ") + roff(name) + QLatin1Char('\n');
}

QString literal(const QString& lines)
{
    QString out = QStringLiteral(".PP\n.RS 2\n.nf\n");
    for (const QString& line : lines.split(QLatin1Char('\n')))
        out += roff(line) + QLatin1Char('\n');
    return out + QStringLiteral(".fi\n.RE\n");
}

QString between(const QString& text, const QString& from, const QString& until)
{
    const qsizetype start = text.indexOf(from);
    if (start < 0)
        return {};
    const qsizetype end = until.isEmpty() ? -1 : text.indexOf(until, start + from.size());
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

QString afterUsage(const QString& help)
{
    const qsizetype blank = help.indexOf(QStringLiteral("\n\n"));
    return blank < 0 ? QString() : help.mid(blank + 2);
}

QStringList helpEntries(const Command& command, bool german)
{
    // An entry's text may go on over more lines (set-ip's does): those belong to it, and a
    // shell's description of the command is all of it.
    QStringList entries;
    for (const QString& line :
         QString::fromUtf16(german ? command.helpGerman : command.help).split(QLatin1Char('\n'))) {
        if (!entries.isEmpty() && line.startsWith(QLatin1Char('\t')))
            entries.last() += QLatin1Char(' ') + line.trimmed();
        else
            entries << line;
    }
    return entries;
}

} // namespace dravon::doc
