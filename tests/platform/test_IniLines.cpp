/*
 * Tests how a settings file is rewritten without losing what a person put into it. The first test
 * feeds keepIniLines the old file and the writer's complete new one and compares the merged text;
 * the second makes the same kind of changes through a SettingsStore and reads the file from disk.
 */
#include "platform/IniLines.h"
#include "platform/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dravon;

namespace
{

TEST(IniLines, APersonsLinesStayAndOnlyTheWritersChangesComeIn)
{
    // Order and comments come from the old file, keys and values from the written one. In the
    // second row the writer puts [DCP] first, yet [Dravon] stays on top and only eth1=0 is added,
    // after eth0=1. Backslashes decide where a value ends: a single one at the line's end
    // continues it, while a doubled one is a literal backslash and ends there.
    static const struct {
        const char* name;
        const char* before;
        const char* written; // as QSettings writes the file whole
        const char* kept;
    } rows[] = {
        {"a changed value keeps its place and the comments around it",
         "; the machine's settings\n[Dravon]\n; where the trace goes\nTracePath=/var/log/a.txt\n",
         "[Dravon]\nTracePath=/var/log/b.txt\n",
         "; the machine's settings\n[Dravon]\n; where the trace goes\nTracePath=/var/log/b.txt\n"},
        {"a new key comes at the end of its section",
         "[Dravon]\nTracePath=/t\n\n; adapters\n[DCP]\neth0=1\n[VintrelV2]\nTest=0\n",
         "[DCP]\neth0=1\neth1=0\n\n[Dravon]\nTracePath=/t\n\n[VintrelV2]\nTest=0\n",
         "[Dravon]\nTracePath=/t\n\n; adapters\n[DCP]\neth0=1\neth1=0\n[VintrelV2]\nTest=0\n"},
        {"a new section comes at the end", "; mine\n[Dravon]\nTracePath=/t\n",
         "[DCP]\neth0=1\n\n[Dravon]\nTracePath=/t\n", "; mine\n[Dravon]\nTracePath=/t\n\n[DCP]\neth0=1\n"},
        {"a removed key goes, its comment stays", "[DCP]\n; the lab's adapter\neth0=1\neth1=1\n",
         "[DCP]\neth1=1\n", "[DCP]\n; the lab's adapter\neth1=1\n"},
        {"keys the program does not know stay where they are",
         "[Dravon]\nTracePath=/t\nOwnKey=kept\n[Mine]\nx=1\n",
         "[Dravon]\nOwnKey=kept\nTracePath=/u\n\n[Mine]\nx=1\n",
         "[Dravon]\nTracePath=/u\nOwnKey=kept\n[Mine]\nx=1\n"},
        {"a key given twice stands once, where the first was", "[DCP]\neth0=1\n# again\neth0=0\n",
         "[DCP]\neth0=0\n", "[DCP]\neth0=0\n# again\n"},
        {"a value over two lines is replaced whole", "[Dravon]\nTracePath=/a\\\nb\n; after\n",
         "[Dravon]\nTracePath=/c\n", "[Dravon]\nTracePath=/c\n; after\n"},
        {"an empty file is the writer's", "", "[DCP]\neth0=1\n", "[DCP]\neth0=1\n"},
        {"a value ending in a written-out backslash ends its line", "[Dravon]\nTracePath=C:\\\\\n; after\n",
         "[Dravon]\nTracePath=D:\\\\\n", "[Dravon]\nTracePath=D:\\\\\n; after\n"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(keepIniLines(row.before, row.written).toStdString(), std::string(row.kept)) << row.name;
}

// The store as the programs use it: a selection written into a file a person commented.
TEST(IniLines, TheSettingsStoreKeepsCommentsAndUnknownKeysWhenItWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Dravon.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("; The machine's settings (see dravon(1)).\n[Dravon]\n; the trace\nTracePath=/var/log/dravon/"
               "last-scan.txt\nSite=Hall 3\n");
    // Flushes the text to disk before the store opens the same path, and frees the QFile object
    // for reading later.
    file.close();
    SettingsStore store(path);
    // The three calls cover the three kinds of change: a key in a new section, a new value for an
    // existing key, and a removal.
    store.setValue("DCP", "eth0", 1);
    store.setValue("Dravon", "TracePath", "/tmp/trace.txt");
    store.remove("Dravon", "Site");
    // The store still exists here, so its changes must have reached the disk without waiting for
    // its destructor.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(),
              "; The machine's settings (see dravon(1)).\n[Dravon]\n; the trace\n"
              "TracePath=/tmp/trace.txt\n\n[DCP]\neth0=1\n");
    EXPECT_EQ(store.text("DCP", "eth0"), QStringLiteral("1"));
}

} // namespace
