#include "cli/CommandTable.h"

#include "cli/CliText.h"
#include "cli/Console.h"

#include <QCommandLineParser>

// A command's options: how each is offered to the parser and how what was given is read and
// checked before the command runs.
namespace dravon::cli
{

namespace
{

// The option parser's own complaints, in the current language.
QString parserError(const QString& message)
{
    if (!isGerman())
        return message;
    static const QRegularExpression unknown(QStringLiteral("^Unknown options?:? (.*)\\.$"));
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    if (const auto m = unknown.match(message); m.hasMatch())
        return QStringLiteral("unbekannte Option: %1").arg(m.captured(1));
    if (const auto m = missing.match(message); m.hasMatch())
        return QStringLiteral("fehlender Wert nach '%1'").arg(m.captured(1));
    return message;
}

// Every option a command can take. The parser keeps the addresses of the ones it is given,
// so they stay where they are while it runs.
struct CommandOptions {
    QCommandLineOption help;
    QCommandLineOption protocols;
    QCommandLineOption timeout;
    QCommandLineOption scanTime;
    QCommandLineOption adapter;
    QCommandLineOption format;
    QCommandLineOption temporary;
    QCommandLineOption lang;
    QCommandLineOption force;
    QCommandLineOption remove;
    QCommandLineOption setFile;
};

// A command that acts on a target scans only the protocols that can carry it out.
QCommandLineOption protocolsOption(const Command& command)
{
    return QCommandLineOption(
        {"p", "protocols"},
        command.targetProtocols
            ? said("Protocols to scan: dcp,v1,v2 (default: those that can carry out the command).",
                   u"Protokolle der Suche: dcp,v1,v2 (Vorgabe: die, die den Befehl ausführen können).")
            : said("Protocols to scan: dcp,v1,v2 (default all).",
                   u"Protokolle der Suche: dcp,v1,v2 (Vorgabe: alle)."),
        "LIST");
}

// For a scanning command -t is the scan's time; for one on a target, the request's time-out.
QCommandLineOption timeoutOption(const Command& command)
{
    return QCommandLineOption(
        {"t", "timeout"},
        command.timeoutIsScanTime
            ? said("Scan time in milliseconds (default %1; 0: each protocol's own, %2 for DCP and V2, %3 "
                   "for V1).",
                   u"Suchdauer in Millisekunden (Vorgabe %1; 0: die jedes Protokolls, %2 für DCP und V2, %3 "
                   u"für V1).")
                  .arg(kDefaultScanMs)
                  .arg(kDcpScanDefaultMs)
                  .arg(kVintrelScanDefaultMs)
            : said("Time-out in milliseconds (default: the request's own).",
                   u"Zeitlimit in Millisekunden (Vorgabe: das der Anforderung)."),
        "MS");
}

QCommandLineOption scanTimeOption()
{
    return QCommandLineOption(
        {"s", "scan-time"},
        said("Time in milliseconds of the scan that looks for a device nobody answered for directly "
             "(default %1; 0: each protocol's own, %2 for DCP and V2, %3 for V1).",
             u"Dauer in Millisekunden der Suche nach einem Gerät, für das direkt keiner antwortete "
             u"(Vorgabe %1; 0: die jedes Protokolls, %2 für DCP und V2, %3 für V1).")
            .arg(kDefaultScanMs)
            .arg(kDcpScanDefaultMs)
            .arg(kVintrelScanDefaultMs),
        "MS");
}

QStringList outputFormats(const Command& command)
{
    return (command.options & OptListFormat) != 0 ? QStringList{"table", "json", "xml"}
                                                  : QStringList{"table", "json", "ndjson", "csv", "xml"};
}

QCommandLineOption formatOption(const Command& command)
{
    return QCommandLineOption({"f", "format"},
                              (command.options & OptListFormat) != 0
                                  ? said("Output: table, json or xml.", u"Ausgabe: table, json oder xml.")
                                  : said("Output: table, json, ndjson, csv or xml.",
                                         u"Ausgabe: table, json, ndjson, csv oder xml."),
                              "FORMAT");
}

// PROFINET devices (p-net among them) clear what they stored permanently when they take a
// temporary value.
QCommandLineOption temporaryOption()
{
    return QCommandLineOption(
        "temporary", said("Keep the setting only until the device restarts. The device clears the value it "
                          "stored permanently before: after a restart it has none, not the earlier one.",
                          u"Die Einstellung nur bis zum Neustart des Geräts behalten. Das Gerät löscht den "
                          u"zuvor dauerhaft gespeicherten Wert: nach einem Neustart hat es keinen, nicht den "
                          u"früheren."));
}

CommandOptions commandOptions(const Command& command)
{
    return CommandOptions{
        QCommandLineOption({"h", "help"}, said("Show this text.", u"Diesen Text zeigen.")),
        protocolsOption(command),
        timeoutOption(command),
        scanTimeOption(),
        QCommandLineOption({"i", "adapter"},
                           said("Scan with DCP on this adapter only (repeatable).",
                                u"Mit DCP nur auf diesem Adapter suchen (wiederholbar)."),
                           "ADAPTER"),
        formatOption(command),
        temporaryOption(),
        QCommandLineOption(
            "lang", said("Language of all texts: en or de.", u"Sprache aller Texte: en oder de."), "LANG"),
        QCommandLineOption(
            "force", said("Send even when another device already holds the name or address.",
                          u"Auch senden, wenn ein anderes Gerät den Namen oder die Adresse schon hat.")),
        QCommandLineOption("remove", said("Take the device's address away (0.0.0.0/0.0.0.0).",
                                          u"Dem Gerät die Adresse nehmen (0.0.0.0/0.0.0.0).")),
        QCommandLineOption(
            "set",
            said("Apply the property document in FILE.", u"Das Eigenschaftsdokument in DATEI anwenden."),
            said("FILE", u"DATEI")),
    };
}

// The parser with the options the command takes; asking it about any other makes it complain.
struct GivenOptions {
    const QCommandLineParser& parser;
    QList<const QCommandLineOption*> added;

    bool isSet(const QCommandLineOption& o) const { return added.contains(&o) && parser.isSet(o); }
};

QList<const QCommandLineOption*> addCommandOptions(QCommandLineParser& parser, const Command& command,
                                                   const CommandOptions& o)
{
    // The order in which they are added is the order of the command's help.
    const struct {
        const QCommandLineOption& option;
        uint32_t bit;          // 0: every command takes it
        bool scanning = false; // not taken by a command that does not scan
    } table[] = {{o.help, 0},
                 {o.protocols, 0, true},
                 {o.timeout, 0, true},
                 {o.lang, 0},
                 {o.adapter, OptAdapter},
                 {o.format, OptFormat | OptListFormat},
                 {o.scanTime, OptScanTime},
                 {o.temporary, OptTemporary},
                 {o.setFile, OptSetFile},
                 {o.force, OptForce},
                 {o.remove, OptRemove}};
    QList<const QCommandLineOption*> added;
    for (const auto& row : table) {
        if ((row.bit && !(command.options & row.bit)) || (row.scanning && (command.options & OptNoScan)))
            continue;
        parser.addOption(row.option);
        added.append(&row.option);
    }
    return added;
}

void printCommandHelp(const QCommandLineParser& parser, const Command& command)
{
    QString options = parser.helpText().section('\n', 2);
    if (isGerman())
        options.replace(QStringLiteral("Options:"), QStringLiteral("Optionen:"));
    out(said("Usage: dravon %1 %2\n\n%3", u"Aufruf: dravon %1 %2\n\n%3")
            .arg(QString::fromLatin1(command.name), synopsisText(command), options));
    if (command.note)
        out(inLanguage(command.note, command.noteGerman));
}

bool readProtocols(const GivenOptions& given, const CommandOptions& o, Parsed& p, int* exitCode)
{
    if (!given.isSet(o.protocols))
        return true;
    const auto mask = parseProtocols(given.parser.value(o.protocols));
    if (!mask) {
        *exitCode = usage(said("--protocols takes a list of dcp, v1, v2: ",
                               u"--protocols braucht eine Liste aus dcp, v1, v2: ") +
                          given.parser.value(o.protocols));
        return false;
    }
    p.options.protocols = *mask;
    p.options.protocolsGiven = true;
    return true;
}

bool readTimes(const GivenOptions& given, const Command& command, const CommandOptions& o, Parsed& p,
               int* exitCode)
{
    for (const auto& [option, target] :
         {std::pair{&o.timeout, &p.options.timeoutMs}, std::pair{&o.scanTime, &p.options.scanMs}}) {
        if (!given.isSet(*option))
            continue;
        bool ok = false;
        const uint value = given.parser.value(*option).toUInt(&ok);
        if (!ok || value > 600000) {
            *exitCode = usage(said("--%1 takes milliseconds from 0 to 600000: %2",
                                   u"--%1 braucht Millisekunden von 0 bis 600000: %2")
                                  .arg(option->names().last(), given.parser.value(*option)));
            return false;
        }
        *target = value;
    }
    if (command.timeoutIsScanTime && given.isSet(o.timeout))
        p.options.scanMs = p.options.timeoutMs;
    return true;
}

bool readFormat(const GivenOptions& given, const Command& command, const CommandOptions& o, Parsed& p,
                int* exitCode)
{
    if (!given.isSet(o.format))
        return true;
    p.options.format = given.parser.value(o.format).toLower();
    if (!outputFormats(command).contains(p.options.format)) {
        *exitCode = usage(said("unknown format: ", u"unbekanntes Format: ") + given.parser.value(o.format));
        return false;
    }
    return true;
}

void readSwitches(const GivenOptions& given, const CommandOptions& o, Parsed& p)
{
    if (given.added.contains(&o.adapter))
        p.options.adapters = given.parser.values(o.adapter);
    p.options.temporary = given.isSet(o.temporary);
    p.options.force = given.isSet(o.force);
    p.options.remove = given.isSet(o.remove);
    if (given.isSet(o.setFile))
        p.propertiesFile = given.parser.value(o.setFile);
}

bool checkArgumentCount(const Command& command, const Parsed& p, int* exitCode)
{
    const qsizetype given = p.positional.size();
    // --remove stands for the values: TARGET alone goes with it.
    if (p.options.remove && given != 1) {
        *exitCode = usage(text(Msg::RemoveTakesNoValues));
        return false;
    }
    if (!p.options.remove && (given < command.leastArguments ||
                              (command.mostArguments != kAnyArguments && given > command.mostArguments))) {
        *exitCode =
            usage(command.wrongArguments ? inLanguage(command.wrongArguments, command.wrongArgumentsGerman)
                                         : said("wrong number of arguments; see 'dravon %1 --help'",
                                                u"falsche Anzahl von Argumenten; siehe 'dravon %1 --help'")
                                               .arg(QString::fromLatin1(command.name)));
        return false;
    }
    return true;
}

} // namespace

std::optional<Parsed> parseCommand(const Command& command, const QStringList& args, int* exitCode)
{
    const CommandOptions options = commandOptions(command);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const GivenOptions given{parser, addCommandOptions(parser, command, options)};
    if (!parser.parse(QStringList{QStringLiteral("dravon")} + args)) {
        *exitCode = usage(parserError(parser.errorText()));
        return std::nullopt;
    }
    Parsed p;
    if (given.isSet(options.help)) {
        printCommandHelp(parser, command);
        p.help = true;
        return p;
    }
    p.positional = parser.positionalArguments();
    if (!readProtocols(given, options, p, exitCode) || !readTimes(given, command, options, p, exitCode) ||
        !readFormat(given, command, options, p, exitCode))
        return std::nullopt;
    readSwitches(given, options, p);
    if (!checkArgumentCount(command, p, exitCode))
        return std::nullopt;
    return p;
}

} // namespace dravon::cli
