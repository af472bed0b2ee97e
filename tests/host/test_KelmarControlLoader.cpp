#include "HostTestSupport.h"
#include "host/HostResources.h"
#include "host/KelmarControlLoader.h"

#include <kelmar/KelmarPlugin.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace dravon;
using dravon::test::FakeInstall;

namespace
{

constexpr const char* kDravonId = "{F0257D61-20FF-485B-BD6D-BFE9A0B95BB4}";

struct Case {
    const char* name;
    // %P: the fake plugin with the right class id, %W: the one with another, %D: the data folder.
    const char* manifest; // nullptr: no manifest at all
    uint32_t reason;
    bool aboutPlugin; // the message names the plugin file, not the manifest
    const char* detail;
};

// Test names carry the case; the listing needs no bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class BrokenControl : public testing::TestWithParam<Case>
{
};

TEST_P(BrokenControl, IsRefusedWithTheFileAndTheReason)
{
    FakeInstall install;
    FakeInstall::writeFile(install.dataDir() + QStringLiteral("/garbage.so"), "this is no shared library\n");
    QString pluginFile;
    if (GetParam().manifest == nullptr) {
        QFile::remove(install.manifest());
    } else {
        QString text = QString::fromUtf8(GetParam().manifest);
        text.replace(QStringLiteral("%P"), QStringLiteral(FAKE_CONTROL_PLUGIN))
            .replace(QStringLiteral("%W"), QStringLiteral(FAKE_WRONG_ID_PLUGIN))
            .replace(QStringLiteral("%D"), install.dataDir());
        install.writeManifest(text);
        const auto file = QRegularExpression(QStringLiteral("File=(.*)\n")).match(text);
        pluginFile = file.captured(1).startsWith(u'/') ? file.captured(1)
                                                       : install.dataDir() + u'/' + file.captured(1);
    }

    KelmarControlLoader loader(false);
    ASSERT_FALSE(loader.Load(install.manifest()));
    EXPECT_EQ(loader.factory(), nullptr);
    EXPECT_EQ(loader.error().reason, GetParam().reason);
    const QString message = ControlLoadErrorText(loader.error(), 0);
    EXPECT_TRUE(message.startsWith(QStringLiteral("The Dravon control could not be loaded.")))
        << message.toStdString();
    const QString named = GetParam().aboutPlugin ? pluginFile : install.manifest();
    EXPECT_TRUE(message.contains(named + u':')) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().detail))) << message.toStdString();
    const QString german = ControlLoadErrorText(loader.error(), 1000);
    EXPECT_TRUE(german.startsWith(QStringLiteral("Das Dravon-Steuerelement konnte nicht geladen werden.")));
}

const Case kCases[] = {
    {"NoManifest", nullptr, IDS_FILE_UNREADABLE, false, "the file cannot be read"},
    {"NotNameValue", "# control\nFile %P\n", IDS_MANIFEST_BAD_LINE, false, "line 2 is not of the form"},
    {"UnknownName", "Library=%P\n", IDS_MANIFEST_UNKNOWN_NAME, false, "gives Library"},
    {"NoFile", "ClassId={F0257D61-20FF-485B-BD6D-BFE9A0B95BB4}\n", IDS_MANIFEST_MISSING_NAME, false,
     "gives no File"},
    {"NoClassId", "File=%P\n", IDS_MANIFEST_MISSING_NAME, false, "gives no ClassId"},
    {"ClassIdNotAGuid", "File=%P\nClassId=Dravon\n", IDS_MANIFEST_NOT_A_CLASS_ID, false,
     "Dravon is not a class id"},
    {"ManifestForAnotherControl", "File=%P\nClassId={00000000-1111-2222-3333-444444444444}\n",
     IDS_MANIFEST_OTHER_CONTROL, false, "not the Dravon control {F0257D61-20FF-485B-BD6D-BFE9A0B95BB4}"},
    {"MissingPlugin", "File=libKelmarCtrl.so\nClassId={F0257D61-20FF-485B-BD6D-BFE9A0B95BB4}\n",
     IDS_PLUGIN_MISSING, true, "the file does not exist"},
    {"UnloadablePlugin", "File=garbage.so\nClassId={F0257D61-20FF-485B-BD6D-BFE9A0B95BB4}\n",
     IDS_PLUGIN_UNLOADABLE, true, "the file is no loadable plugin: "},
    {"WrongClassId", "File=%W\nClassId={F0257D61-20FF-485B-BD6D-BFE9A0B95BB4}\n", IDS_PLUGIN_WRONG_CLASS_ID,
     true, "makes the control {00000000-1111-2222-3333-444444444444}, not {F0257D61"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BrokenControl, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

TEST(KelmarControlLoader, LoadsTheControlTheManifestNamesWithARelativePath)
{
    FakeInstall install;
    const QString relative = QDir(install.dataDir()).relativeFilePath(QStringLiteral(FAKE_CONTROL_PLUGIN));
    install.writeManifest(QStringLiteral("# comment\n\n  File = %1 \nClassId=%2\n")
                              .arg(relative, QString::fromLatin1(kDravonId).toLower()));

    KelmarControlLoader loader(false);
    ASSERT_TRUE(loader.Load(install.manifest())) << ControlLoadErrorText(loader.error(), 0).toStdString();
    ASSERT_NE(loader.factory(), nullptr);
    EXPECT_EQ(loader.pluginFile(), QFileInfo(QStringLiteral(FAKE_CONTROL_PLUGIN)).absoluteFilePath());
    EXPECT_EQ(loader.factory()->classId(), QString::fromLatin1(kDravonId));
}

// With raised privileges the caller could otherwise point the program at code of their own.
TEST(KelmarControlLoader, WithRaisedPrivilegesLoadsOnlyFilesOnlyRootMayChange)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a file to another owner";
    const struct {
        const char* name;
        uid_t owner;
        QFile::Permissions extra;
        bool loads;
    } cases[] = {
        {"root's, 0644", 0, {}, true},
        {"another user's", 65534, {}, false},
        {"writable by all", 0, QFile::WriteOther, false},
        {"writable by the group", 0, QFile::WriteGroup, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeInstall install;
        QFile::setPermissions(install.manifest(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                      QFile::ReadOther | c.extra);
        ASSERT_EQ(chown(install.manifest().toLocal8Bit().constData(), c.owner, 0), 0);
        KelmarControlLoader loader(true);
        EXPECT_EQ(loader.Load(install.manifest()), c.loads) << c.name;
        if (!c.loads) {
            EXPECT_EQ(loader.error().reason, IDS_FILE_NOT_TRUSTED) << c.name;
        }
    }
}

} // namespace
