#pragma once

#include "core/MacAddress.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// A commissioning plan as a file: CSV with a header row, or a JSON array of objects, both with
// the fields mac, name, ip, mask, gateway and temporary. An empty cell leaves that part of the
// device as it is; a name cell is read exactly as written (a CSV cell's ' guard aside), and the
// ip cell remove takes the device's address away. Pure text in, rows out.
namespace dravon::face
{

struct PlanRow {
    int line = 0; // where the row stands in the file, from 1
    MacAddress mac{};
    std::optional<QString> name;
    std::optional<uint32_t> ip;
    std::optional<uint32_t> mask;
    std::optional<uint32_t> gateway;
    bool removeAddress = false; // the ip cell says remove: 0.0.0.0/0.0.0.0, no mask or gateway
    bool temporary = false;

    QString macText() const;
};

// Why a file is no plan; line 0 when the fault has no line.
struct PlanFileError {
    enum class Kind {
        NotText,
        NoHeader,
        NoMacColumn,
        UnknownField,
        RepeatedField,
        CellCount,
        OpenQuote,
        NoMac,
        BadMac,
        BadAddress,
        BadTemporary,
        JsonSyntax,
        JsonNotArray,
        JsonNotObject,
        JsonNotText,
        JsonRepeatedKey,
        NoRows, // for a plan to apply: a header alone or an empty array
    };
    Kind kind = Kind::NotText;
    int line = 0;
    QString field;
    QString value;
};

struct PlanFile {
    std::vector<PlanRow> rows;
    std::optional<PlanFileError> error;
};

// JSON when the first character that is not white space is '[' or '{', else CSV (',' or ';'
// between the cells, as the header row uses them).
PlanFile parsePlan(const QByteArray& bytes);

// Fills one field of a row from a cell's text (mac, name, ip, mask, gateway, temporary) as a
// plan file's reader does, for rows that come from elsewhere: an empty text leaves it as it is,
// a name is taken exactly as it stands, the ip remove takes the address away.
std::optional<PlanFileError> setPlanField(PlanRow& row, const QString& field, const QString& value);

// The error in the current language, with the file name, line and field.
QString planFileErrorText(const QString& fileName, const PlanFileError& error);

// The word of an ip cell that takes the device's address away.
inline constexpr char16_t kRemoveAddressWord[] = u"remove";

// A plan of these rows; empty fields stay empty.
QByteArray writePlanCsv(const std::vector<PlanRow>& rows);
QByteArray writePlanJson(const std::vector<PlanRow>& rows);

} // namespace dravon::face
