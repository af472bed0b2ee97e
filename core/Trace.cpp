#include "core/Trace.h"

#include "platform/SettingsStore.h"

#include <QFile>

#include <optional>

#include <mutex>

namespace dravon
{

namespace
{

constexpr qsizetype kMaxPathChars = 260;

struct TraceBuffer {
    std::mutex mutex;
    QString text;
};

TraceBuffer& buffer()
{
    // Never destroyed: a worker abandoned at exit may still append after main() returned.
    static TraceBuffer* instance = new TraceBuffer;
    return *instance;
}

} // namespace

void AppendTrace(const QString& line)
{
    auto& b = buffer();
    std::lock_guard lock(b.mutex);
    // Characters are copied, never the caller's shared block: the buffer's next append in place
    // must not hinge on another thread dropping its copy, a hand-over inside Qt that ThreadSanitizer
    // cannot see.
    b.text.append(line.constData(), line.size());
}

void ClearTrace()
{
    auto& b = buffer();
    std::lock_guard lock(b.mutex);
    b.text.clear();
}

QString traceText()
{
    auto& b = buffer();
    std::lock_guard lock(b.mutex);
    return QString(b.text.constData(), b.text.size()); // a copy of its own, for the same reason
}

QString ReadTracePath()
{
    // A path may hold commas, which the INI store reads as list separators: taken whole.
    const auto text = SettingsStore::machine().text(QStringLiteral("Dravon"), QStringLiteral("TracePath"));
    if (!text)
        return {};
    QString path = *text;
    // The value is read into a buffer of 260 characters with its terminator.
    if (path.size() >= kMaxPathChars)
        return {};
    const qsizetype nul = path.indexOf(QChar(0));
    if (nul >= 0)
        path.truncate(nul);
    return path;
}

HRESULT WriteTraceFile(const QString& path, const QString& text)
{
    if (path.isEmpty())
        return E_INVALIDARG;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return E_FAIL;
    // UTF-8 keeps every character; a narrow conversion would end the file at the first
    // character beyond Latin-1 and lose the rest of the trace.
    QByteArray bytes = text.toUtf8();
    bytes.append('\n');
    file.write(bytes);
    file.close();
    return S_OK;
}

} // namespace dravon
