#include "platform/SettingsStore.h"

#include <QDir>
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

TEST(SettingsStore, AFileWhoseLinesQSettingsReadsOtherwiseKeepsItsValuesWhenASelectionIsStored)
{
    // The backslash carries the line over its end, so "[th]" is no section to QSettings and the
    // trace path stays in [Dravon]; kept line by line, it would move into [th] and be lost.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/Dravon.ini";
    ASSERT_TRUE(writeFile(path, "[Dravon]\nTrace[v%as11\n\\\n[th]\nTracePath=/tmp/a,b, T\n"));
    ASSERT_EQ(SettingsStore(path).text("Dravon", "TracePath"), QStringLiteral("/tmp/a, b, T"));
    SettingsStore store(path);
    EXPECT_TRUE(store.setValue("DCP", "eth0", 1));
    SettingsStore again(path);
    EXPECT_EQ(again.text("Dravon", "TracePath"), QStringLiteral("/tmp/a, b, T"));
    EXPECT_EQ(again.value("DCP", "eth0")->toInt(), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Dravon.ini"})
        << "no file of the check is left";
}

TEST(SettingsStore, AListWithAZeroCharacterReadsBackAsItsTextInTheNextProcess)
{
    // QSettings writes the second item as "@String(...)" and reads the line back as a list of
    // variants; the file is read as a process that did not write it reads it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/Dravon.ini";
    const char content[] = "[Dravon]\nTracePath=/tmp/a,b\0c\\\n\n";
    ASSERT_TRUE(writeFile(path, QByteArray(content, sizeof content - 1)));
    const QString text = QStringLiteral("/tmp/a, b") + QChar(0) + QStringLiteral("c");
    ASSERT_EQ(SettingsStore(path).text("Dravon", "TracePath"), text);
    EXPECT_TRUE(SettingsStore(path).setValue("DCP", "eth0", 1));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    ASSERT_TRUE(written.contains("@String(")) << "the case this test is about";
    QTemporaryDir other;
    ASSERT_TRUE(writeFile(other.path() + "/Dravon.ini", written));
    EXPECT_EQ(SettingsStore(other.path() + "/Dravon.ini").text("Dravon", "TracePath"), text);
}
