// The settings file is edited by hand, and every write of the program gives it back its own
// lines (platform/IniLines.h): whatever the file as it was and the writer's file hold, the lines
// kept are lines of one of them or the section lines the writer's keys need, and a second write
// of the same values leaves the file as the first one made it.
//
// Input: the file as it was, a zero byte, the file as QSettings wrote it.
#include "platform/IniLines.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <cstdlib>

using namespace dravon;

namespace
{

constexpr qsizetype kMaxFile = 1024;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A settings file is a few hundred bytes; what goes wrong in a longer one goes wrong in a
    // kibibyte, and the lines are matched in a time that grows with their number squared.
    const qsizetype zero = input.indexOf('\0');
    const QByteArray before = (zero < 0 ? input : input.left(zero)).left(kMaxFile);
    const QByteArray written = (zero < 0 ? QByteArray() : input.mid(zero + 1)).left(kMaxFile);

    // QSettings writes a backslash as two and never carries a line on: a writer's file with a
    // line that goes on is none it writes.
    for (const QByteArray& line : written.split('\n')) {
        const QByteArray t = line.trimmed();
        qsizetype backslashes = 0;
        while (backslashes < t.size() && t[t.size() - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes % 2 == 1)
            return 0;
    }

    const QByteArray kept = keepIniLines(before, written);
    if (before.trimmed().isEmpty()) {
        require(kept == written);
        return 0;
    }
    const QList<QByteArray> beforeLines = before.split('\n');
    const QList<QByteArray> writtenLines = written.split('\n');
    // Hashed, not ordered: the comparisons of an ordered set would be so many more for the
    // fuzzer to follow, all of them this check's own.
    const QSet<QByteArray> known(beforeLines.begin(), beforeLines.end());
    const QSet<QByteArray> writers(writtenLines.begin(), writtenLines.end());
    for (const QByteArray& line : kept.split('\n')) {
        const QByteArray t = line.trimmed();
        // A line of either file, or the head of a section the writer's keys went into.
        require(known.contains(line) || writers.contains(line) || line.isEmpty() ||
                (t.startsWith('[') && t.endsWith(']')));
    }
    // (A file the write left empty is taken for no file the next time: the writer's stands.)
    if (!kept.trimmed().isEmpty())
        require(keepIniLines(kept, written) == kept);
    return 0;
}
