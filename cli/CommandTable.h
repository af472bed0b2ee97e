#pragma once

#include "core/CEthernetBaseDevice.h"
#include "core/RequestRules.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>

// The command line's commands, each once: its options, its help in both languages, its
// argument count and its handler. The program help, the option parser and the dispatch all
// read this table.
namespace dravon::cli
{

using dravon::kDefaultScanMs;

// What the options of one command line asked for.
struct Options {
    uint32_t protocols = ProtoVintrel | ProtoDcp | ProtoVintrelV2;
    uint32_t timeoutMs = 0; // 0: the operation's default
    uint32_t scanMs = kDefaultScanMs;
    QString format = QStringLiteral("table");
    QStringList adapters;
    bool temporary = false;
    bool protocolsGiven = false;
    bool force = false;  // send although another device holds the name or address
    bool remove = false; // set-ip --remove: take the address away (0.0.0.0/0.0.0.0)
};

// One command's arguments once its options are read.
struct Parsed {
    QStringList positional;
    Options options;
    QString propertiesFile; // properties --set FILE
    bool help = false;
};

// Options a command takes beyond -h and --lang, which every command takes, and -p and -t,
// which every command takes that scans.
enum CommandOption : uint32_t {
    OptAdapter = 0x01,     // -i ADAPTER: DCP on this adapter only
    OptFormat = 0x02,      // -f FORMAT: table, json, ndjson, csv or xml
    OptScanTime = 0x04,    // -s MS: the scan before a request
    OptTemporary = 0x08,   // --temporary
    OptSetFile = 0x10,     // --set FILE
    OptForce = 0x20,       // --force: send although another device holds the value
    OptRemove = 0x40,      // --remove: take the device's address away
    OptNoScan = 0x80,      // neither -p nor -t: the command does not scan
    OptListFormat = 0x100, // -f FORMAT: table, json or xml (a list that is no device list)
};

struct Command;
struct TargetJob;

// One run of a command: its arguments as given after its name and, unless the command reads
// them itself, as the table's parser read them.
struct Invocation {
    const Command& command;
    QStringList arguments;
    Parsed parsed;
};

using CommandHandler = int (*)(const Invocation& invocation);
// A step of a command on one device (TargetCommands.cpp); returns an exit code.
using TargetStep = int (*)(TargetJob& job);

// Argument counts beyond this are the handler's to judge.
constexpr int kAnyArguments = -1;

struct Command {
    const char* name;
    // The command's entries in the program help: "USAGE\tTEXT" per line; a line that starts
    // with a tab goes on with the text above.
    const char16_t* help;
    const char16_t* helpGerman;
    // What follows "Usage: dravon NAME" in the command's own help; null for a command that
    // reads its arguments itself (it has a help of its own).
    const char* synopsis;
    uint32_t options; // CommandOption bits
    // -t sets the scan time instead of a request's time-out.
    bool timeoutIsScanTime;
    // The protocols over which the command can reach one device; 0 for commands without TARGET.
    uint32_t targetProtocols;
    // How many arguments it takes (TARGET included), and what to say otherwise (null: that the
    // number is wrong).
    int leastArguments;
    int mostArguments;
    const char16_t* wrongArguments;
    const char16_t* wrongArgumentsGerman;
    // A note after the options in the command's own help, or null.
    const char16_t* note;
    const char16_t* noteGerman;
    CommandHandler run;
    // Commands on one device: the values are checked before the scan, the request is sent
    // to the device that was found.
    TargetStep check;
    TargetStep request;
};

// The table, in the order of the program help.
std::span<const Command> commands();
const Command* findCommand(const QString& name);

// The program help in the current language.
QString programHelp();
// A command's synopsis in the current language: its placeholders (FILE, TARGET, BASELINE) in
// the words of the language's usage lines.
QString synopsisText(const Command& command);

// Reads one command's options and checks how many arguments it got; nullopt after printing
// a usage error (its exit code in *exitCode). With --help the command's help is printed and
// help set.
std::optional<Parsed> parseCommand(const Command& command, const QStringList& args, int* exitCode);

// The command line's own usage texts in the current language.
QString said(const char* english, const char16_t* germanText);
// One of a command's own texts in the current language.
QString inLanguage(const char16_t* english, const char16_t* german);
// Prints a usage error and where to look; returns the exit code of a bad command line.
int usage(const QString& message);

} // namespace dravon::cli
