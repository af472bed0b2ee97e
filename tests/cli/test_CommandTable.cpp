#include "cli/CommandTable.h"

#include "cli/CliText.h"
#include "strings/Language.h"

#include <gtest/gtest.h>

#include <set>

namespace dravon::cli
{
namespace
{

// The program help in one language.
QString helpIn(uint32_t language)
{
    (void)SetLanguage(language);
    const QString help = programHelp();
    (void)SetLanguage(LCID_ENGLISH);
    return help;
}

// The command names of a program help's command list, each once, in its order.
QStringList listedCommands(const QString& help, const QString& heading)
{
    QStringList names;
    const QStringList lines = help.section(heading + QLatin1Char('\n'), 1).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.isEmpty())
            break;
        if (!line.startsWith(QStringLiteral("  ")) || line.at(2) == QLatin1Char(' '))
            continue; // the text of the entry above goes on
        const QString name = line.mid(2).section(QLatin1Char(' '), 0, 0);
        if (names.isEmpty() || names.last() != name)
            names << name;
    }
    return names;
}

TEST(CommandTable, EveryCommandHasItsHelpInBothLanguagesAndItsSteps)
{
    std::set<QString> names;
    for (const Command& c : commands()) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(names.insert(name).second) << "listed twice";
        ASSERT_TRUE(c.help && c.helpGerman);
        // Every entry of the help names its command, in both languages alike.
        for (const char16_t* help : {c.help, c.helpGerman}) {
            const QStringList lines = QString::fromUtf16(help).split(QLatin1Char('\n'));
            EXPECT_EQ(lines.size(), QString::fromUtf16(c.help).split(QLatin1Char('\n')).size());
            for (const QString& line : lines) {
                EXPECT_TRUE(line.startsWith(QLatin1Char('\t')) || line.startsWith(name + QLatin1Char(' ')) ||
                            line.startsWith(name + QLatin1Char('\t')))
                    << line.toStdString();
                EXPECT_FALSE(line.section(QLatin1Char('\t'), 1).trimmed().isEmpty()) << line.toStdString();
            }
        }
        EXPECT_EQ(!c.note, !c.noteGerman);
        EXPECT_EQ(!c.wrongArguments, !c.wrongArgumentsGerman);
        ASSERT_TRUE(c.run);
        // A command on one device has a request and the protocols that can carry it.
        EXPECT_EQ(c.targetProtocols != 0, c.request != nullptr);
        EXPECT_TRUE(!c.check || c.request);
        // The scan before a request has its own time; a scan command's -t is its time.
        EXPECT_EQ(c.targetProtocols != 0, (c.options & OptScanTime) != 0);
        EXPECT_FALSE(c.timeoutIsScanTime && c.targetProtocols);
        EXPECT_EQ(findCommand(name), &c);
    }
    EXPECT_EQ(findCommand(QStringLiteral("help")), nullptr);
}

TEST(CommandTable, TheProgramHelpListsExactlyTheTable)
{
    QStringList table;
    for (const Command& c : commands())
        table << QString::fromLatin1(c.name);
    EXPECT_EQ(listedCommands(helpIn(LCID_ENGLISH), QStringLiteral("Commands:")), table);
    EXPECT_EQ(listedCommands(helpIn(LCID_GERMAN), QStringLiteral("Befehle:")), table);
}

TEST(CommandTable, EntriesLineUpInOneColumnAndLongOnesGoOnBelowIt)
{
    const QString english = helpIn(LCID_ENGLISH);
    EXPECT_TRUE(
        english.contains(QStringLiteral("\n  scan                      scan and print the device list\n")));
    EXPECT_TRUE(english.contains(
        QStringLiteral("\n  set-ip TARGET IP MASK [GATEWAY]   set a device's address; without GATEWAY a DCP\n"
                       "                            device keeps its current gateway\n")));
    EXPECT_TRUE(english.startsWith(QStringLiteral("Usage: dravon [--lang en|de] COMMAND")));
    // Raw access is the capture helper's, for the group: never a capability of the program's own.
    EXPECT_TRUE(english.endsWith(QStringLiteral("use it through the capture helper dravon-capture.\n")));
    EXPECT_FALSE(english.contains(QStringLiteral("setcap")));
    const QString german = helpIn(LCID_GERMAN);
    EXPECT_FALSE(german.contains(QStringLiteral("setcap")));
    EXPECT_TRUE(german.contains(QString::fromUtf8("\n  plan template [DATEI]     einen Plan der gefundenen "
                                                  "Ger\xC3\xA4te schreiben, zum Bearbeiten\n\n")));
}

TEST(CommandTable, ACommandTakesTheOptionsOfItsRowAndNoOthers)
{
    const struct {
        QStringList args;
        uint32_t bit;
    } options[] = {
        {{"-i", "eth0"}, OptAdapter},     {{"-f", "json"}, OptFormat | OptListFormat},
        {{"-s", "100"}, OptScanTime},     {{"--temporary"}, OptTemporary},
        {{"--set", "x.xml"}, OptSetFile},
    };
    for (const Command& c : commands()) {
        if (!c.synopsis)
            continue; // reads its arguments itself
        QStringList arguments;
        for (int i = 0; i < c.leastArguments; ++i)
            arguments << QStringLiteral("00-11-22-33-44-55");
        for (const auto& o : options) {
            int exitCode = -1;
            const auto parsed = parseCommand(c, arguments + o.args, &exitCode);
            EXPECT_EQ(parsed.has_value(), (c.options & o.bit) != 0)
                << c.name << " " << o.args.join(' ').toStdString();
            EXPECT_EQ(exitCode, parsed ? -1 : ExitUsage);
        }
        int exitCode = -1;
        const auto parsed = parseCommand(c, arguments + QStringList{"-t", "3000", "-p", "dcp"}, &exitCode);
        // A command that does not scan takes neither.
        ASSERT_EQ(parsed.has_value(), (c.options & OptNoScan) == 0) << c.name;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->options.timeoutMs, 3000u);
        EXPECT_EQ(parsed->options.scanMs, c.timeoutIsScanTime ? 3000u : kDefaultScanMs) << c.name;
        EXPECT_EQ(parsed->options.protocols, uint32_t{ProtoDcp});
        EXPECT_TRUE(parsed->options.protocolsGiven);
    }
}

TEST(CommandTable, ACommandTakesOnlyTheFormatsItPrints)
{
    const struct {
        const char* command;
        const char* format;
        bool accepted;
    } cases[] = {
        {"scan", "table", true},     {"scan", "ndjson", true},    {"scan", "csv", true},
        {"scan", "xml", true},       {"adapters", "table", true}, {"adapters", "json", true},
        {"adapters", "xml", true},   {"adapters", "csv", false},  {"adapters", "ndjson", false},
        {"adapters", "yaml", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " -f " + c.format);
        int exitCode = -1;
        const auto parsed = parseCommand(*findCommand(QString::fromLatin1(c.command)),
                                         {QStringLiteral("-f"), QString::fromLatin1(c.format)}, &exitCode);
        EXPECT_EQ(parsed.has_value(), c.accepted);
        EXPECT_EQ(exitCode, c.accepted ? -1 : ExitUsage);
    }
}

TEST(CommandTable, TheNumberOfArgumentsIsCheckedByTheRow)
{
    const struct {
        const char* command;
        int given;
        bool accepted;
    } cases[] = {
        {"scan", 0, true},    {"scan", 1, false},   {"export", 0, false},  {"export", 1, true},
        {"set-ip", 2, false}, {"set-ip", 3, true},  {"set-ip", 4, true},   {"set-ip", 5, false},
        {"dhcp", 3, true},    {"signal", 2, false}, {"adapters", 5, true}, // adapters judges its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " with " << c.given);
        const Command* command = findCommand(QString::fromLatin1(c.command));
        ASSERT_TRUE(command) << c.command;
        int exitCode = -1;
        const auto parsed = parseCommand(*command, QStringList(c.given, QStringLiteral("x")), &exitCode);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.command << " with " << c.given;
        EXPECT_EQ(exitCode, parsed ? -1 : ExitUsage);
    }
}

} // namespace
} // namespace dravon::cli
