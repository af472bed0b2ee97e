#include "platform/IniLines.h"

#include <QList>

#include <map>
#include <set>
#include <vector>

namespace dravon
{

namespace
{

// A key line's key, or empty for a comment, a blank line or anything else.
QByteArray keyOf(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#') || t.startsWith('['))
        return {};
    const qsizetype equals = t.indexOf('=');
    return equals > 0 ? t.left(equals).trimmed() : QByteArray();
}

// "[name]" gives name; anything else nothing.
bool sectionOf(const QByteArray& line, QByteArray& name)
{
    const QByteArray t = line.trimmed();
    if (!t.startsWith('['))
        return false;
    const qsizetype close = t.indexOf(']');
    name = t.mid(1, close < 0 ? -1 : close - 1).trimmed();
    return true;
}

// A line ending in a backslash goes on in the next one; two backslashes are one written out
// ("C:\\" as QSettings writes "C:\"), which ends the line.
bool continues(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    qsizetype backslashes = 0;
    while (backslashes < t.size() && t[t.size() - 1 - backslashes] == '\\')
        ++backslashes;
    return backslashes % 2 == 1;
}

struct Written {
    std::vector<QByteArray> order; // sections in the writer's order
    std::map<QByteArray, std::vector<std::pair<QByteArray, QByteArray>>> keys; // section: (key, lines)
};

Written parse(const QByteArray& text)
{
    Written w;
    QByteArray section = "General";
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray name;
        if (sectionOf(lines[i], name)) {
            section = name;
            if (!w.keys.count(section))
                w.order.push_back(section);
            w.keys[section];
            continue;
        }
        const QByteArray key = keyOf(lines[i]);
        if (key.isEmpty())
            continue;
        QByteArray whole = lines[i];
        while (continues(lines[i]) && i + 1 < lines.size())
            whole += '\n' + lines[++i];
        if (!w.keys.count(section))
            w.order.push_back(section);
        w.keys[section].emplace_back(key, whole);
    }
    return w;
}

} // namespace

QByteArray keepIniLines(const QByteArray& before, const QByteArray& written)
{
    if (before.trimmed().isEmpty())
        return written;
    const Written w = parse(written);
    std::set<std::pair<QByteArray, QByteArray>> used;
    std::set<QByteArray> seenSections;
    QByteArray out;
    QByteArray section = "General";
    const auto lineFor = [&](const QByteArray& s, const QByteArray& key) -> const QByteArray* {
        const auto it = w.keys.find(s);
        if (it == w.keys.end())
            return nullptr;
        for (const auto& [k, line] : it->second)
            if (k == key)
                return &line;
        return nullptr;
    };
    // The writer's keys of a section that the old file did not have, after its last line.
    const auto closeSection = [&](const QByteArray& s) {
        const auto it = w.keys.find(s);
        if (it == w.keys.end())
            return;
        for (const auto& [k, line] : it->second)
            if (used.insert({s, k}).second)
                out += line + '\n';
    };
    QList<QByteArray> lines = before.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    seenSections.insert(section);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray name;
        if (sectionOf(lines[i], name)) {
            closeSection(section);
            section = name;
            seenSections.insert(section);
            out += lines[i] + '\n';
            continue;
        }
        const QByteArray key = keyOf(lines[i]);
        if (key.isEmpty()) {
            out += lines[i] + '\n';
            continue;
        }
        while (continues(lines[i]) && i + 1 < lines.size())
            ++i;
        // A key given twice: the writer's line stands once, where the first was.
        if (used.count({section, key}))
            continue;
        if (const QByteArray* line = lineFor(section, key)) {
            used.insert({section, key});
            out += *line + '\n';
        }
    }
    closeSection(section);
    for (const QByteArray& s : w.order) {
        if (seenSections.count(s))
            continue;
        const auto& keys = w.keys.at(s);
        if (keys.empty())
            continue;
        if (!out.isEmpty() && !out.endsWith("\n\n"))
            out += '\n';
        out += '[' + s + "]\n";
        closeSection(s);
    }
    return out;
}

} // namespace dravon
