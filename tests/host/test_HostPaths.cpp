#include "host/HostPaths.h"
#include "host/HostResources.h"

#include <gtest/gtest.h>

using namespace dravon;

namespace
{

TEST(HostPaths, TheDataFolderIsFoundFromTheProgramsFolderAsInstalled)
{
    EXPECT_EQ(ProgramDataDir(QStringLiteral("/opt/dravon/bin/KelmarApp")), "/opt/dravon/share/dravon");
    EXPECT_EQ(ProgramDataDir(QStringLiteral("/usr/lib/../bin/KelmarApp")), "/usr/share/dravon");
    EXPECT_TRUE(ProgramDataDir(QString()).isEmpty());
}

TEST(HostPaths, TheSettingsFileIsNamedAfterTheProgramFile)
{
    EXPECT_EQ(ProfileName(QStringLiteral("/usr/bin/KelmarApp")), "KelmarApp");
    EXPECT_EQ(ProfileName(QStringLiteral("/opt/KelmarApp.test")), "KelmarApp");
    EXPECT_EQ(ProfileName(QString()), QString::fromLatin1(kProgramName));
}

} // namespace
