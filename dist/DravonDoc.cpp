// dravon-doc: writes the manual pages and the shell completions at build time. dravon's page
// and the completions come from the command table and the help it prints, so --help, man and
// Tab never disagree; dravon-sim's page from the help text that program prints.
//
//   dravon-doc OUT man dravon en|de            dravon(1)
//   dravon-doc OUT man KelmarApp en|de         KelmarApp(1)
//   dravon-doc OUT man dravon-sim PROGRAM      dravon-sim(1) from what 'PROGRAM --help' prints
//   dravon-doc OUT completion bash|zsh|fish
#include "dist/Completions.h"
#include "dist/ManPages.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace
{

// Returns 2 for a wrong call, for main to hand on; work that fails ends with 1.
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
        result = dravon::doc::simPage(QString::fromUtf8(sim.readAllStandardOutput()));
    } else if (args.size() == 3 && args[0] == QLatin1String("man") &&
               (args[2] == QLatin1String("en") || args[2] == QLatin1String("de"))) {
        const bool german = args[2] == QLatin1String("de");
        if (args[1] == QLatin1String("dravon"))
            result = dravon::doc::dravonPage(german);
        else if (args[1] == QLatin1String("KelmarApp"))
            result = dravon::doc::kelmarAppPage(german);
        else
            return usage();
    } else if (args.size() == 2 && args[0] == QLatin1String("completion")) {
        const auto infos = dravon::doc::commandInfos();
        if (args[1] == QLatin1String("bash"))
            result = dravon::doc::bashCompletion(infos);
        else if (args[1] == QLatin1String("zsh"))
            result = dravon::doc::zshCompletion(infos);
        else if (args[1] == QLatin1String("fish"))
            result = dravon::doc::fishCompletion(infos);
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
