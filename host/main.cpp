#include "host/CKelmarApp.h"
#include "platform/PrivilegedRun.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // Raw network access is the capture helper's alone: a window program with raised
    // privileges would let its caller choose code it loads (Qt's plugin folders and options),
    // so it does not start with them at all.
    if (dravon::RunsWithRaisedPrivileges()) {
        std::fputs("KelmarApp: started with raised privileges (a file capability or a set-user-id bit), "
                   "which it must not have; dravon-capture alone carries CAP_NET_RAW.\n"
                   "An administrator removes them with: sudo setcap -r \"$(command -v KelmarApp)\"\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KelmarApp"));
    QApplication::setApplicationVersion(QStringLiteral(DRAVON_VERSION_TEXT));
    // Qt's own options were taken out by QApplication; what is left is the program's.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    dravon::CKelmarApp kelmar(dravon::HostEnvironment::FromRunningProgram());
    return kelmar.Run(args);
}
