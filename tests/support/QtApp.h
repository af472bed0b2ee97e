#pragma once

#include <QCoreApplication>

namespace dravon::test
{

// One QCoreApplication for the whole test program, made on the main thread on first use.
inline QCoreApplication& qtApp()
{
    static int argc = 1;
    static char name[] = "dravon-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

} // namespace dravon::test
