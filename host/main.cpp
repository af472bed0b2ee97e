#include "host/CKelmarApp.h"
#include "platform/PrivilegedRun.h"

#include <QApplication>

#include <vector>

namespace
{

// With raised privileges (cap_net_raw on the program file) the caller must not choose code
// the process loads: Qt reads plugin folders from the environment and from its own options
// (-platformpluginpath), toolkits it loads read theirs. Only what a window needs stays.
const QStringList kKeptEnvironment = {
    QStringLiteral("DISPLAY"),
    QStringLiteral("XAUTHORITY"),
    QStringLiteral("WAYLAND_DISPLAY"),
    QStringLiteral("XDG_RUNTIME_DIR"),
    QStringLiteral("XDG_SESSION_TYPE"),
    QStringLiteral("XDG_CONFIG_HOME"),
    QStringLiteral("XDG_DATA_HOME"),
    QStringLiteral("XDG_DATA_DIRS"),
    QStringLiteral("HOME"),
    QStringLiteral("USER"),
    QStringLiteral("LOGNAME"),
    QStringLiteral("PATH"),
    QStringLiteral("LANG"),
    QStringLiteral("LANGUAGE"),
    QStringLiteral("LC_*"),
    QStringLiteral("TZ"),
    QStringLiteral("DRAVON_SETTINGS_DIR"),
};

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    const bool privileged = dravon::RunsWithRaisedPrivileges();
    int qtArgc = argc;
    if (privileged) {
        dravon::KeepOnlyEnvironment(kKeptEnvironment);
        qtArgc = 1;
    }
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("KelmarApp"));
    QApplication::setApplicationVersion(QStringLiteral(DRAVON_VERSION_TEXT));
    // Qt's own options were taken out by QApplication; what is left is the program's.
    if (!privileged) {
        args.clear();
        for (int i = 1; i < qtArgc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
    }

    dravon::CKelmarApp kelmar(dravon::HostEnvironment::FromRunningProgram());
    return kelmar.Run(args);
}
