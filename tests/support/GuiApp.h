#pragma once

#include <QApplication>

namespace dravon::test
{

// One QApplication for a widget test program, made on the main thread on first use (never
// at static initialisation: test discovery runs the program without a platform setting).
// It is never destroyed: at exit Qt's own statics (the list of input devices that the test
// functions' mouse and keyboard register) are gone before a static application would be, and
// its destructor would touch them.
inline QApplication& guiApp()
{
    static int argc = 1;
    static char name[] = "dravon-gui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace dravon::test
