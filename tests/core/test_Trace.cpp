#include "core/Trace.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

using namespace dravon;

TEST(Trace, LinesFromEightThreadsStayWholeAndInOrder)
{
    ClearTrace();
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                AppendTrace(QStringLiteral("Socket %1 is not bound to address %2.\n").arg(t).arg(i));
        });
    for (auto& t : threads)
        t.join();

    const QStringList lines = traceText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), kThreads * kLines);
    std::map<int, int> next;
    for (const QString& line : lines) {
        const QStringList words = line.split(' ');
        ASSERT_EQ(words.size(), 8) << line.toStdString();
        const int thread = words[1].toInt();
        EXPECT_EQ(words[7], QString::number(next[thread]) + ".") << line.toStdString();
        ++next[thread];
    }
    ClearTrace();
    EXPECT_TRUE(traceText().isEmpty());
}

TEST(Trace, WriteKeepsEveryCharacterAndEndsWithAnExtraLineFeed)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/trace.txt";
    const QString text = QString::fromUtf16(u"Device: 00-11-22-33-44-55; DCP\nName \u20AC\u4E2D end\n");
    ASSERT_EQ(WriteTraceFile(path, text), S_OK);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(QString::fromUtf8(bytes), text + "\n");
    EXPECT_TRUE(bytes.endsWith("end\n\n"));

    // A second write replaces the file.
    ASSERT_EQ(WriteTraceFile(path, "Scan started: Vintrel\n"), S_OK);
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Scan started: Vintrel\n\n"));
}

TEST(Trace, PathInAMissingFolderWritesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/missing/trace.txt";
    EXPECT_EQ(WriteTraceFile(path, "x\n"), E_FAIL);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(WriteTraceFile(QString(), "x\n"), E_INVALIDARG);
}

TEST(Trace, TracePathComesFromTheMachineStore)
{
    QTemporaryDir dir;
    qputenv(SettingsStore::kDirVariable, dir.path().toUtf8());
    SettingsStore::resetProcessStores();

    EXPECT_TRUE(ReadTracePath().isEmpty());
    SettingsStore::machine().setValue("Dravon", "TracePath", "/var/tmp/dravon-trace.txt");
    EXPECT_EQ(ReadTracePath(), "/var/tmp/dravon-trace.txt");
    // Longer than a path buffer of 260 characters holds: no path.
    SettingsStore::machine().setValue("Dravon", "TracePath", QString(260, 'a'));
    EXPECT_TRUE(ReadTracePath().isEmpty());
    SettingsStore::machine().setValue("Dravon", "TracePath", QString(259, 'a'));
    EXPECT_EQ(ReadTracePath().size(), 259);

    qunsetenv(SettingsStore::kDirVariable);
    SettingsStore::resetProcessStores();
}

TEST(Trace, ATracePathWithCommasIsReadWholeAndStaysSoWhenTheSelectionIsStored)
{
    const struct {
        QByteArray file;
        const char* path;
    } cases[] = {
        {"[DCP]\nTracePath=/not/this\n[Dravon]\nTracePath=/var/tmp/trace,1.txt\n", "/var/tmp/trace,1.txt"},
        {"[DCP]\nTracePath=/not/this\n[Dravon]\nTracePath=/var/tmp/a, b ,c.txt\n", "/var/tmp/a, b ,c.txt"},
        // Lines the INI reader takes otherwise than they stand: a backslash continues a line, a
        // semicolon ends one. Its items then count, joined as it writes them.
        {"[Dravon]\nX=1\\\n[th]\nTracePath=/var/tmp/a,b\n", "/var/tmp/a, b"},
        {"[Dravon]\nTracePath=/var/tmp/a,b;c\n", "/var/tmp/a, b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath("machine"));
        QFile ini(dir.path() + "/machine/Dravon.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(c.file);
        ini.close();
        qputenv(SettingsStore::kDirVariable, dir.path().toUtf8());
        SettingsStore::resetProcessStores();
        EXPECT_EQ(ReadTracePath(), QString::fromUtf8(c.path));
        // The control stores the adapter selection into the same file, which is written whole:
        // the path must still be the same afterwards.
        SettingsStore::machine().setValue("DCP", "eth0", 0);
        SettingsStore::resetProcessStores();
        EXPECT_EQ(ReadTracePath(), QString::fromUtf8(c.path));
        EXPECT_EQ(SettingsStore::machine().value("DCP", "eth0")->toInt(), 0);
    }
    qunsetenv(SettingsStore::kDirVariable);
    SettingsStore::resetProcessStores();
}
