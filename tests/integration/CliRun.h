#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace dravon::test
{

// One run of the built command line: its exit code and what it printed.
struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline CliRun runDravon(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(DRAVON_CLI_PATH), args);
    CliRun r;
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace dravon::test
