#include "strings/Language.h"

#include "platform/ResultCodes.h"
#include "strings/StringTable.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace dravon
{

namespace
{

struct LanguageRow {
    uint32_t lcid;
    uint32_t offset;
};
constexpr LanguageRow kLanguages[] = {{LCID_ENGLISH, 0}, {LCID_GERMAN, 1000}, {LCID_NEUTRAL, 0}};

// One word so a reader on another thread never sees a language with the other's offset.
std::atomic<uint64_t> g_language{uint64_t(LCID_ENGLISH) << 32};

std::mutex g_sinkMutex;
MessageSink g_sink;

QString fromTable(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QString trimBreaks(QString text)
{
    const auto isTrim = [](QChar c) { return c == u'\r' || c == u'\n' || c == u' '; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrim(text[begin]))
        ++begin;
    while (end > begin && isTrim(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// What the system says of the generic result codes that have no entry in our table.
QString systemResultText(uint32_t code)
{
    struct Row {
        HRESULT code;
        const char* text;
    };
    static constexpr Row rows[] = {
        {E_NOTIMPL, "Not implemented"},
        {E_POINTER, "Invalid pointer"},
        {E_ABORT, "Operation aborted"},
        {E_FAIL, "Unspecified error"},
        {E_ACCESSDENIED, "Access is denied."},
        {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {E_INVALIDARG, "The parameter is incorrect."},
        {OLE_E_NOTRUNNING, "Object is not in the running state"},
    };
    for (const auto& row : rows)
        if (static_cast<uint32_t>(row.code) == code)
            return QString::fromLatin1(row.text);
    return SystemErrorText(code);
}

} // namespace

uint32_t currentLanguage()
{
    return static_cast<uint32_t>(g_language.load() >> 32);
}

uint32_t stringOffset()
{
    return static_cast<uint32_t>(g_language.load() & 0xFFFFFFFFu);
}

bool SetLanguage(uint32_t lcid)
{
    for (const auto& row : kLanguages) {
        if (row.lcid == lcid) {
            g_language.store((uint64_t(row.lcid) << 32) | row.offset);
            return true;
        }
    }
    return false;
}

QString LoadText(uint32_t id)
{
    // The module strings below 1000 are the same in every language.
    const uint32_t wanted = id >= 1000 ? id + stringOffset() : id;
    for (const auto& entry : stringTable())
        if (entry.id == wanted)
            return fromTable(entry.text);
    return {};
}

QString MessageText(uint32_t code)
{
    const bool german = (currentLanguage() & 0xFFFF) == LCID_GERMAN;
    for (const auto& entry : messageTable()) {
        if (entry.code == code) {
            const auto text = german && !entry.german.empty() ? entry.german : entry.english;
            return trimBreaks(fromTable(text));
        }
    }
    return trimBreaks(systemResultText(code));
}

QString SystemErrorText(uint32_t code)
{
    // Only errno values have a system text; anything else would come back as
    // "Unknown error N", which is no text at all.
    if (code == 0 || code > 4095)
        return {};
    char buffer[256];
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    if (!text || std::strncmp(text, "Unknown error", 13) == 0)
        return {};
    return QString::fromLocal8Bit(text);
}

MessageSink setMessageSink(MessageSink sink)
{
    std::lock_guard lock(g_sinkMutex);
    std::swap(g_sink, sink);
    return sink;
}

void ShowMessage(const QString& text)
{
    const QString caption = LoadText(IDS_APPLICATION_NAME);
    MessageSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink) {
        sink(caption, text);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
}

} // namespace dravon
