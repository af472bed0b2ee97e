#pragma once

#include <QApplication>

namespace dravon::test
{

// One QApplication for a widget test program, made on the main thread on first use (never
// at static initialisation: test discovery runs the program without a platform setting).
inline QApplication& guiApp()
{
    static int argc = 1;
    static char name[] = "dravon-gui-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit the input devices it owns would go after the Qt statics they
    // unregister from.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace dravon::test
