/*
 * Exercises the plan reader and the two plan writers against literal text. parsePlan turns bytes,
 * CSV or JSON, into rows or into one error; writePlanCsv and writePlanJson turn rows back into
 * bytes, and those tests read the output in again with parsePlan. Whole rows are compared through
 * describe, so one wrong field or line number fails its case. The tests share no state, and each
 * parses text of its own.
 */
#include "control/PlanFile.h"

#include "core/CEthernetBaseDevice.h"

#include <gtest/gtest.h>

namespace dravon::face
{
namespace
{

// A row in a form that compares as a whole: "line mac name ip mask gateway temporary", with
// "~" for a field the plan leaves as it is.
std::string describe(const PlanRow& r)
{
    // A missing value and the address 0 are different things here: an optional that holds 0 goes
    // through ipText, and one without a value prints ~.
    const auto ip = [](const std::optional<uint32_t>& v) {
        return v ? ipText(*v).toStdString() : std::string("~");
    };
    // The line number stands first, so each comparison also checks where in the file a row begins.
    // removeAddress is not part of this text; a test that cares about it has to look at the field
    // itself.
    return std::to_string(r.line) + " " + r.macText().toStdString() + " " +
           (r.name ? r.name->toStdString() : std::string("~")) + " " + ip(r.ip) + " " + ip(r.mask) + " " +
           ip(r.gateway) + " " + (r.temporary ? "temporary" : "permanent");
}

// Keeps the order of the plan, so comparing the result with an expected list checks the order and
// the number of rows as well.
std::vector<std::string> describe(const PlanFile& plan)
{
    std::vector<std::string> rows;
    for (const PlanRow& r : plan.rows)
        rows.push_back(describe(r));
    return rows;
}

TEST(PlanFile, CsvAndJsonPlansAreReadWithEmptyCellsLeftAsTheyAre)
{
    const struct {
        const char* name;
        QByteArray text;
        // Left empty for a lone header and for an empty JSON array: both are valid plans with no
        // rows and must not be taken for errors.
        std::vector<std::string> rows;
    } cases[] = {
        {"every column, MAC spellings, empty cells",
         "mac,name,ip,mask,gateway,temporary\n"
         "00-0e-cf-10-00-01,press-1,10.1.0.20,255.255.255.0,10.1.0.1,\n"
         "00:0E:CF:10:00:02,,10.1.0.21,,,yes\n"
         "000ECF100003,press-3,,,,false\n"
         "000e.cf10.0004,,,,,\n",
         {"2 00-0E-CF-10-00-01 press-1 10.1.0.20 255.255.255.0 10.1.0.1 permanent",
          "3 00-0E-CF-10-00-02 ~ 10.1.0.21 ~ ~ temporary", "4 00-0E-CF-10-00-03 press-3 ~ ~ ~ permanent",
          "5 00-0E-CF-10-00-04 ~ ~ ~ ~ permanent"}},
        {"some columns in another order, a spreadsheet's semicolons, CRLF, BOM, blank lines and quotes",
         "\xEF\xBB\xBFIP ; MAC;Name\r\n\r\n10.1.0.20;00-0E-CF-10-00-01;\"f\xC3\xB6rderband-1\"\r\n "
         "\"10.1.0.21\" ;00-0E-CF-10-00-02;\r\n",
         {"3 00-0E-CF-10-00-01 f\xC3\xB6rderband-1 10.1.0.20 ~ ~ permanent",
          "4 00-0E-CF-10-00-02 ~ 10.1.0.21 ~ ~ permanent"}},
        {"a quoted cell over two lines keeps the line where its row begins",
         "mac,name\n\"00-0E-CF-10-00-01\",\"a,\"\"b\"\"\nc\"\n00-0E-CF-10-00-02,d\n",
         {"2 00-0E-CF-10-00-01 a,\"b\"\nc ~ ~ ~ permanent", "4 00-0E-CF-10-00-02 d ~ ~ ~ permanent"}},
        {"header only", "mac,name,ip\n", {}},
        {"JSON with nulls, empty strings and a boolean",
         "[\n  {\"mac\": \"00-0E-CF-10-00-01\", \"name\": \"press-1\", \"ip\": \"10.1.0.20\", \"mask\": "
         "null},\n"
         "  {\n    \"mac\": \"00:0e:cf:10:00:02\",\n    \"gateway\": \"\",\n    \"temporary\": true\n  "
         "}\n]\n",
         {"2 00-0E-CF-10-00-01 press-1 10.1.0.20 ~ ~ permanent", "3 00-0E-CF-10-00-02 ~ ~ ~ ~ temporary"}},
        {"JSON, empty", "  []", {}},
        {"byte order marks at the start of cells, as two pasted files leave them; a name keeps its own",
         "\xEF\xBB\xBF\xEF\xBB\xBFIP ; MAC;Name\r\n10.1.0.20;\xEF\xBB\xBF"
         "00-0E-CF-10-00-01; \xEF\xBB\xBFs\xEF\xBB\xBFt\n",
         {"2 00-0E-CF-10-00-01  \xEF\xBB\xBFs\xEF\xBB\xBFt 10.1.0.20 ~ ~ permanent"}},
    };
    for (const auto& c : cases) {
        const PlanFile plan = parsePlan(c.text);
        // The text after << is evaluated only when the check fails, so plan.error is dereferenced
        // only where it holds an error.
        EXPECT_FALSE(plan.error) << c.name << ": " << planFileErrorText("plan", *plan.error).toStdString();
        EXPECT_EQ(describe(plan), c.rows) << c.name;
    }
}

// Blanks, tabs and line breaks can belong to a device name, so a name cell is not trimmed the way
// a header or address cell may be. What does come off is a pair of enclosing quotes with the
// blanks around them, and the guarding ' in front of a tab or line break. JSON has no guard and no
// trimming.
TEST(PlanFile, ANameCellIsReadExactlyAsWritten)
{
    const struct {
        const char* name;
        QByteArray text;
        std::optional<QString> expected; // the name of the one row
    } cases[] = {
        {"a space at the end", "mac,name\n00-0E-CF-10-00-01,name \n", QStringLiteral("name ")},
        {"a blank cell is a name of a blank", "mac,name\n00-0E-CF-10-00-01, \n", QStringLiteral(" ")},
        {"a tab behind the guard", "mac,name\n00-0E-CF-10-00-01,'\tTAB\n", QStringLiteral("\tTAB")},
        {"line breaks in a quoted cell behind the guard", "mac,name\r\n00-0E-CF-10-00-01,\"'\r\ncr\"\r\n",
         QStringLiteral("\r\ncr")},
        {"a carriage return that ends no line", "mac,name\n00-0E-CF-10-00-01,a\rb\n", QStringLiteral("a\rb")},
        {"blanks outside the quotes are no part of the cell", "mac,name\n00-0E-CF-10-00-01,  \" x \"  \n",
         QStringLiteral(" x ")},
        {"a byte order mark of the name's own", "mac,name\n00-0E-CF-10-00-01,\xEF\xBB\xBFx\n",
         QString(QChar(0xFEFF)) + QLatin1Char('x')},
        {"an empty cell leaves the name", "mac,name\n00-0E-CF-10-00-01,\n", std::nullopt},
        {"JSON keeps every text", "[{\"mac\": \"00-0E-CF-10-00-01\", \"name\": \" \\r\\nx\\t \"}]",
         QStringLiteral(" \r\nx\t ")},
        {"JSON keeps a byte order mark that begins a name",
         "[{\"mac\": \"00-0E-CF-10-00-01\", \"name\": \"\xEF\xBB\xBFs,\"}]",
         QString(QChar(0xFEFF)) + QStringLiteral("s,")},
    };
    for (const auto& c : cases) {
        const PlanFile plan = parsePlan(c.text);
        ASSERT_FALSE(plan.error) << c.name << ": " << planFileErrorText("plan", *plan.error).toStdString();
        // Has to end the test on a mismatch, because rows[0] below would otherwise read from an
        // empty vector.
        ASSERT_EQ(plan.rows.size(), 1u) << c.name;
        // Compares optionals, so no name and an empty name count as different: an empty cell must
        // give std::nullopt, and an empty QString in its place would fail.
        EXPECT_EQ(plan.rows[0].name, c.expected) << c.name;
    }
}

// In the ip column the word remove is a command and not an address: it sets removeAddress and
// leaves ip without a value, spelled remove in the CSV and Remove in the JSON. An empty cell does
// neither and leaves the address as it is.
TEST(PlanFile, RemoveInTheIpCellTakesTheAddressAwayAndNowhereElse)
{
    const PlanFile csv = parsePlan("mac,ip\n00-0E-CF-10-00-01,remove\n00-0E-CF-10-00-02,\n");
    ASSERT_FALSE(csv.error);
    ASSERT_EQ(csv.rows.size(), 2u);
    EXPECT_TRUE(csv.rows[0].removeAddress);
    EXPECT_FALSE(csv.rows[0].ip);
    EXPECT_FALSE(csv.rows[1].removeAddress);
    const PlanFile json = parsePlan(R"([{"mac": "00-0E-CF-10-00-01", "ip": "Remove"}])");
    ASSERT_FALSE(json.error);
    EXPECT_TRUE(json.rows[0].removeAddress);
    // A mask or gateway cannot be removed on its own, so in these columns the word is merely text
    // that is no IPv4 address, and the whole file is refused.
    for (const char* field : {"mask", "gateway"}) {
        const PlanFile refused = parsePlan(QByteArray("mac,") + field + "\n00-0E-CF-10-00-01,remove\n");
        ASSERT_TRUE(refused.error) << field;
        EXPECT_EQ(refused.error->kind, PlanFileError::Kind::BadAddress) << field;
    }
    // The row to remove has no ip value. A writer that looked at ip alone would write an empty
    // cell, and the removal would read back as no change at all.
    for (const bool asJson : {false, true}) {
        const QByteArray text = asJson ? writePlanJson(csv.rows) : writePlanCsv(csv.rows);
        const PlanFile again = parsePlan(text);
        ASSERT_FALSE(again.error) << text.toStdString();
        EXPECT_TRUE(again.rows[0].removeAddress) << text.toStdString();
    }
}

TEST(PlanFile, AFileThatIsNoPlanNamesTheLineAndTheField)
{
    using Kind = PlanFileError::Kind;
    const struct {
        QByteArray text;
        Kind kind;
        // 0 marks an error that concerns the file as a whole; the message then carries no number,
        // as in "plan.csv: no header row" beside "plan.csv:1: unknown field colour".
        int line;
        // Only the beginning of the message. The comparison uses startsWith, so the rest of a
        // sentence may change without touching this table.
        const char* message;
    } cases[] = {
        {"", Kind::NoHeader, 0, "plan.csv: no header row"},
        {"mac,name,colour\n", Kind::UnknownField, 1, "plan.csv:1: unknown field colour"},
        {"mac,name,name\n", Kind::RepeatedField, 1, "plan.csv:1: the column name appears twice"},
        {"name,ip\npress-1,10.1.0.1\n", Kind::NoMacColumn, 1, "plan.csv:1: the header row has no column mac"},
        {"mac,ip\n00-0E-CF-10-00-01,10.1.0.1,x\n", Kind::CellCount, 2, "plan.csv:2: 3 cells"},
        {"mac,ip\n00-0E-CF-10-00-01,10.1.0.1\n00-0E-CF-10-00-0,10.1.0.2\n", Kind::BadMac, 3,
         "plan.csv:3: mac: not a MAC address: 00-0E-CF-10-00-0"},
        {"mac,ip\n,10.1.0.2\n", Kind::NoMac, 2, "plan.csv:2: mac: every row needs"},
        {"mac,ip\n00-0E-CF-10-00-01,10.1.0.256\n", Kind::BadAddress, 2,
         "plan.csv:2: ip: not an IPv4 address: 10.1.0.256"},
        {"mac,gateway\n00-0E-CF-10-00-01,10.1.0\n", Kind::BadAddress, 2,
         "plan.csv:2: gateway: not an IPv4 address"},
        {"mac,temporary\n00-0E-CF-10-00-01,maybe\n", Kind::BadTemporary, 2,
         "plan.csv:2: temporary: not true or false"},
        {"mac,name\n00-0E-CF-10-00-01,\"press\n", Kind::OpenQuote, 2,
         "plan.csv:2: a quoted cell is not closed"},
        {"[\n{\"mac\": \"00-0E-CF-10-00-01\"},\n{\"mac\": \"00-0E-CF-10-00-02\" \"ip\": 1}\n]",
         Kind::JsonSyntax, 3, "plan.csv:3: not valid JSON"},
        {"[\n{\"mac\": \"00-0E-CF-10-00-01\"},\n{\"mac\": \"00-0E-CF-10-00-02\", \"ip\": 1}\n]",
         Kind::JsonNotText, 3, "plan.csv:3: ip: the value is not text"},
        {"[{\"mac\": \"00-0E-CF-10-00-01\"},\n\n {\"mac\": \"00-0E-CF-10-00-02\", \"ipaddress\": \"\"}]",
         Kind::UnknownField, 3, "plan.csv:3: unknown field ipaddress"},
        {"[{\"name\": \"x\"}]", Kind::NoMac, 1, "plan.csv:1: mac: every row needs"},
        {"[\"00-0E-CF-10-00-01\"]", Kind::JsonNotObject, 1,
         "plan.csv:1: an element of the array is no object"},
        {"mac\n\xFF\xFE\n", Kind::NotText, 0, "plan.csv: not a text file"},
        {"{\"mac\": \"00-0E-CF-10-00-01\"}", Kind::JsonNotArray, 1, "plan.csv:1: a JSON plan is an array"},
        {"[{\"mac\": \"00-0E-CF-10-00-01\"},\n {\"mac\": \"00-0E-CF-10-00-02\", \"name\": \"a\",\n \"name\": "
         "\"b\"}]",
         Kind::JsonRepeatedKey, 3, "plan.csv:3: name: the field appears twice in one object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const PlanFile plan = parsePlan(c.text);
        // Ends the test if the text was accepted, since kind and line below are read through the
        // optional.
        ASSERT_TRUE(plan.error) << c.text.toStdString();
        EXPECT_EQ(plan.error->kind, c.kind) << c.text.toStdString();
        EXPECT_EQ(plan.error->line, c.line) << c.text.toStdString();
        const QString message = planFileErrorText("plan.csv", *plan.error);
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.message))) << message.toStdString();
        EXPECT_TRUE(plan.rows.empty()) << "no row of a refused file is used";
    }
}

TEST(PlanFile, AWrittenPlanReadsBackAsTheSameRows)
{
    PlanRow full;
    full.mac = {0x00, 0x0E, 0xCF, 0x10, 0x00, 0x01};
    // The comma would split the cell and the quotes would end it early, so this name survives the
    // CSV form only if the cell is quoted and its inner quotes are doubled.
    full.name = QString::fromUtf8("f\xC3\xB6rderband,\"1\"");
    // The first octet is the top byte: 0x0A010014 is 10.1.0.20.
    full.ip = 0x0A010014;
    full.mask = 0xFFFFFF00;
    full.gateway = 0x0A010001;
    full.temporary = true;
    PlanRow bare;
    bare.mac = {0x00, 0x30, 0xDE, 0x00, 0x00, 0x10};
    bare.ip = 0;
    // A name of blanks, line breaks and a byte order mark at its ends, and an address taken away.
    PlanRow odd;
    odd.mac = {0x00, 0x0E, 0xCF, 0x10, 0x00, 0x02};
    odd.name = QString(QChar(0xFEFF)) + QStringLiteral("s, \r\n");
    odd.removeAddress = true;
    for (const bool json : {false, true}) {
        const QByteArray text = json ? writePlanJson({full, bare, odd}) : writePlanCsv({full, bare, odd});
        const PlanFile plan = parsePlan(text);
        ASSERT_FALSE(plan.error) << text.toStdString();
        ASSERT_EQ(plan.rows.size(), 3u);
        // The third row is checked field by field because describe does not show removeAddress.
        EXPECT_EQ(plan.rows[2].name, odd.name) << text.toStdString();
        EXPECT_TRUE(plan.rows[2].removeAddress) << text.toStdString();
        PlanRow expected[] = {full, bare};
        for (size_t i = 0; i < 2; ++i) {
            // These rows never came from a file and have no line of their own, so the number given
            // by the reader is copied in and the comparison rests on the other fields.
            expected[i].line = plan.rows[i].line;
            EXPECT_EQ(describe(plan.rows[i]), describe(expected[i])) << text.toStdString();
        }
    }
}

// A spreadsheet takes a cell that begins with =, +, - or @ for a formula, so the writer puts a '
// in front and the reader takes it off. The step has to be reversible: '=x is written as ''=x, or
// the reader would strip the device's own ' and return =x. A name like 'a gets no guard and loses
// nothing.
TEST(PlanFile, ATemplateNameThatASpreadsheetWouldTakeForAFormulaIsWrittenAsTextAndReadsBack)
{
    const struct {
        const char* name;
        const char* deviceName;
        const char* cell; // the name's cell as written
    } cases[] = {
        {"equals", "=HYPERLINK(1)", "'=HYPERLINK(1)"},
        {"plus", "+1", "'+1"},
        {"minus", "-press", "'-press"},
        {"at", "@SUM(1)", "'@SUM(1)"},
        {"a name that starts with ' before a formula character keeps its own '", "'=x", "''=x"},
        {"a ' before anything else is the name's own", "'a", "'a"},
        {"a formula character later in the name", "press=1", "press=1"},
        {"a tab", "\tTAB", "'\tTAB"},
        {"blanks at both ends", " name ", " name "},
    };
    for (const auto& c : cases) {
        PlanRow row;
        row.mac = {0x00, 0x0E, 0xCF, 0x10, 0x00, 0x01};
        row.name = QString::fromUtf8(c.deviceName);
        const QByteArray text = writePlanCsv({row});
        // Item 1 of the split text is the row below the header, and item 1 of that row is the
        // name. This holds as long as the writer puts mac first and name second and no name in the
        // table contains a comma or a line break.
        const QByteArray line = text.split('\n').value(1);
        EXPECT_EQ(line.split(',').value(1).toStdString(), c.cell) << c.name;
        const PlanFile plan = parsePlan(text);
        ASSERT_FALSE(plan.error) << c.name;
        ASSERT_EQ(plan.rows.size(), 1u) << c.name;
        // value_or turns a lost name into an empty text, so such a case fails with a readable
        // difference and no empty optional is read.
        EXPECT_EQ(plan.rows[0].name.value_or(QString()).toStdString(), c.deviceName) << c.name;
    }
    // A JSON plan is no spreadsheet: its ' is the name's own.
    const PlanFile json = parsePlan(R"([{"mac": "00-0E-CF-10-00-01", "name": "'=x"}])");
    ASSERT_EQ(json.rows.size(), 1u);
    EXPECT_EQ(json.rows[0].name.value_or(QString()).toStdString(), "'=x");
}

} // namespace
} // namespace dravon::face
