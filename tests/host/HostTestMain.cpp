// The host's widget tests run in one QApplication that ends with main: a function-static one
// would be destroyed after Qt's own statics (the input device registry that key clicks fill)
// and crash the process on its way out.

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Test discovery starts the program without the test's environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
