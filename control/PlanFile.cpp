#include "control/PlanFile.h"

#include "control/FaceText.h"
#include "core/CEthernetBaseDevice.h"
#include "strings/Language.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>

namespace dravon::face
{

namespace
{

const QStringList kFields = {"mac", "name", "ip", "mask", "gateway", "temporary"};

// A spreadsheet takes a cell that starts with one of these for a formula.
bool opensFormula(const QString& text, qsizetype at)
{
    return at < text.size() && QStringLiteral("=+-@\t\r").contains(text[at]);
}

// Whether a name cell carries the ' that keeps a formula-like name text: the ' run at its
// start ends before a formula character. The writer adds one ' and the reader takes one away,
// so a name that itself starts with ' reads back as it was. JSON needs none of this. Nothing
// else of a name cell is taken away: a space, tab or line break at either end is the name's own.
bool neutralised(const QString& cell)
{
    qsizetype quotes = 0;
    while (quotes < cell.size() && cell[quotes] == QLatin1Char('\''))
        ++quotes;
    return quotes > 0 && opensFormula(cell, quotes);
}

bool isBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

int lineAt(const QString& text, qsizetype offset)
{
    return 1 + static_cast<int>(text.left(offset).count(QLatin1Char('\n')));
}

// Fills one field of a row from its text; an empty text leaves it as it is. A name is taken
// exactly as it stands: what a device is called may begin or end with anything.
std::optional<PlanFileError> setField(PlanRow& row, const QString& field, const QString& value)
{
    using Kind = PlanFileError::Kind;
    if (field == QLatin1String("name")) {
        if (!value.isEmpty())
            row.name = value;
        return std::nullopt;
    }
    // The other cells hold an address, a MAC address or a word, of which blanks are no part;
    // neither is a byte order mark at the start of a cell, what is left of a file that was
    // pasted into another (a JSON reader drops it there as well).
    QString v = value.trimmed();
    while (v.startsWith(QChar(0xFEFF)))
        v = v.mid(1).trimmed();
    const auto fault = [&](Kind kind) { return PlanFileError{kind, row.line, field, v}; };
    if (field == QLatin1String("mac")) {
        if (v.isEmpty())
            return fault(Kind::NoMac);
        const auto mac = parseMac(v);
        if (!mac)
            return fault(Kind::BadMac);
        row.mac = *mac;
        return std::nullopt;
    }
    if (v.isEmpty())
        return std::nullopt;
    if (field == QLatin1String("temporary")) {
        const QString t = v.toLower();
        if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes"))
            row.temporary = true;
        else if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no"))
            row.temporary = false;
        else
            return fault(Kind::BadTemporary);
        return std::nullopt;
    }
    if (field == QLatin1String("ip") &&
        v.compare(QStringView(kRemoveAddressWord), Qt::CaseInsensitive) == 0) {
        row.removeAddress = true;
        return std::nullopt;
    }
    const auto address = parseIpv4(v);
    if (!address)
        return fault(Kind::BadAddress);
    (field == QLatin1String("ip")     ? row.ip
     : field == QLatin1String("mask") ? row.mask
                                      : row.gateway) = *address;
    return std::nullopt;
}

// Splits CSV text into records of cells with the line each record starts on. A quoted cell
// may hold the separator, doubled quotes and line breaks.
struct CsvRecord {
    int line = 0;
    QStringList cells;
};

std::optional<PlanFileError> splitCsv(const QString& text, QChar separator, std::vector<CsvRecord>& records)
{
    CsvRecord record;
    QString cell;
    bool quoted = false;
    bool closed = false; // the cell was quoted: blanks after its closing quote are outside it
    bool any = false;
    int line = 1;
    record.line = 1;
    const auto endCell = [&] {
        record.cells << cell;
        cell.clear();
        closed = false;
    };
    const auto endRecord = [&] {
        endCell();
        // Blank lines carry no row.
        if (any || record.cells.size() > 1 || !record.cells.front().trimmed().isEmpty())
            records.push_back(record);
        record = CsvRecord{line, {}};
        any = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
                closed = true;
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                cell += c;
            }
            continue;
        }
        // Blanks before an opening quote and after a closing one are outside the quoted cell.
        if (c == QLatin1Char('"') && !closed && isBlank(cell)) {
            cell.clear();
            quoted = true;
            any = true;
        } else if (c == separator) {
            endCell();
        } else if (c == QLatin1Char('\n')) {
            ++line;
            endRecord();
        } else if (c == QLatin1Char('\r') && (i + 1 == text.size() || text[i + 1] == QLatin1Char('\n'))) {
            // the line end of CR LF; a carriage return anywhere else is the cell's own
        } else if (!(closed && (c == QLatin1Char(' ') || c == QLatin1Char('\t')))) {
            cell += c;
        }
    }
    if (quoted)
        return PlanFileError{PlanFileError::Kind::OpenQuote, record.line, {}, {}};
    endRecord();
    return std::nullopt;
}

PlanFile parseCsv(const QString& text)
{
    using Kind = PlanFileError::Kind;
    PlanFile plan;
    const QString firstLine = text.section(QLatin1Char('\n'), 0, 0);
    const QChar separator = firstLine.count(QLatin1Char(';')) > firstLine.count(QLatin1Char(','))
                                ? QLatin1Char(';')
                                : QLatin1Char(',');
    std::vector<CsvRecord> records;
    if (auto error = splitCsv(text, separator, records)) {
        plan.error = error;
        return plan;
    }
    if (records.empty()) {
        plan.error = PlanFileError{Kind::NoHeader, 0, {}, {}};
        return plan;
    }
    QStringList header;
    for (const QString& cell : records.front().cells) {
        const QString field = cell.trimmed().toLower();
        if (!kFields.contains(field)) {
            plan.error = PlanFileError{Kind::UnknownField, records.front().line, cell.trimmed(), {}};
            return plan;
        }
        if (header.contains(field)) {
            plan.error = PlanFileError{Kind::RepeatedField, records.front().line, field, {}};
            return plan;
        }
        header << field;
    }
    if (!header.contains(QLatin1String("mac"))) {
        plan.error = PlanFileError{Kind::NoMacColumn, records.front().line, {}, {}};
        return plan;
    }
    for (size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        if (record.cells.size() != header.size()) {
            plan.error =
                PlanFileError{Kind::CellCount, record.line, {}, QString::number(record.cells.size())};
            return plan;
        }
        PlanRow row;
        row.line = record.line;
        for (qsizetype c = 0; c < header.size(); ++c) {
            QString cell = record.cells[c];
            if (header[c] == QLatin1String("name") && neutralised(cell))
                cell = cell.mid(1);
            if (auto error = setField(row, header[c], cell)) {
                plan.error = error;
                return plan;
            }
        }
        plan.rows.push_back(row);
    }
    return plan;
}

// The line on which each element of the top-level array begins.
std::vector<int> objectLines(const QString& text)
{
    std::vector<int> lines;
    int depth = 0;
    int line = 1;
    bool inString = false;
    bool elementNext = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n'))
            ++line;
        if (elementNext && !c.isSpace() && c != QLatin1Char(']')) {
            lines.push_back(line);
            elementNext = false;
        }
        if (inString) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                inString = false;
            continue;
        }
        if (c == QLatin1Char('"'))
            inString = true;
        else if (c == QLatin1Char('[') || c == QLatin1Char('{'))
            elementNext = ++depth == 1;
        else if (c == QLatin1Char(']') || c == QLatin1Char('}'))
            --depth;
        else if (c == QLatin1Char(',') && depth == 1)
            elementNext = true;
    }
    return lines;
}

// The first key that one object of the top-level array names twice, with its line: the JSON
// reader would keep the last value silently.
std::optional<std::pair<int, QString>> repeatedKey(const QString& text)
{
    int depth = 0;
    int line = 1;
    std::vector<QStringList> keys; // of the objects open at each depth
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n'))
            ++line;
        if (c == QLatin1Char('"')) {
            QString value;
            for (++i; i < text.size() && text[i] != QLatin1Char('"'); ++i) {
                if (text[i] == QLatin1Char('\\') && i + 1 < text.size())
                    value += text[i++];
                value += text[i];
            }
            qsizetype next = i + 1;
            while (next < text.size() && text[next].isSpace())
                ++next;
            const bool isKey = next < text.size() && text[next] == QLatin1Char(':');
            if (isKey && !keys.empty() && depth == 2) {
                if (keys.back().contains(value))
                    return std::pair{line, value};
                keys.back() << value;
            }
            continue;
        }
        if (c == QLatin1Char('[') || c == QLatin1Char('{')) {
            ++depth;
            keys.emplace_back();
        } else if ((c == QLatin1Char(']') || c == QLatin1Char('}')) && depth > 0) {
            --depth;
            keys.pop_back();
        }
    }
    return std::nullopt;
}

PlanFile parseJson(const QString& text)
{
    using Kind = PlanFileError::Kind;
    PlanFile plan;
    QJsonParseError parseError{};
    // Qt's reader drops a byte order mark that begins a string, and a name may begin with one:
    // as an escape it stays. Outside a string it is as wrong as before.
    const QByteArray utf8 = QString(text).replace(QChar(0xFEFF), QStringLiteral("\\ufeff")).toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        const QString before = QString::fromUtf8(utf8.left(parseError.offset));
        plan.error =
            PlanFileError{Kind::JsonSyntax, lineAt(before, before.size()), {}, parseError.errorString()};
        return plan;
    }
    if (!document.isArray()) {
        plan.error = PlanFileError{Kind::JsonNotArray, 1, {}, {}};
        return plan;
    }
    if (const auto repeated = repeatedKey(text)) {
        plan.error = PlanFileError{Kind::JsonRepeatedKey, repeated->first, repeated->second, {}};
        return plan;
    }
    const QJsonArray array = document.array();
    const std::vector<int> lines = objectLines(text);
    for (qsizetype i = 0; i < array.size(); ++i) {
        PlanRow row;
        row.line = static_cast<size_t>(i) < lines.size() ? lines[static_cast<size_t>(i)] : 0;
        if (!array[i].isObject()) {
            plan.error = PlanFileError{Kind::JsonNotObject, row.line, {}, {}};
            return plan;
        }
        const QJsonObject object = array[i].toObject();
        if (!object.contains(QLatin1String("mac"))) {
            plan.error = PlanFileError{Kind::NoMac, row.line, QStringLiteral("mac"), {}};
            return plan;
        }
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString field = it.key();
            if (!kFields.contains(field)) {
                plan.error = PlanFileError{Kind::UnknownField, row.line, field, {}};
                return plan;
            }
            QString value;
            if (it->isBool() && field == QLatin1String("temporary"))
                value = it->toBool() ? QStringLiteral("true") : QStringLiteral("false");
            else if (it->isString())
                value = it->toString();
            else if (!it->isNull()) {
                plan.error = PlanFileError{Kind::JsonNotText, row.line, field, {}};
                return plan;
            }
            if (auto error = setField(row, field, value)) {
                plan.error = error;
                return plan;
            }
        }
        plan.rows.push_back(row);
    }
    return plan;
}

QString optionalIp(const std::optional<uint32_t>& value)
{
    return value ? ipText(*value) : QString();
}

QString ipCell(const PlanRow& row)
{
    return row.removeAddress ? QString::fromUtf16(kRemoveAddressWord) : optionalIp(row.ip);
}

} // namespace

QString PlanRow::macText() const
{
    return dravon::macText(mac);
}

std::optional<PlanFileError> setPlanField(PlanRow& row, const QString& field, const QString& value)
{
    return setField(row, field, value);
}

PlanFile parsePlan(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.contains(QChar(0))) {
        PlanFile plan;
        plan.error = PlanFileError{PlanFileError::Kind::NotText, 0, {}, {}};
        return plan;
    }
    if (text.startsWith(QChar(0xFEFF))) // a byte order mark some spreadsheets write
        text.remove(0, 1);
    const QString start = text.trimmed().left(1);
    PlanFile plan =
        start == QLatin1String("[") || start == QLatin1String("{") ? parseJson(text) : parseCsv(text);
    if (plan.error)
        plan.rows.clear();
    return plan;
}

QString planFileErrorText(const QString& fileName, const PlanFileError& error)
{
    using Kind = PlanFileError::Kind;
    struct Row {
        Kind kind;
        const char16_t* english;
        const char16_t* german;
    };
    // %1 the field, %2 the value.
    static const Row rows[] = {
        {Kind::NotText, u"not a text file in UTF-8", u"keine Textdatei in UTF-8"},
        {Kind::NoHeader, u"no header row (mac,name,ip,mask,gateway,temporary)",
         u"keine Kopfzeile (mac,name,ip,mask,gateway,temporary)"},
        {Kind::NoMacColumn, u"the header row has no column mac", u"die Kopfzeile hat keine Spalte mac"},
        {Kind::UnknownField, u"unknown field %1 (known: mac, name, ip, mask, gateway, temporary)",
         u"unbekanntes Feld %1 (bekannt: mac, name, ip, mask, gateway, temporary)"},
        {Kind::RepeatedField, u"the column %1 appears twice", u"die Spalte %1 steht zweimal da"},
        {Kind::CellCount, u"%2 cells where the header row has a different number",
         u"%2 Zellen, die Kopfzeile hat eine andere Anzahl"},
        {Kind::OpenQuote, u"a quoted cell is not closed",
         u"eine Zelle in Anführungszeichen ist nicht geschlossen"},
        {Kind::NoMac, u"mac: every row needs the device's MAC address",
         u"mac: jede Zeile braucht die MAC-Adresse des Geräts"},
        {Kind::BadMac, u"%1: not a MAC address: %2", u"%1: keine MAC-Adresse: %2"},
        {Kind::BadAddress, u"%1: not an IPv4 address: %2", u"%1: keine IPv4-Adresse: %2"},
        {Kind::BadTemporary, u"%1: not true or false: %2", u"%1: weder true noch false: %2"},
        {Kind::JsonSyntax, u"not valid JSON: %2", u"kein gültiges JSON: %2"},
        {Kind::JsonNotArray, u"a JSON plan is an array of objects",
         u"ein JSON-Plan ist ein Array von Objekten"},
        {Kind::JsonNotObject, u"an element of the array is no object",
         u"ein Element des Arrays ist kein Objekt"},
        {Kind::JsonNotText, u"%1: the value is not text", u"%1: der Wert ist kein Text"},
        {Kind::JsonRepeatedKey, u"%1: the field appears twice in one object",
         u"%1: das Feld steht zweimal in einem Objekt"},
        {Kind::NoRows, u"the plan has no row for a device", u"der Plan hat keine Zeile für ein Gerät"},
    };
    const bool german = isGerman();
    QString message;
    for (const Row& r : rows)
        if (r.kind == error.kind)
            message = QString::fromUtf16(german ? r.german : r.english)
                          .replace(QStringLiteral("%1"), error.field)
                          .replace(QStringLiteral("%2"), error.value);
    if (error.line == 0)
        return QStringLiteral("%1: %2").arg(fileName, message);
    return QStringLiteral("%1:%2: %3").arg(fileName).arg(error.line).arg(message);
}

QByteArray writePlanCsv(const std::vector<PlanRow>& rows)
{
    QString text = kFields.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const PlanRow& r : rows) {
        QString name = r.name.value_or(QString());
        if (opensFormula(name, 0) || neutralised(name))
            name.prepend(QLatin1Char('\''));
        if (name.contains(QLatin1Char(',')) || name.contains(QLatin1Char(';')) ||
            name.contains(QLatin1Char('"')) || name.contains(QLatin1Char('\n')) ||
            name.contains(QLatin1Char('\r')))
            name =
                QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        text += QStringList{r.macText(),
                            name,
                            ipCell(r),
                            optionalIp(r.mask),
                            optionalIp(r.gateway),
                            r.temporary ? QStringLiteral("true") : QString()}
                    .join(QLatin1Char(',')) +
                QLatin1Char('\n');
    }
    return text.toUtf8();
}

QByteArray writePlanJson(const std::vector<PlanRow>& rows)
{
    QJsonArray array;
    for (const PlanRow& r : rows)
        array.append(QJsonObject{{"mac", r.macText()},
                                 {"name", r.name.value_or(QString())},
                                 {"ip", ipCell(r)},
                                 {"mask", optionalIp(r.mask)},
                                 {"gateway", optionalIp(r.gateway)},
                                 {"temporary", r.temporary}});
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace dravon::face
