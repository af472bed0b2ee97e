#include "cli/CommandHandlers.h"

#include "cli/CliText.h"
#include "cli/Console.h"
#include "cli/Interrupt.h"
#include "cli/Session.h"
#include "control/DeviceCommands.h"
#include "strings/Language.h"

#include <QFile>

// The commands on one device: the arguments become a request of the control's commands
// (control/DeviceCommands.h), whose outcome is printed here.
namespace dravon::cli
{

struct TargetJob {
    const Command& command;
    const QStringList& args; // TARGET first
    const Parsed& parsed;
    CommandRequest request{};
};

namespace
{

// Prints what the command came to and gives the exit code.
int printOutcome(const dravon::CommandOutcome& outcome)
{
    for (const QString& message : outcome.messages)
        err(message);
    if (outcome.usageRefusal)
        err(said("try 'dravon --help'", u"siehe 'dravon --help'"));
    if (!outcome.result.isEmpty())
        out(outcome.result + QLatin1Char('\n'));
    if (outcome.interrupted)
        return Interrupt::exitCode();
    return outcome.exitCode;
}

int onTarget(const Invocation& invocation)
{
    const Command& command = invocation.command;
    const Parsed& p = invocation.parsed;
    TargetJob job{command, p.positional, p};
    CommandRequest& r = job.request;
    const auto target = parseTarget(job.args[0]);
    if (!target)
        return usage(text(Msg::BadTarget).arg(job.args[0]));
    const uint32_t reachable = command.targetProtocols;
    r.protocols = p.options.protocolsGiven ? p.options.protocols & reachable : reachable;
    if (r.protocols == 0)
        return usage(text(Msg::ProtocolNotForCommand)
                         .arg(QString::fromLatin1(command.name), protocolNames(reachable)));
    r.commandName = QString::fromLatin1(command.name);
    r.targetText = job.args[0];
    r.mac = target->mac;
    r.ip = target->ip;
    r.protocolsGiven = p.options.protocolsGiven;
    r.scanMs = p.options.scanMs;
    r.timeoutMs = p.options.timeoutMs;
    r.temporary = p.options.temporary;
    r.force = p.options.force;
    r.remove = p.options.remove;
    if (command.check)
        if (const int checked = command.check(job); checked != ExitOk)
            return checked;
    if (const int read = command.request(job); read != ExitOk)
        return read;
    // Every value is checked before anything is asked, so a wrong one neither waits nor sends.
    if (const dravon::CommandOutcome checked = checkCommand(r); checked.exitCode != ExitOk)
        return printOutcome(checked);

    Options options = p.options;
    options.protocols = r.protocols;
    Session session(options);
    QObject context;
    if (messagesToTerminal())
        QObject::connect(&session.session(), &DeviceSession::scanProgress, &context,
                         [&](uint percent, int found) { session.drawBar(percent, found); });
    const dravon::CommandOutcome outcome = runCommand(session.session(), r);
    session.clearBar();
    return printOutcome(outcome);
}

} // namespace

int runOnTarget(const Invocation& invocation)
{
    return reportLosses(onTarget(invocation), false);
}

int checkSetIp(TargetJob& job)
{
    const QStringList& a = job.args;
    CommandRequest& r = job.request;
    if (r.remove)
        return ExitOk; // the parser took TARGET alone with it
    r.gatewayGiven = a.size() == 4;
    for (int i = 1; i < a.size(); ++i) {
        const auto v = parseIpv4(a[i]);
        if (!v)
            return usage(text(Msg::BadAddress).arg(a[i]));
        (i == 1 ? r.newIp : i == 2 ? r.mask : r.gateway) = *v;
    }
    return ExitOk;
}

int checkSetName(TargetJob& job)
{
    job.request.name = job.args[1];
    return ExitOk;
}

int checkDhcp(TargetJob& job)
{
    const QStringList& a = job.args;
    static const QStringList modes = {"mac", "name", "client-id"};
    const qsizetype mode = modes.indexOf(a[1].toLower());
    if (mode < 0)
        return usage(text(Msg::DhcpModeWords).arg(a[1]));
    job.request.dhcpMode = static_cast<uint32_t>(mode);
    if ((job.request.dhcpMode == 2) != (a.size() == 3))
        return usage(text(Msg::ClientIdOnlyForClientId));
    if (a.size() == 3)
        job.request.clientId = a[2];
    return ExitOk;
}

int requestSetIp(TargetJob& job)
{
    job.request.command = DeviceCommand::SetIp;
    return ExitOk;
}

int requestSetName(TargetJob& job)
{
    job.request.command = DeviceCommand::SetName;
    return ExitOk;
}

int requestDhcp(TargetJob& job)
{
    job.request.command = DeviceCommand::Dhcp;
    return ExitOk;
}

int requestSignal(TargetJob& job)
{
    job.request.command = DeviceCommand::Signal;
    return ExitOk;
}

int requestReset(TargetJob& job)
{
    job.request.command = DeviceCommand::Reset;
    return ExitOk;
}

int requestProperties(TargetJob& job)
{
    job.request.command = DeviceCommand::Properties;
    const QString& fileName = job.parsed.propertiesFile;
    if (fileName.isEmpty())
        return ExitOk;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
        return ExitUsage;
    }
    job.request.document = QString::fromUtf8(file.readAll());
    return ExitOk;
}

} // namespace dravon::cli
