#include "python/PlanValues.h"

#include "control/ChangeOutcome.h"
#include "control/ListedDevices.h"

namespace dravon::python
{

py::str toPython(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return {utf8.constData(), static_cast<size_t>(utf8.size())};
}

py::object toPython(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return py::bool_(value.toBool());
    case QJsonValue::Double:
        return py::int_(value.toInteger());
    case QJsonValue::String:
        return toPython(value.toString());
    case QJsonValue::Array: {
        py::list list;
        for (const QJsonValue& item : value.toArray())
            list.append(toPython(item));
        return list;
    }
    case QJsonValue::Object:
        return toPython(value.toObject());
    default:
        return py::none();
    }
}

py::dict toPython(const QJsonObject& object)
{
    py::dict d;
    for (auto it = object.begin(); it != object.end(); ++it)
        d[toPython(it.key())] = toPython(it.value());
    return d;
}

QJsonValue jsonOf(const py::handle& value)
{
    // A truth value is a number to Python: it is asked first.
    if (py::isinstance<py::bool_>(value))
        return value.cast<bool>();
    if (py::isinstance<py::int_>(value))
        return static_cast<qint64>(value.cast<long long>());
    if (py::isinstance<py::str>(value))
        return QString::fromStdString(value.cast<std::string>());
    return QJsonValue::Null;
}

QJsonArray recordsOf(const py::object& records)
{
    QJsonArray array;
    if (records.is_none())
        return array;
    for (const py::handle& record : records) {
        QJsonObject object;
        for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(record))
            object.insert(QString::fromStdString(key.cast<std::string>()), jsonOf(value));
        array.append(object);
    }
    return array;
}

std::vector<RowCells> rowCells(const py::list& rows)
{
    std::vector<RowCells> cells;
    for (const py::handle& item : rows) {
        const py::dict row = py::reinterpret_borrow<py::dict>(item);
        RowCells c;
        const auto text = [&](const char* key) -> std::optional<QString> {
            if (!row.contains(key) || row[key].is_none())
                return std::nullopt;
            return QString::fromStdString(row[key].cast<std::string>());
        };
        c.line = row["line"].cast<int>();
        c.mac = text("mac");
        c.name = text("name");
        c.ip = text("ip");
        c.mask = text("mask");
        c.gateway = text("gateway");
        c.temporary = row["temporary"].cast<bool>();
        c.remove = row["remove"].cast<bool>();
        cells.push_back(std::move(c));
    }
    return cells;
}

namespace
{

py::list devicesList(const std::vector<ListedDevice>& devices)
{
    py::list list;
    for (const ListedDevice& device : devices)
        list.append(toPython(face::toJson(device)));
    return list;
}

py::dict diffDict(const face::ScanDiff& diff)
{
    py::dict d;
    d["new"] = devicesList(diff.added);
    d["missing"] = devicesList(diff.missing);
    py::list changed, shared;
    for (const face::ScanDiff::Changed& c : diff.changed)
        changed.append(toPython(QJsonObject{{"macAddress", c.mac},
                                            {"protocolText", protocolText(c.protocol)},
                                            {"field", c.field},
                                            {"before", c.before},
                                            {"after", c.after}}));
    for (const face::ScanDiff::Shared& s : diff.shared) {
        py::dict one;
        one["field"] = toPython(s.field);
        one["value"] = toPython(s.value);
        py::list macs;
        for (const QString& mac : s.macs)
            macs.append(toPython(mac));
        one["macAddresses"] = macs;
        shared.append(one);
    }
    d["changed"] = changed;
    d["shared"] = shared;
    return d;
}

} // namespace

py::dict replyDict(const PlanReply& reply)
{
    py::dict d;
    d["exit_code"] = reply.end.exitCode;
    d["interrupted"] = reply.end.stopped;
    d["reported"] = reply.end.reported;
    if (reply.refused.isEmpty()) {
        d["refused"] = py::none();
    } else {
        py::list refused;
        for (const QString& line : reply.refused)
            refused.append(toPython(line));
        d["refused"] = refused;
    }
    // Every line in the order the command line says it (what belongs after the report after
    // it), a warning marked as it marks one; the warnings once more as values.
    py::list messages, warnings;
    for (const bool afterReport : {false, true})
        for (const face::PlanMessage& m : reply.end.messages) {
            if (m.afterReport != afterReport)
                continue;
            if (!m.warning()) {
                messages.append(toPython(m.text));
                continue;
            }
            messages.append(toPython(QStringLiteral("warning: ") + m.text));
            warnings.append(py::make_tuple(m.kind == face::PlanMessage::Kind::AnswersLost ? "lost" : "dhcp",
                                           toPython(m.text)));
        }
    d["messages"] = messages;
    d["warnings"] = warnings;
    // What an error of a run that did not report is made of (as the requests' outcomes have it).
    d["device_result"] = py::none();
    d["not_seen"] = py::list();
    d["candidates"] = py::list();
    d["holders"] = py::list();
    py::list rows;
    for (const face::RowResult& r : reply.rows)
        rows.append(toPython(face::toJson(r)));
    d["rows"] = rows;
    d["read_back"] = devicesList(reply.readBack);
    if (reply.diff)
        d["diff"] = diffDict(*reply.diff);
    return d;
}

} // namespace dravon::python
