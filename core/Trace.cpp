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
    b.text += line;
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
    return b.text;
}

QString ReadTracePath()
{
    SettingsStore& store = SettingsStore::machine();
    const auto value = store.value(QStringLiteral("Dravon"), QStringLiteral("TracePath"));
    if (!value)
        return {};
    QString path;
    if (value->typeId() == QMetaType::QString) {
        path = value->toString();
    } else if (value->typeId() == QMetaType::QStringList) {
        // The INI store reads an unquoted comma as a list separator; a path may hold commas,
        // so the value is taken whole, as written.
        const auto raw = store.rawValue(QStringLiteral("Dravon"), QStringLiteral("TracePath"));
        if (!raw)
            return {};
        path = *raw;
    } else {
        return {};
    }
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
