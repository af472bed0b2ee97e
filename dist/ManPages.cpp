// The manual pages, each written from the help its program prints where it prints one, so
// --help and man never disagree.
#include "dist/ManPages.h"

#include "cli/CliText.h"
#include "cli/Commands.h"
#include "dist/DocRoff.h"
#include "strings/Language.h"

namespace dravon::doc
{

// ---- dravon(1) --------------------------------------------------------------------------

namespace
{

// Sets out the forms of the commands one per line, in the order of the command table, as a block
// between .nf and .fi. Inside it roff keeps the line breaks; in filled text the forms would run
// together into one paragraph.
QString dravonSynopsis(bool german)
{
    QString page;
    page += section(german ? QStringLiteral("ÜBERSICHT") : QStringLiteral("SYNOPSIS"));
    page += QStringLiteral(".nf\n");
    for (const Command& c : dravon::cli::commands()) {
        // Two sources for the forms: a command with a synopsis in the table gets one line from it
        // and is done; one without goes on to the help text below, which may yield several lines.
        if (c.synopsis) {
            page += bold(QStringLiteral("dravon ") + QString::fromLatin1(c.name)) + QLatin1Char(' ') +
                    roff(dravon::cli::synopsisText(c)) + QLatin1Char('\n');
            continue;
        }
        // A command that reads its own arguments lists its forms in its own help.
        const QString help = helpOf(QString::fromLatin1(c.name), german);
        // The usage block is what stands before the first blank line, and mid(1) drops its first
        // line. In what is left the first three words are bold and the rest plain: "  dravon plan
        // apply FILE" becomes bold "dravon plan apply" and then "FILE". Single spaces are the
        // separators, so a doubled space inside a form would count as an empty word and shift the
        // split.
        for (const QString& line : help.section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n')).mid(1))
            page += bold(line.trimmed().section(QLatin1Char(' '), 0, 2)) + QLatin1Char(' ') +
                    roff(line.trimmed().section(QLatin1Char(' '), 3)) + QLatin1Char('\n');
    }
    // This line is finished roff, with its hyphens already written as \-, so it does not go
    // through roff(). The .fi at its end turns filling on again for the sections that follow.
    page += bold(QStringLiteral("dravon")) + QStringLiteral(" \\-\\-help | \\-\\-version\n.fi\n");
    return page;
}

// The description, the commands and the exit codes, as the program's help says them.
QString dravonHelpSections(const QString& program, bool german)
{
    // These headings are searched for in the help text, so they must match its wording in the same
    // language letter for letter. The newlines around them bind the match to a whole line, not to
    // the word somewhere in a sentence.
    const QString commandsHeading = german ? QStringLiteral("\nBefehle:\n") : QStringLiteral("\nCommands:\n");
    const QString exitHeading =
        german ? QStringLiteral("\nRückgabewerte:\n") : QStringLiteral("\nExit codes:\n");
    // The + 1 steps over the newline the heading starts with, so the tail begins with the
    // heading's own text. Without a match indexOf gives -1 and the tail is the whole help.
    const QString tail = program.mid(program.indexOf(exitHeading) + 1);

    QString page;
    // The description is put together from three places of the help: the text from its third line
    // up to the command list, what follows that list, and what follows the exit codes. The list
    // and the codes are left out here because they get sections of their own below.
    page += section(german ? QStringLiteral("BESCHREIBUNG") : QStringLiteral("DESCRIPTION"));
    page += helpToRoff(between(program, program.section(QLatin1Char('\n'), 2, 2), commandsHeading));
    // The tail before the exit codes: what TARGET is, where to read more.
    page += helpToRoff(between(program, commandsHeading, exitHeading).section(QStringLiteral("\n\n"), 1));
    // Field 0 is the heading with the codes, kept for EXIT STATUS; from field 1 on it is the text
    // after the first blank line.
    page += helpToRoff(tail.section(QStringLiteral("\n\n"), 1));

    page += section(german ? QStringLiteral("BEFEHLE") : QStringLiteral("COMMANDS"));
    // A subsection for a command takes its short entries from the table's help first, then the
    // longer text of its own help without the usage lines, which the synopsis already covers.
    for (const Command& c : dravon::cli::commands()) {
        page += QStringLiteral(".SS ") + roff(QString::fromLatin1(c.name)) + QLatin1Char('\n');
        for (const QString& entry : helpEntries(c, german)) {
            // A tab divides an entry into its term and its text. "scan\tSearches" becomes a .TP
            // item with a bold "scan" and the text below it. An entry that begins with the tab has
            // no term, so its text is added without a new .TP and continues the item before it.
            if (entry.startsWith(QLatin1Char('\t')))
                page += roff(entry.trimmed()) + QLatin1Char('\n');
            else
                page += QStringLiteral(".TP\n") + bold(entry.section(QLatin1Char('\t'), 0, 0)) +
                        QLatin1Char('\n') + roff(entry.section(QLatin1Char('\t'), 1)) + QLatin1Char('\n');
        }
        // The language is passed along here because this help is asked for per command and must
        // match the headings of the page.
        page += helpToRoff(afterUsage(helpOf(QString::fromLatin1(c.name), german)));
    }

    page += section(german ? QStringLiteral("RÜCKGABEWERT") : QStringLiteral("EXIT STATUS"));
    // The first block of the tail without its first line: "Exit codes:\n  0  done\n\nMore" leaves
    // "  0  done". The heading is dropped because the section title above takes its place.
    page += helpToRoff(tail.section(QStringLiteral("\n\n"), 0, 0).section(QLatin1Char('\n'), 1));
    return page;
}

// This text is written by hand and not drawn from the help. A change to the helper's path, its
// group, its mode or the exit code 5 has to be made here in both languages, and in KelmarApp's
// page where that repeats it.
QString dravonPermissions(bool german)
{
    QString page;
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
    // The command is the same in both languages, so it stands after the branch. Both texts end in
    // a colon and lead up to it, which is why it must stay last.
    page += literal(QStringLiteral("sudo adduser USER dravon"));
    return page;
}

// Both lists are kept by hand in two languages; defaults named in them, such as 8192 KiB, do not
// follow the program by themselves.
QString dravonFilesAndEnvironment(bool german)
{
    QString page;
    page += section(german ? QStringLiteral("DATEIEN") : QStringLiteral("FILES"));
    // .TP takes the next input line as the tag and the lines after it as the indented text, so the
    // name and its description must each end in a newline. Both languages are handed over and t()
    // picks one, which keeps the two versions of an entry side by side.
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
    // The same item layout as for the files; the variable names are not translated.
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
    // One entry for three variables, because their order is the rule: the names are listed from
    // the strongest to the weakest.
    variable("LC_ALL, LC_MESSAGES, LANG",
             "The first one set chooses the language: German when it starts with de, English otherwise; "
             "--lang wins.",
             "Die erste gesetzte wählt die Sprache: Deutsch, wenn sie mit de beginnt, sonst Englisch; "
             "--lang geht vor.");
    return page;
}

// The introductions are translated, the commands are not. They go in as literal blocks so that
// their line breaks survive.
QString dravonExamples(bool german)
{
    QString page;
    page += section(german ? QStringLiteral("BEISPIELE") : QStringLiteral("EXAMPLES"));
    page += roff(t(german, "Scan every protocol for three seconds, then give a device its address:",
                   "Drei Sekunden über alle Protokolle suchen, dann einem Gerät seine Adresse geben:")) +
            QLatin1Char('\n');
    // The option takes milliseconds: the three seconds of the sentence above are 3000 here. The
    // two must be changed together.
    page += literal(QStringLiteral("dravon scan -t 3000\n"
                                   "dravon set-ip 00-0E-CF-10-00-40 10.1.0.40 255.255.255.0 10.1.0.1\n"
                                   "dravon set-name 00-0E-CF-10-00-40 conveyor-7"));
    // After a literal block .PP starts a new paragraph; the first introduction needs none because
    // it follows a section heading directly.
    page += QStringLiteral(".PP\n") +
            roff(t(german, "Write the plant as a plan, edit it, look at the changes, apply them:",
                   "Die Anlage als Plan schreiben, ihn bearbeiten, die Änderungen ansehen, sie anwenden:")) +
            QLatin1Char('\n');
    // The order matters to a reader who copies it: the scan is saved before anything is applied,
    // since the last command compares against that file, and the dry run comes before the real
    // one.
    page += literal(QStringLiteral("dravon scan -f json > plant-before.json\n"
                                   "dravon plan template plant.csv\n"
                                   "dravon plan apply plant.csv --dry-run\n"
                                   "dravon plan apply plant.csv\n"
                                   "dravon plan diff plant-before.json"));
    return page;
}

} // namespace

// The language is set before anything is read, because programHelp() takes no language of its own
// and the headings searched for in its text depend on it. It stays set on return; nothing here
// puts the earlier one back.
QString dravonPage(bool german)
{
    (void)dravon::SetLanguage(german ? dravon::LCID_GERMAN : dravon::LCID_ENGLISH);
    // Fetched once and passed on, so that the sections cut from it come from one and the same
    // text.
    const QString program = dravon::cli::programHelp();

    // The title line has to come before the first section.
    QString page = header(QStringLiteral("dravon"), t(german, "User Commands", "Benutzerbefehle"));
    page += section(german ? QStringLiteral("BEZEICHNUNG") : QStringLiteral("NAME"));
    // The form "name \- description" is what apropos and whatis read from a page, so the separator
    // is written directly as roff and only the description goes through roff().
    page += QStringLiteral("dravon \\- ") +
            roff(t(german, "find industrial Ethernet devices and set their network identity",
                   "industrielle Ethernet-Geräte finden und ihre Netzidentität setzen")) +
            QLatin1Char('\n');

    page += dravonSynopsis(german);
    page += dravonHelpSections(program, german);
    page += dravonPermissions(german);
    page += dravonFilesAndEnvironment(german);
    page += dravonExamples(german);

    page += section(german ? QStringLiteral("SIEHE AUCH") : QStringLiteral("SEE ALSO"));
    // .BR sets its arguments alternately bold and roman and joins them without a space: the name
    // comes out bold, followed by a plain "(1),". The comma therefore belongs to the second
    // argument.
    page += QStringLiteral(".BR KelmarApp (1),\n.BR dravon\\-sim (1),\n.BR setcap (8)\n");
    return page;
}

// ---- KelmarApp(1) -----------------------------------------------------------------------
// The window program takes one option and prints no help of its own: its page is written here.

QString kelmarAppPage(bool german)
{
    // No language is set here as dravonPage() does: no help is read, and t() with the flag decides
    // each text.
    QString page = header(QStringLiteral("KelmarApp"), t(german, "User Commands", "Benutzerbefehle"));
    page += section(german ? QStringLiteral("BEZEICHNUNG") : QStringLiteral("NAME"));
    page += QStringLiteral("KelmarApp \\- ") +
            roff(t(german, "find industrial Ethernet devices and set them up in a window",
                   "industrielle Ethernet-Geräte in einem Fenster finden und einrichten")) +
            QLatin1Char('\n');
    page += section(german ? QStringLiteral("ÜBERSICHT") : QStringLiteral("SYNOPSIS"));
    // \fB, \fI and \fR switch to bold, italic and back to roman. LCID follows the option letter
    // without a space, because the number is part of the same argument, as in -i1031.
    page += bold(QStringLiteral("KelmarApp")) +
            QStringLiteral(" [\\fB\\-i\\fR\\fILCID\\fR | \\fB/I\\fR\\fILCID\\fR]\n");
    page += section(german ? QStringLiteral("BESCHREIBUNG") : QStringLiteral("DESCRIPTION"));
    // The menu and button names are quoted in the language of the page, so a renamed menu entry
    // has to be changed here as well.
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
    // Both spellings share one tag line, so they form a single item with one description.
    page +=
        QStringLiteral(".TP\n\\fB\\-i\\fR\\fILCID\\fR, \\fB/I\\fR\\fILCID\\fR\n") +
        roff(t(german,
               "The language of this run: 1031 German, 1033 English; without a number the user's "
               "default. It is not stored. Other options and arguments are ignored.",
               "Die Sprache dieses Laufs: 1031 Deutsch, 1033 Englisch; ohne Zahl die Vorgabe des "
               "Benutzers. Sie wird nicht gespeichert. Andere Optionen und Argumente werden übergangen.")) +
        QLatin1Char('\n');
    page += section(german ? QStringLiteral("BERECHTIGUNGEN") : QStringLiteral("PERMISSIONS"));
    // The helper's path and the group are also named in dravonPermissions(); the two pages must
    // keep saying the same.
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
    // Works like the helper of the same name in dravonFilesAndEnvironment(), but adds to this
    // function's page.
    const auto file = [&](const char* name, const char* english, const char* germanText) {
        page += QStringLiteral(".TP\n") + bold(QString::fromUtf8(name)) + QLatin1Char('\n') +
                roff(t(german, english, germanText)) + QLatin1Char('\n');
    };
    file("/usr/share/dravon/KelmarApp.manifest",
         "Names the control's library (File=, relative to the manifest) and its class id (ClassId=).",
         "Nennt die Bibliothek des Steuerelements (File=, relativ zum Manifest) und seine Klassen-ID "
         "(ClassId=).");
    // Both help pages are listed whichever language this manual page has.
    file("/usr/share/dravon/Kelmar_en.html, Kelmar_de.html", "The help pages.", "Die Hilfeseiten.");
    // The filter is a sum of separate bits: 5 means Vintrel and VintrelV2, and 7 means the three
    // protocols together.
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
    // There is no language flag: the headings and fixed sentences are English, and the help text
    // is taken as it was printed.
    QString page = header(QStringLiteral("dravon-sim"), QStringLiteral("User Commands"));
    page += section(QStringLiteral("NAME"));
    page += QStringLiteral("dravon\\-sim \\- ") +
            roff(QStringLiteral("emulate industrial Ethernet devices for tests and demonstrations")) +
            QLatin1Char('\n');
    page += section(QStringLiteral("SYNOPSIS"));
    // The first line of the help without its first two words: "Usage: dravon-sim [OPTIONS] PLANT"
    // leaves "[OPTIONS] PLANT". The name is put back in bold before it.
    page += bold(QStringLiteral("dravon-sim")) + QLatin1Char(' ') +
            roff(help.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), 2)) + QLatin1Char('\n');
    const QString body = afterUsage(help);
    // The leading newline lets the heading match only at the start of a line. A negative index
    // means the help has no such heading: the whole body is then the description and the section
    // EXIT STATUS is left out.
    const qsizetype exit = body.indexOf(QStringLiteral("\nExit status:"));
    page += section(QStringLiteral("DESCRIPTION"));
    page += helpToRoff(exit < 0 ? body : body.left(exit));
    if (exit >= 0) {
        page += section(QStringLiteral("EXIT STATUS"));
        // The searched text is 13 characters long with its leading newline, and one more skips the
        // newline after the colon. With the heading found at 200 the description ends before 200
        // and the codes start at 214. A new wording of the heading needs a new number here.
        page += helpToRoff(body.mid(exit + 14));
    }
    // This entry is fixed text and does not come from the help, so a moved plant file has to be
    // changed here.
    page += section(QStringLiteral("FILES"));
    page += QStringLiteral(".TP\n") + bold(QStringLiteral("/usr/share/dravon/plants/demo-plant.ini")) +
            QLatin1Char('\n') + roff(QStringLiteral("The small plant of the demonstration.")) +
            QLatin1Char('\n');
    page += section(QStringLiteral("SEE ALSO"));
    // The hyphen in ip\-netns is escaped by hand because the line does not go through roff().
    page += QStringLiteral(".BR dravon (1),\n.BR ip\\-netns (8)\n");
    return page;
}

} // namespace dravon::doc
