// dravon-doc: writes the manual pages and the shell completions at build time. dravon's page
// and the completions come from the command table and the help it prints, so --help, man and
// Tab never disagree; dravon-sim's page from the help text that program prints.
//
//   dravon-doc OUT man dravon en|de            dravon(1)
//   dravon-doc OUT man KelmarApp en|de         KelmarApp(1)
//   dravon-doc OUT man dravon-sim PROGRAM      dravon-sim(1) from what 'PROGRAM --help' prints
//   dravon-doc OUT completion bash|zsh|fish
#include "cli/CliText.h"
#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "strings/Language.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>
#include <unistd.h>

namespace
{

using dravon::cli::Command;

QString t(bool german, const char* english, const char* germanText)
{
    return QString::fromUtf8(german ? germanText : english);
}

// What the program prints on stdout for these arguments; its messages stay on stderr.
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

qsizetype indentOf(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] == QLatin1Char(' '))
        ++i;
    return i;
}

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

// The text between two lines of a help text that start so; the rest when `until` is empty.
QString between(const QString& text, const QString& from, const QString& until)
{
    const qsizetype start = text.indexOf(from);
    if (start < 0)
        return {};
    const qsizetype end = until.isEmpty() ? -1 : text.indexOf(until, start + from.size());
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

// The text of a help that follows its usage lines.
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

// ---- dravon(1) --------------------------------------------------------------------------

QString dravonPage(bool german)
{
    (void)dravon::SetLanguage(german ? dravon::LCID_GERMAN : dravon::LCID_ENGLISH);
    const QString program = dravon::cli::programHelp();
    const QString commandsHeading = german ? QStringLiteral("\nBefehle:\n") : QStringLiteral("\nCommands:\n");
    const QString exitHeading =
        german ? QStringLiteral("\nRückgabewerte:\n") : QStringLiteral("\nExit codes:\n");
    const QString tail = program.mid(program.indexOf(exitHeading) + 1);

    QString page = header(QStringLiteral("dravon"), t(german, "User Commands", "Benutzerbefehle"));
    page += section(german ? QStringLiteral("BEZEICHNUNG") : QStringLiteral("NAME"));
    page += QStringLiteral("dravon \\- ") +
            roff(t(german, "find industrial Ethernet devices and set their network identity",
                   "industrielle Ethernet-Geräte finden und ihre Netzidentität setzen")) +
            QLatin1Char('\n');

    page += section(german ? QStringLiteral("ÜBERSICHT") : QStringLiteral("SYNOPSIS"));
    page += QStringLiteral(".nf\n");
    for (const Command& c : dravon::cli::commands()) {
        if (c.synopsis) {
            page += bold(QStringLiteral("dravon ") + QString::fromLatin1(c.name)) + QLatin1Char(' ') +
                    roff(dravon::cli::synopsisText(c)) + QLatin1Char('\n');
            continue;
        }
        // A command that reads its own arguments lists its forms in its own help.
        const QString help = helpOf(QString::fromLatin1(c.name), german);
        for (const QString& line : help.section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n')).mid(1))
            page += bold(line.trimmed().section(QLatin1Char(' '), 0, 2)) + QLatin1Char(' ') +
                    roff(line.trimmed().section(QLatin1Char(' '), 3)) + QLatin1Char('\n');
    }
    page += bold(QStringLiteral("dravon")) + QStringLiteral(" \\-\\-help | \\-\\-version\n.fi\n");

    page += section(german ? QStringLiteral("BESCHREIBUNG") : QStringLiteral("DESCRIPTION"));
    page += helpToRoff(between(program, program.section(QLatin1Char('\n'), 2, 2), commandsHeading));
    // The tail before the exit codes: what TARGET is, where to read more.
    page += helpToRoff(between(program, commandsHeading, exitHeading).section(QStringLiteral("\n\n"), 1));
    page += helpToRoff(tail.section(QStringLiteral("\n\n"), 1));

    page += section(german ? QStringLiteral("BEFEHLE") : QStringLiteral("COMMANDS"));
    for (const Command& c : dravon::cli::commands()) {
        page += QStringLiteral(".SS ") + roff(QString::fromLatin1(c.name)) + QLatin1Char('\n');
        for (const QString& entry : helpEntries(c, german)) {
            if (entry.startsWith(QLatin1Char('\t')))
                page += roff(entry.trimmed()) + QLatin1Char('\n');
            else
                page += QStringLiteral(".TP\n") + bold(entry.section(QLatin1Char('\t'), 0, 0)) +
                        QLatin1Char('\n') + roff(entry.section(QLatin1Char('\t'), 1)) + QLatin1Char('\n');
        }
        page += helpToRoff(afterUsage(helpOf(QString::fromLatin1(c.name), german)));
    }

    page += section(german ? QStringLiteral("RÜCKGABEWERT") : QStringLiteral("EXIT STATUS"));
    page += helpToRoff(tail.section(QStringLiteral("\n\n"), 0, 0).section(QLatin1Char('\n'), 1));

    if (german) {
        page += section(QStringLiteral("BERECHTIGUNGEN"));
        page +=
            roff(QStringLiteral(
                "Rohe Ethernet-Frames (DCP, ARP) und der Empfang der Vintrel-Antworten brauchen die "
                "Berechtigung CAP_NET_RAW. Nur das kleine Hilfsprogramm /usr/libexec/dravon/dravon-capture "
                "trägt sie; dravon startet es, wenn es selbst sie nicht hat (root braucht es nicht). Aus "
                "dem Paket gehört es root:dravon 0750 mit cap_net_raw+ep: Mitglieder der Gruppe dravon "
                "suchen ohne sudo. Allen anderen sagt eine Suche, dass sie der Gruppe beitreten müssen, "
                "und endet mit dem Rückgabewert 5. 'dpkg-reconfigure dravon' ändert, ob die Gruppe "
                "suchen darf (README.Debian). Ein Benutzer wird so Mitglied "
                "(danach neu anmelden):")) +
            QLatin1Char('\n');
    } else {
        page += section(QStringLiteral("PERMISSIONS"));
        page +=
            roff(QStringLiteral(
                "Raw Ethernet frames (DCP, ARP) and the receive of the Vintrel answers need the capability "
                "CAP_NET_RAW. Only the small helper /usr/libexec/dravon/dravon-capture carries it; dravon "
                "starts it when it lacks the capability itself (root needs no helper). From the package it "
                "is root:dravon 0750 with cap_net_raw+ep: members of the group dravon scan without sudo. "
                "Anyone else is told by a scan to join the group, and it exits with 5. 'dpkg-reconfigure "
                "dravon' changes whether the group may scan (README.Debian). "
                "To add a user (who then logs in again):")) +
            QLatin1Char('\n');
    }
    page += literal(QStringLiteral("sudo adduser USER dravon"));

    page += section(german ? QStringLiteral("DATEIEN") : QStringLiteral("FILES"));
    const auto file = [&](const char* name, const char* english, const char* germanText) {
        page += QStringLiteral(".TP\n") + bold(QString::fromUtf8(name)) + QLatin1Char('\n') +
                roff(t(german, english, germanText)) + QLatin1Char('\n');
    };
    file("/etc/dravon/Dravon.ini",
         "The machine's settings: section Dravon with TracePath (the trace file of the last scan), "
         "section DCP with the adapter selection ('dravon adapters select') and CaptureBufferKiB (each "
         "adapter's capture ring in KiB, 8192 by default), section VintrelV2 with Test.",
         "Die Einstellungen des Rechners: Abschnitt Dravon mit TracePath (die Protokolldatei der letzten "
         "Suche), Abschnitt DCP mit der Adapterauswahl ('dravon adapters select') und CaptureBufferKiB "
         "(der Empfangspuffer jedes Adapters in KiB, Vorgabe 8192), Abschnitt VintrelV2 mit Test.");
    file("/var/log/dravon/last-scan.txt",
         "The trace of the last scan, where the package's settings put it (TracePath).",
         "Das Protokoll der letzten Suche, wohin die Einstellungen des Pakets es legen (TracePath).");
    file(
        "$XDG_DATA_DIRS/Fabrivo/HWIdentification/*.xml",
        "Device description files, read from the first folder of XDG_DATA_DIRS (/usr/share without it).",
        "Gerätebeschreibungsdateien, gelesen aus dem ersten Ordner von XDG_DATA_DIRS (ohne sie /usr/share).");

    page += section(german ? QStringLiteral("UMGEBUNG") : QStringLiteral("ENVIRONMENT"));
    const auto variable = [&](const char* name, const char* english, const char* germanText) {
        page += QStringLiteral(".TP\n") + bold(QString::fromUtf8(name)) + QLatin1Char('\n') +
                roff(t(german, english, germanText)) + QLatin1Char('\n');
    };
    variable(
        "DRAVON_SETTINGS_DIR",
        "Reads and writes the settings in this folder instead: machine/Dravon.ini and user/.",
        "Liest und schreibt die Einstellungen stattdessen in diesem Ordner: machine/Dravon.ini und user/.");
    variable("XDG_DATA_DIRS", "Where the device description files are found.",
             "Wo die Gerätebeschreibungsdateien liegen.");
    variable("LC_ALL, LC_MESSAGES, LANG",
             "The first one set chooses the language: German when it starts with de, English otherwise; "
             "--lang wins.",
             "Die erste gesetzte wählt die Sprache: Deutsch, wenn sie mit de beginnt, sonst Englisch; "
             "--lang geht vor.");

    page += section(german ? QStringLiteral("BEISPIELE") : QStringLiteral("EXAMPLES"));
    page += roff(t(german, "Scan every protocol for three seconds, then give a device its address:",
                   "Drei Sekunden über alle Protokolle suchen, dann einem Gerät seine Adresse geben:")) +
            QLatin1Char('\n');
    page += literal(QStringLiteral("dravon scan -t 3000\n"
                                   "dravon set-ip 00-0E-CF-10-00-40 10.1.0.40 255.255.255.0 10.1.0.1\n"
                                   "dravon set-name 00-0E-CF-10-00-40 conveyor-7"));
    page += QStringLiteral(".PP\n") +
            roff(t(german, "Write the plant as a plan, edit it, look at the changes, apply them:",
                   "Die Anlage als Plan schreiben, ihn bearbeiten, die Änderungen ansehen, sie anwenden:")) +
            QLatin1Char('\n');
    page += literal(QStringLiteral("dravon scan -f json > plant-before.json\n"
                                   "dravon plan template plant.csv\n"
                                   "dravon plan apply plant.csv --dry-run\n"
                                   "dravon plan apply plant.csv\n"
                                   "dravon plan diff plant-before.json"));

    page += section(german ? QStringLiteral("SIEHE AUCH") : QStringLiteral("SEE ALSO"));
    page += QStringLiteral(".BR KelmarApp (1),\n.BR dravon\\-sim (1),\n.BR setcap (8)\n");
    return page;
}

// ---- KelmarApp(1) -----------------------------------------------------------------------
// The window program takes one option and prints no help of its own: its page is written here.

QString kelmarAppPage(bool german)
{
    QString page = header(QStringLiteral("KelmarApp"), t(german, "User Commands", "Benutzerbefehle"));
    page += section(german ? QStringLiteral("BEZEICHNUNG") : QStringLiteral("NAME"));
    page += QStringLiteral("KelmarApp \\- ") +
            roff(t(german, "find industrial Ethernet devices and set them up in a window",
                   "industrielle Ethernet-Geräte in einem Fenster finden und einrichten")) +
            QLatin1Char('\n');
    page += section(german ? QStringLiteral("ÜBERSICHT") : QStringLiteral("SYNOPSIS"));
    page += bold(QStringLiteral("KelmarApp")) +
            QStringLiteral(" [\\fB\\-i\\fR\\fILCID\\fR | \\fB/I\\fR\\fILCID\\fR]\n");
    page += section(german ? QStringLiteral("BESCHREIBUNG") : QStringLiteral("DESCRIPTION"));
    page +=
        roff(t(german,
               "KelmarApp shows the device list of the control KelmarCtrl: press \"Search Devices\" to "
               "scan, right-click a device to set its address or name. Options > Protocols chooses the "
               "protocols (PROFINET DCP, Vintrel, VintrelV2), Options > DCP configuration the adapters "
               "DCP uses; ? > Help opens the help page in the desktop's browser.",
               "KelmarApp zeigt die Geräteliste des Steuerelements KelmarCtrl: \"Geräte suchen\" sucht, "
               "ein Rechtsklick auf ein Gerät setzt seine Adresse oder seinen Namen. Optionen > Protokolle "
               "wählt die Protokolle (PROFINET DCP, Vintrel, VintrelV2), Optionen > DCP Konfiguration die "
               "Adapter für DCP; ? > Hilfe öffnet die Hilfeseite im Browser des Desktops.")) +
        QLatin1Char('\n');
    page += section(german ? QStringLiteral("OPTIONEN") : QStringLiteral("OPTIONS"));
    page +=
        QStringLiteral(".TP\n\\fB\\-i\\fR\\fILCID\\fR, \\fB/I\\fR\\fILCID\\fR\n") +
        roff(t(german,
               "The language of this run: 1031 German, 1033 English; without a number the user's "
               "default. It is not stored. Other options and arguments are ignored.",
               "Die Sprache dieses Laufs: 1031 Deutsch, 1033 Englisch; ohne Zahl die Vorgabe des "
               "Benutzers. Sie wird nicht gespeichert. Andere Optionen und Argumente werden übergangen.")) +
        QLatin1Char('\n');
    page += section(german ? QStringLiteral("BERECHTIGUNGEN") : QStringLiteral("PERMISSIONS"));
    page +=
        roff(t(german,
               "KelmarApp carries no capability and is for everyone. Raw network access (DCP, ARP, the "
               "Vintrel answers) goes through the helper /usr/libexec/dravon/dravon-capture, which members "
               "of the group dravon may start (see dravon(1)); anyone else is told in a message box to "
               "join the group. Started with raised privileges KelmarApp does not run at all.",
               "KelmarApp trägt keine Berechtigung und ist für alle. Direkter Netzzugang (DCP, ARP, die "
               "Vintrel-Antworten) geht über das Hilfsprogramm /usr/libexec/dravon/dravon-capture, das "
               "Mitglieder der Gruppe dravon starten dürfen (siehe dravon(1)); allen anderen sagt ein "
               "Meldungsfenster, dass sie der Gruppe beitreten müssen. Mit erhöhten Rechten gestartet "
               "läuft KelmarApp gar nicht.")) +
        QLatin1Char('\n');
    page += section(german ? QStringLiteral("DATEIEN") : QStringLiteral("FILES"));
    const auto file = [&](const char* name, const char* english, const char* germanText) {
        page += QStringLiteral(".TP\n") + bold(QString::fromUtf8(name)) + QLatin1Char('\n') +
                roff(t(german, english, germanText)) + QLatin1Char('\n');
    };
    file("/usr/share/dravon/KelmarApp.manifest",
         "Names the control's library (File=, relative to the manifest) and its class id (ClassId=).",
         "Nennt die Bibliothek des Steuerelements (File=, relativ zum Manifest) und seine Klassen-ID "
         "(ClassId=).");
    file("/usr/share/dravon/Kelmar_en.html, Kelmar_de.html", "The help pages.", "Die Hilfeseiten.");
    file("~/.config/dravon/KelmarApp.ini",
         "The user's choices, section Settings: Language (1031, 1033) and ProtocolFilter (1 Vintrel, 2 DCP, "
         "4 VintrelV2, added up).",
         "Die Wahl des Benutzers, Abschnitt Settings: Language (1031, 1033) und ProtocolFilter (1 Vintrel, "
         "2 DCP, 4 VintrelV2, addiert).");
    file("/etc/dravon/Dravon.ini", "The machine's settings, shared with dravon(1).",
         "Die Einstellungen des Rechners, gemeinsam mit dravon(1).");
    page += section(german ? QStringLiteral("UMGEBUNG") : QStringLiteral("ENVIRONMENT"));
    page += QStringLiteral(".TP\n") + bold(QStringLiteral("DRAVON_SETTINGS_DIR")) + QLatin1Char('\n') +
            roff(t(german, "Reads and writes the settings in this folder instead.",
                   "Liest und schreibt die Einstellungen stattdessen in diesem Ordner.")) +
            QLatin1Char('\n');
    page += section(german ? QStringLiteral("SIEHE AUCH") : QStringLiteral("SEE ALSO"));
    page += QStringLiteral(".BR dravon (1),\n.BR dravon\\-sim (1)\n");
    return page;
}

// ---- dravon-sim(1) ----------------------------------------------------------------------

QString simPage(const QString& help)
{
    QString page = header(QStringLiteral("dravon-sim"), QStringLiteral("User Commands"));
    page += section(QStringLiteral("NAME"));
    page += QStringLiteral("dravon\\-sim \\- ") +
            roff(QStringLiteral("emulate industrial Ethernet devices for tests and demonstrations")) +
            QLatin1Char('\n');
    page += section(QStringLiteral("SYNOPSIS"));
    page += bold(QStringLiteral("dravon-sim")) + QLatin1Char(' ') +
            roff(help.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), 2)) + QLatin1Char('\n');
    const QString body = afterUsage(help);
    const qsizetype exit = body.indexOf(QStringLiteral("\nExit status:"));
    page += section(QStringLiteral("DESCRIPTION"));
    page += helpToRoff(exit < 0 ? body : body.left(exit));
    if (exit >= 0) {
        page += section(QStringLiteral("EXIT STATUS"));
        page += helpToRoff(body.mid(exit + 14));
    }
    page += section(QStringLiteral("FILES"));
    page += QStringLiteral(".TP\n") + bold(QStringLiteral("/usr/share/dravon/plants/demo-plant.ini")) +
            QLatin1Char('\n') + roff(QStringLiteral("The small plant of the demonstration.")) +
            QLatin1Char('\n');
    page += section(QStringLiteral("SEE ALSO"));
    page += QStringLiteral(".BR dravon (1),\n.BR ip\\-netns (8)\n");
    return page;
}

// ---- completions ------------------------------------------------------------------------

struct OptionInfo {
    QString shortName; // "p", or empty
    QString longName;  // "protocols", or empty
    QString value;     // "LIST", or empty for a switch
    QString text;
};

struct CommandInfo {
    QString name;
    QString text;
    QStringList verbs;   // adapters select|deselect, plan apply|diff|template
    QStringList choices; // the word after TARGET: dhcp mac|name|client-id
    QList<OptionInfo> options;
    QStringList formats;
};

QStringList protocolNames;

QList<CommandInfo> commandInfos()
{
    (void)dravon::SetLanguage(dravon::LCID_ENGLISH);
    static const QRegularExpression option(
        QStringLiteral("^  (?:-(\\w)(?:, |  | (?=<|[A-Z])))?(?:--([\\w-]+))? ?<?([A-Z]+)?>?  +(.*)$"));
    static const QRegularExpression formats(QStringLiteral("-f ([a-z|]+)"));
    static const QRegularExpression protocols(QStringLiteral("-p ([a-z0-9,]+)"));
    QSet<QString> allProtocols;
    QList<CommandInfo> infos;
    for (const Command& c : dravon::cli::commands()) {
        CommandInfo info;
        info.name = QString::fromLatin1(c.name);
        const QStringList entries = helpEntries(c, false);
        info.text = entries.first().section(QLatin1Char('\t'), 1);
        for (const QString& entry : entries) {
            const QStringList words = entry.section(QLatin1Char('\t'), 0, 0).split(QLatin1Char(' '));
            if (words.size() > 1 && words[1] == words[1].toLower() &&
                !words[1].startsWith(QLatin1Char('[')) && !words[1].startsWith(QLatin1Char('-')))
                info.verbs << words[1];
            if (words.size() > 2 && words[1] == QLatin1String("TARGET") &&
                words[2].contains(QLatin1Char('|')))
                info.choices = words[2].split(QLatin1Char('|'));
        }
        const QString help = helpOf(info.name, false);
        QSet<QString> seenFormats;
        for (auto it = formats.globalMatch(help); it.hasNext();)
            for (const QString& f : it.next().captured(1).split(QLatin1Char('|')))
                if (!seenFormats.contains(f)) {
                    seenFormats.insert(f);
                    info.formats << f;
                }
        for (auto it = protocols.globalMatch(help); it.hasNext();)
            for (const QString& p : it.next().captured(1).split(QLatin1Char(',')))
                if (!allProtocols.contains(p)) {
                    allProtocols.insert(p);
                    protocolNames << p;
                }
        for (const QString& line : help.split(QLatin1Char('\n'))) {
            const auto m = option.match(line);
            if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
                continue;
            info.options << OptionInfo{m.captured(1), m.captured(2), m.captured(3), m.captured(4).trimmed()};
        }
        infos << info;
    }
    return infos;
}

QString shellQuoted(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

QStringList optionWords(const CommandInfo& info, bool withValue)
{
    QStringList words;
    for (const OptionInfo& o : info.options) {
        if (!o.value.isEmpty() != withValue)
            continue;
        if (!o.shortName.isEmpty())
            words << QLatin1Char('-') + o.shortName;
        if (!o.longName.isEmpty())
            words << QStringLiteral("--") + o.longName;
    }
    return words;
}

// The shells ask the program itself for what changes on a machine: its adapters, and the
// devices of the last scan from the trace that scan left (when the settings name one).
const char kBashHelpers[] = R"sh(_dravon_adapters() {
    dravon adapters 2>/dev/null | cut -c3- | cut -d' ' -f1
}

_dravon_macs() {
    local ini=${DRAVON_SETTINGS_DIR:+$DRAVON_SETTINGS_DIR/machine/Dravon.ini}
    ini=${ini:-/etc/dravon/Dravon.ini}
    local trace
    trace=$(sed -n 's/^TracePath *= *//p' "$ini" 2>/dev/null | head -n 1)
    [ -n "$trace" ] && [ -r "$trace" ] || return 0
    sed -n 's/^Device: \([0-9A-F-]\{17\}\);.*/\1/p' "$trace" 2>/dev/null | sort -u
}
)sh";

QString bashCompletion(const QList<CommandInfo>& infos)
{
    QStringList names;
    QStringList valueOptions{QStringLiteral("--lang")};
    for (const CommandInfo& i : infos) {
        names << i.name;
        for (const QString& o : optionWords(i, true))
            if (!valueOptions.contains(o))
                valueOptions << o;
    }
    QString s =
        QStringLiteral("# bash completion for dravon; generated by dravon-doc from the command table.\n\n");
    s += QString::fromUtf8(kBashHelpers);
    s += QStringLiteral(R"sh(
_dravon() {
    local cur prev command="" i n=0
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # The command, and how many arguments follow it before the word being completed.
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            %3) ((i++)) ;;
            -*) ;;
            *) if [ -z "$command" ]; then command=${COMP_WORDS[i]}; else ((n++)); fi ;;
        esac
    done
    case $prev in
        --lang) COMPREPLY=($(compgen -W 'en de' -- "$cur")); return ;;
        -p|--protocols)
            # The protocols not named yet, after those that are.
            local done="" last=$cur left="" p
            case $cur in *,*) done=${cur%,*},; last=${cur##*,} ;; esac
            for p in %1; do case ",$done" in *",$p,"*) ;; *) left="$left $p" ;; esac; done
            COMPREPLY=($(compgen -P "$done" -W "$left" -- "$last")); compopt -o nospace 2>/dev/null; return ;;
        -i|--adapter) COMPREPLY=($(compgen -W "$(_dravon_adapters)" -- "$cur")); return ;;
        -t|--timeout|-s|--scan-time) return ;;
        --set) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    if [ -z "$command" ]; then
        COMPREPLY=($(compgen -W '%2 --help --version --lang' -- "$cur"))
        return
    fi
    case $command in
)sh")
             .arg(protocolNames.join(QLatin1Char(' ')), names.join(QLatin1Char(' ')),
                  valueOptions.join(QLatin1Char('|')));
    for (const CommandInfo& i : infos) {
        s += QStringLiteral("        %1)\n").arg(i.name);
        if (!i.formats.isEmpty())
            s += QStringLiteral(
                     "            case $prev in -f|--format) COMPREPLY=($(compgen -W '%1' -- \"$cur\")); "
                     "return ;; esac\n")
                     .arg(i.formats.join(QLatin1Char(' ')));
        s += QStringLiteral(
                 "            case $cur in -*) COMPREPLY=($(compgen -W '%1' -- \"$cur\")); return ;; "
                 "esac\n")
                 .arg((optionWords(i, false) + optionWords(i, true)).join(QLatin1Char(' ')));
        if (!i.verbs.isEmpty()) {
            s += QStringLiteral(
                     "            if [ $n -eq 0 ]; then COMPREPLY=($(compgen -W '%1' -- \"$cur\")); "
                     "return; fi\n")
                     .arg(i.verbs.join(QLatin1Char(' ')));
            if (i.name == QLatin1String("adapters"))
                s += QStringLiteral(
                    "            [ $n -eq 1 ] && COMPREPLY=($(compgen -W \"$(_dravon_adapters)\" "
                    "-- \"$cur\"))\n");
            else
                s += QStringLiteral("            [ $n -eq 1 ] && COMPREPLY=($(compgen -f -- \"$cur\"))\n");
        } else if (dravon::cli::findCommand(i.name)->targetProtocols) {
            s += QStringLiteral(
                "            if [ $n -eq 0 ]; then COMPREPLY=($(compgen -W \"$(_dravon_macs)\" -- "
                "\"$cur\")); return; fi\n");
            if (!i.choices.isEmpty())
                s +=
                    QStringLiteral("            [ $n -eq 1 ] && COMPREPLY=($(compgen -W '%1' -- \"$cur\"))\n")
                        .arg(i.choices.join(QLatin1Char(' ')));
        } else if (dravon::cli::findCommand(i.name)->leastArguments > 0) {
            s += QStringLiteral("            [ $n -eq 0 ] && COMPREPLY=($(compgen -f -- \"$cur\"))\n");
        }
        s += QStringLiteral("            ;;\n");
    }
    s += QStringLiteral("    esac\n}\ncomplete -F _dravon dravon\n");
    return s;
}

QString zshCompletion(const QList<CommandInfo>& infos)
{
    const auto zq = [](QString text) {
        return text.replace(QLatin1Char('\''), QStringLiteral("'\\''"))
            .replace(QLatin1Char('['), QStringLiteral("\\["))
            .replace(QLatin1Char(']'), QStringLiteral("\\]"))
            .replace(QLatin1Char(':'), QStringLiteral("\\:"));
    };
    QString s =
        QStringLiteral("#compdef dravon\n# zsh completion for dravon; generated by dravon-doc from the "
                       "command table.\n\n");
    s += QStringLiteral(R"sh(_dravon_adapters() {
    local -a names
    names=(${(f)"$(dravon adapters 2>/dev/null | cut -c3- | cut -d' ' -f1)"})
    _describe -t adapters adapter names
}

_dravon_macs() {
    local ini=${DRAVON_SETTINGS_DIR:+$DRAVON_SETTINGS_DIR/machine/Dravon.ini}
    local trace
    trace=$(sed -n 's/^TracePath *= *//p' "${ini:-/etc/dravon/Dravon.ini}" 2>/dev/null | head -n 1)
    [[ -n $trace && -r $trace ]] || return 1
    local -a macs
    macs=(${(f)"$(sed -n 's/^Device: \([0-9A-F-]\{17\}\);.*/\1/p' $trace 2>/dev/null | sort -u)"})
    _describe -t macs 'device of the last scan' macs
}

_dravon() {
    local -a commands
    commands=(
)sh");
    for (const CommandInfo& i : infos)
        s += QStringLiteral("        '%1:%2'\n").arg(i.name, zq(i.text));
    s += QStringLiteral(R"sh(    )
    local curcontext=$curcontext state line
    _arguments -C '--lang[language of all texts]:language:(en de)' '(- *)--help[show the help]' \
        '(- *)--version[show the version]' '1:command:->command' '*::argument:->argument'
    case $state in
        command) _describe -t commands command commands ;;
        argument)
            case $line[1] in
)sh");
    for (const CommandInfo& i : infos) {
        s += QStringLiteral("                %1) _arguments").arg(i.name);
        for (const OptionInfo& o : i.options) {
            QString names;
            if (!o.shortName.isEmpty() && !o.longName.isEmpty())
                names = QStringLiteral("{-%1,--%2}").arg(o.shortName, o.longName);
            else
                names = o.shortName.isEmpty() ? QStringLiteral("--") + o.longName
                                              : QLatin1Char('-') + o.shortName;
            QString value;
            if (o.value == QLatin1String("FORMAT"))
                value = QStringLiteral(":format:(%1)").arg(i.formats.join(QLatin1Char(' ')));
            else if (o.value == QLatin1String("LIST"))
                value = QStringLiteral(":protocols:_sequence compadd - %1")
                            .arg(protocolNames.join(QLatin1Char(' ')));
            else if (o.value == QLatin1String("ADAPTER"))
                value = QStringLiteral(":adapter:_dravon_adapters");
            else if (o.value == QLatin1String("FILE"))
                value = QStringLiteral(":file:_files");
            else if (o.value == QLatin1String("LANG"))
                value = QStringLiteral(":language:(en de)");
            else if (!o.value.isEmpty())
                value = QStringLiteral(":%1: ").arg(o.value.toLower());
            s += QStringLiteral(" \\\n                    %1'[%2]%3'").arg(names, zq(o.text), value);
        }
        if (!i.verbs.isEmpty())
            s += QStringLiteral(" \\\n                    '1:verb:(%1)' '2:%2'")
                     .arg(i.verbs.join(QLatin1Char(' ')), i.name == QLatin1String("adapters")
                                                              ? QStringLiteral("adapter:_dravon_adapters")
                                                              : QStringLiteral("file:_files"));
        else if (dravon::cli::findCommand(i.name)->targetProtocols) {
            s += QStringLiteral(" \\\n                    '1:target:_dravon_macs'");
            if (!i.choices.isEmpty())
                s += QStringLiteral(" '2:mode:(%1)'").arg(i.choices.join(QLatin1Char(' ')));
        } else if (dravon::cli::findCommand(i.name)->leastArguments > 0)
            s += QStringLiteral(" \\\n                    '1:file:_files'");
        s += QStringLiteral(" ;;\n");
    }
    s += QStringLiteral("            esac ;;\n    esac\n}\n\n_dravon \"$@\"\n");
    return s;
}

QString fishCompletion(const QList<CommandInfo>& infos)
{
    const auto fq = [](const QString& text) { return shellQuoted(text); };
    QStringList names;
    for (const CommandInfo& i : infos)
        names << i.name;
    QString s =
        QStringLiteral("# fish completion for dravon; generated by dravon-doc from the command table.\n\n");
    s += QStringLiteral(
             "function __dravon_adapters\n"
             "    dravon adapters 2>/dev/null | cut -c3- | cut -d' ' -f1\n"
             "end\n\n"
             "function __dravon_macs\n"
             "    set -l ini /etc/dravon/Dravon.ini\n"
             "    set -q DRAVON_SETTINGS_DIR; and set ini $DRAVON_SETTINGS_DIR/machine/Dravon.ini\n"
             "    set -l trace (sed -n 's/^TracePath *= *//p' $ini 2>/dev/null | head -n 1)\n"
             "    test -n \"$trace\" -a -r \"$trace\"; or return\n"
             "    sed -n 's/^Device: \\([0-9A-F-]\\{17\\}\\);.*/\\1/p' $trace 2>/dev/null | sort -u\n"
             "end\n\n"
             "# The protocols not named yet, after those that are: dcp, gives dcp,v1 and dcp,v2.\n"
             "function __dravon_protocols\n"
             "    set -l done (string match -r '^.*,' -- (commandline -ct))\n"
             "    for p in %1\n"
             "        contains -- $p (string split , -- $done); or echo $done$p\n"
             "    end\n"
             "end\n\n")
             .arg(protocolNames.join(QLatin1Char(' ')));
    s += QStringLiteral("complete -c dravon -f\n");
    s += QStringLiteral("complete -c dravon -l lang -x -a 'en de' -d 'Language of all texts'\n");
    s += QStringLiteral("complete -c dravon -n __fish_use_subcommand -l version -d 'Show the version'\n");
    for (const CommandInfo& i : infos)
        s += QStringLiteral("complete -c dravon -n __fish_use_subcommand -a %1 -d %2\n")
                 .arg(i.name, fq(i.text));
    for (const CommandInfo& i : infos) {
        const QString when = QStringLiteral("'__fish_seen_subcommand_from %1'").arg(i.name);
        for (const OptionInfo& o : i.options) {
            if (o.longName == QLatin1String("lang"))
                continue;
            QString line = QStringLiteral("complete -c dravon -n %1").arg(when);
            if (!o.shortName.isEmpty())
                line += QStringLiteral(" -s ") + o.shortName;
            if (!o.longName.isEmpty())
                line += QStringLiteral(" -l ") + o.longName;
            if (o.value == QLatin1String("FORMAT"))
                line += QStringLiteral(" -x -a '%1'").arg(i.formats.join(QLatin1Char(' ')));
            else if (o.value == QLatin1String("LIST"))
                line += QStringLiteral(" -x -a '(__dravon_protocols)'");
            else if (o.value == QLatin1String("ADAPTER"))
                line += QStringLiteral(" -x -a '(__dravon_adapters)'");
            else if (o.value == QLatin1String("FILE"))
                line += QStringLiteral(" -r -F");
            else if (!o.value.isEmpty())
                line += QStringLiteral(" -x");
            s += line + QStringLiteral(" -d ") + fq(o.text) + QLatin1Char('\n');
        }
        if (!i.verbs.isEmpty())
            s += QStringLiteral(
                     "complete -c dravon -n \"%1; and not __fish_seen_subcommand_from %2\" -a '%2'\n")
                     .arg(QStringLiteral("__fish_seen_subcommand_from ") + i.name,
                          i.verbs.join(QLatin1Char(' ')));
        if (i.name == QLatin1String("adapters"))
            s += QStringLiteral("complete -c dravon -n '__fish_seen_subcommand_from select deselect' -a "
                                "'(__dravon_adapters)'\n");
        else if (dravon::cli::findCommand(i.name)->targetProtocols)
            s += QStringLiteral("complete -c dravon -n %1 -a '(__dravon_macs)'\n").arg(when);
        if (!i.choices.isEmpty())
            s += QStringLiteral("complete -c dravon -n %1 -a '%2'\n")
                     .arg(when, i.choices.join(QLatin1Char(' ')));
        if (i.name == QLatin1String("plan") || i.name == QLatin1String("export"))
            s += QStringLiteral("complete -c dravon -n %1 -F\n").arg(when);
    }
    return s;
}

int usage()
{
    std::fputs(
        "usage: dravon-doc OUT man dravon|KelmarApp en|de | OUT man dravon-sim PROGRAM | OUT completion "
        "bash|zsh|fish\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 3)
        return usage();
    const QString output = args.takeFirst();
    QString result;
    if (args.size() == 3 && args[0] == QLatin1String("man") && args[1] == QLatin1String("dravon-sim")) {
        QProcess sim;
        sim.start(args[2], {QStringLiteral("--help")});
        if (!sim.waitForFinished(10000) || sim.exitStatus() != QProcess::NormalExit || sim.exitCode() != 0) {
            std::fprintf(stderr, "dravon-doc: '%s --help' failed\n", qPrintable(args[2]));
            return 1;
        }
        result = simPage(QString::fromUtf8(sim.readAllStandardOutput()));
    } else if (args.size() == 3 && args[0] == QLatin1String("man") &&
               (args[2] == QLatin1String("en") || args[2] == QLatin1String("de"))) {
        const bool german = args[2] == QLatin1String("de");
        if (args[1] == QLatin1String("dravon"))
            result = dravonPage(german);
        else if (args[1] == QLatin1String("KelmarApp"))
            result = kelmarAppPage(german);
        else
            return usage();
    } else if (args.size() == 2 && args[0] == QLatin1String("completion")) {
        const auto infos = commandInfos();
        if (args[1] == QLatin1String("bash"))
            result = bashCompletion(infos);
        else if (args[1] == QLatin1String("zsh"))
            result = zshCompletion(infos);
        else if (args[1] == QLatin1String("fish"))
            result = fishCompletion(infos);
        else
            return usage();
    } else {
        return usage();
    }
    QFile file(output);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(result.toUtf8()) < 0 ||
        !file.flush()) {
        std::fprintf(stderr, "dravon-doc: cannot write %s\n", qPrintable(output));
        return 1;
    }
    return 0;
}
