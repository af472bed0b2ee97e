#include "cli/Commands.h"

#include "cli/CliText.h"
#include "cli/CommandTable.h"
#include "cli/Console.h"
#include "cli/Interrupt.h"
#include "strings/Language.h"

namespace dravon::cli
{

int run(const QStringList& arguments)
{
    QStringList args = arguments;
    // --lang may stand anywhere; it applies before any text is made.
    bool german = languageFromEnvironmentIsGerman();
    // The last --lang wins, and "--" ends the search. A --lang without a value is passed over here
    // and left to the later steps.
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString value;
        if (args[i] == QLatin1String("--"))
            break;
        if (args[i] == QLatin1String("--lang") && i + 1 < args.size())
            value = args[i + 1];
        else if (args[i].startsWith(QLatin1String("--lang=")))
            value = args[i].mid(7);
        else
            continue;
        if (value != QLatin1String("en") && value != QLatin1String("de"))
            return usage(QStringLiteral("--lang takes en or de: ") + value);
        german = value == QLatin1String("de");
    }
    (void)SetLanguage(german ? LCID_GERMAN : LCID_ENGLISH);
    Interrupt::install();
    setMessageSink([](const QString&, const QString& message) { err(message); });

    qsizetype commandAt = -1;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--lang")) {
            // Skips the value as well; otherwise "de" in "--lang de scan" would be taken for the
            // command.
            ++i;
            continue;
        }
        if (!args[i].startsWith(QLatin1Char('-'))) {
            commandAt = i;
            break;
        }
        if (args[i] == QLatin1String("-h") || args[i] == QLatin1String("--help")) {
            out(programHelp());
            return ExitOk;
        }
        if (args[i] == QLatin1String("--version")) {
            out(QStringLiteral("dravon %1\n").arg(QStringLiteral(DRAVON_VERSION_TEXT)));
            return ExitOk;
        }
        if (!args[i].startsWith(QLatin1String("--lang=")))
            return usage(said("unknown option before the command: ", u"unbekannte Option vor dem Befehl: ") +
                         args[i]);
    }
    if (commandAt < 0)
        return usage(said("no command given", u"kein Befehl angegeben"));
    const QString command = args[commandAt];
    // Only the name goes. A --lang before it stays in args, so whoever reads them must accept that
    // option.
    args.remove(commandAt);

    const Command* found = findCommand(command);
    if (!found)
        return usage(said("unknown command: ", u"unbekannter Befehl: ") + command);
    Invocation invocation{*found, args, {}};
    // A command without a synopsis reads its arguments itself.
    if (!found->synopsis)
        return found->run(invocation);
    int exitCode = ExitUsage;
    const auto parsed = parseCommand(*found, args, &exitCode);
    if (!parsed)
        return exitCode;
    // The help is already printed, so the handler must not run.
    if (parsed->help)
        return ExitOk;
    invocation.parsed = *parsed;
    return found->run(invocation);
}

} // namespace dravon::cli
