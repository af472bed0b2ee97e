#include "platform/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dravon;

namespace
{

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

TEST(SettingsStore, EnvironmentRedirectsBothStoresAndValuesPersist)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv(SettingsStore::kDirVariable, dir.path().toUtf8());
    SettingsStore::resetProcessStores();

    EXPECT_TRUE(SettingsStore::machine().setValue("DCP", "eth0", 1));
    EXPECT_TRUE(SettingsStore::user("KelmarApp").setValue("Settings", "Language", 0x407));
    EXPECT_EQ(SettingsStore::machine().filePath(), dir.path() + "/machine/Dravon.ini");
    EXPECT_TRUE(SettingsStore::user("KelmarApp").filePath().startsWith(dir.path() + "/user/"));

    // A fresh store reads what the first one wrote from the file.
    SettingsStore fresh(dir.path() + "/machine/Dravon.ini");
    ASSERT_TRUE(fresh.value("DCP", "eth0").has_value());
    EXPECT_EQ(fresh.value("DCP", "eth0")->toInt(), 1);
    EXPECT_EQ(fresh.keys("DCP"), QStringList{"eth0"});
    EXPECT_FALSE(fresh.value("DCP", "eth1").has_value());

    qunsetenv(SettingsStore::kDirVariable);
    SettingsStore::resetProcessStores();
}

TEST(SettingsStore, UnwritableStoreKeepsValuesInMemory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A regular file where the store's folder should be: not writable, even for root.
    QFile blocker(dir.path() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    SettingsStore store(dir.path() + "/blocked/Dravon.ini");
    // Each write says that the file does not hold it.
    EXPECT_FALSE(store.setValue("DCP", "eth0", 1));
    EXPECT_FALSE(store.setValue("DCP", "eth1", 0));
    EXPECT_EQ(store.value("DCP", "eth0")->toInt(), 1);
    EXPECT_EQ(store.value("DCP", "eth1")->toInt(), 0);
    QStringList keys = store.keys("DCP");
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"eth0", "eth1"}));
    EXPECT_FALSE(QFile::exists(dir.path() + "/blocked/Dravon.ini"));
}

TEST(SettingsStore, AValueAfterASectionNameThatRunsOverALineEndIsRead)
{
    // A backslash at a line's end continues it, also in a section name. QSettings parses
    // sections lazily and would miss the next one until the file is written again.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.path() + "/Dravon.ini",
                          "[Dravon\\\nx]\nk=s\n[Dravon]\nTracePath=/var/tmp/t.txt\n[DCP]\neth0=0\n"));
    SettingsStore store(dir.path() + "/Dravon.ini");
    ASSERT_TRUE(store.value("Dravon", "TracePath").has_value());
    EXPECT_EQ(store.value("Dravon", "TracePath")->toString(), "/var/tmp/t.txt");
    EXPECT_EQ(store.keys("DCP"), QStringList{"eth0"});
}

TEST(SettingsStore, RemovingAnEmptyKeyLeavesItsSectionAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.path() + "/Dravon.ini", "[DCP]\neth0=0\nCaptureBufferKiB=64\n=1\n"));
    SettingsStore store(dir.path() + "/Dravon.ini");
    ASSERT_TRUE(store.keys("DCP").contains(QString()));
    for (const char* key : {"", "/", "\\"})
        store.remove("DCP", key);
    SettingsStore again(dir.path() + "/Dravon.ini");
    ASSERT_TRUE(again.value("DCP", "CaptureBufferKiB").has_value());
    EXPECT_EQ(again.value("DCP", "CaptureBufferKiB")->toString(), "64");
    EXPECT_TRUE(again.value("DCP", "eth0").has_value());
}

TEST(SettingsStore, AValueWithCommasKeepsItsTextWhenAnotherKeyIsSetOrRemoved)
{
    // The file is rewritten whole on every change; a path with commas must not come back as
    // a list with other spacing, naming another file.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.path() + "/Dravon.ini",
                          "[DCP]\nTracePath=/not/this\ngone0=1\n[Dravon]\nTracePath=/tmp/a,b, c.txt\n"));
    SettingsStore store(dir.path() + "/Dravon.ini");
    store.remove("DCP", "TracePath");
    store.setValue("DCP", "eth0", 1);
    store.remove("DCP", "gone0");
    EXPECT_EQ(SettingsStore(dir.path() + "/Dravon.ini").text("Dravon", "TracePath"),
              QStringLiteral("/tmp/a,b, c.txt"));
}
