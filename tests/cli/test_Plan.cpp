#include "control/Plan.h"
#include "strings/Language.h"

#include "cli/CliText.h"
#include "cli/DeviceOutput.h"
#include "core/CEthernetBaseDevice.h"
#include "platform/ResultCodes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace dravon::cli
{
namespace
{

uint32_t ip(const char* text)
{
    return *parseIpv4(QString::fromLatin1(text));
}

std::array<uint8_t, 6> mac(uint8_t last)
{
    return {0x00, 0x0E, 0xCF, 0x10, 0x00, last};
}

PlanRow row(int line, uint8_t last)
{
    PlanRow r;
    r.line = line;
    r.mac = mac(last);
    return r;
}

ListedDevice listed(uint8_t last, Protocol protocol, const char* name, const char* address, const char* mask,
                    uint32_t gateway)
{
    ListedDevice d;
    d.macAddress = mac(last);
    d.protocol = protocol;
    d.deviceName = QString::fromUtf8(name);
    d.ipAddress = ip(address);
    d.subnetMask = ip(mask);
    d.gateway = gateway;
    return d;
}

ListedDevice dcp(uint8_t last, const char* name, const char* address, const char* mask = "255.255.255.0",
                 const char* gateway = "10.1.0.1")
{
    return listed(last, Protocol::Dcp, name, address, mask, ip(gateway));
}

TEST(PlanConflicts, TwoRowsWithOneMacNameOrAddressAreNamedWithTheirLines)
{
    std::vector<PlanRow> rows;
    for (int i = 0; i < 6; ++i)
        rows.push_back(row(i + 2, static_cast<uint8_t>(i + 1)));
    rows[0].name = QString::fromUtf8("f\xC3\xB6rderband");
    rows[1].name = rows[0].name;
    rows[2].ip = ip("10.1.0.20");
    rows[3].ip = ip("10.1.0.20");
    rows[4].ip = rows[5].ip = 0; // taking addresses away is no conflict
    rows[5].mac = rows[4].mac;
    const std::vector<PlanConflict> conflicts = findConflicts(rows);
    ASSERT_EQ(conflicts.size(), 3u);
    EXPECT_EQ(conflictText(conflicts[0]), "lines 6, 7 name the MAC address 00-0E-CF-10-00-05 more than once");
    EXPECT_EQ(conflictText(conflicts[1]),
              QString::fromUtf8("lines 2, 3 give the name f\xC3\xB6rderband to more than one device"));
    EXPECT_EQ(conflictText(conflicts[2]), "lines 4, 5 give the IP address 10.1.0.20 to more than one device");

    rows[1].name = QStringLiteral("other");
    rows[3].ip = ip("10.1.0.21");
    rows[5].mac = mac(6);
    EXPECT_TRUE(findConflicts(rows).empty());
}

TEST(PlanConflicts, APlanIsRefusedWholeWithOneMessageALineWhateverReadsIt)
{
    struct Case {
        const char* name;
        const char* text;
        QStringList refusal;
    };
    const Case cases[] = {
        {"applicable", "mac,name\n00-0E-CF-10-00-01,press-1\n", {}},
        {"no plan",
         "mac,colour\n00-0E-CF-10-00-01,red\n",
         {planFileErrorText("cell.csv", *parsePlan("mac,colour\n").error)}},
        {"no row", "mac,name\n", {planFileErrorText("cell.csv", {PlanFileError::Kind::NoRows, 0, {}, {}})}},
        {"one address twice",
         "mac,ip,mask\n00-0E-CF-10-00-01,10.1.0.9,255.255.255.0\n00-0E-CF-10-00-02,10.1.0.9,255.255.255.0\n",
         {"cell.csv: lines 2, 3 give the IP address 10.1.0.9 to more than one device",
          "the plan is refused; nothing was sent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(planRefusal("cell.csv", parsePlan(c.text)), c.refusal);
    }
}

TEST(PlanConflicts, NamesThatLookAlikeAreOneNameOnlyWhenTheyAreOneOnTheWire)
{
    const struct {
        const char* name;
        std::vector<const char*> names; // UTF-8
        bool conflict;
    } cases[] = {
        {"an ACE label, raw UTF-8, raw Latin-1",
         {"m\xC3\xBCnchen", "m\\xc3\\xbcnchen", "m\\xfcnchen"},
         false},
        {"a label that decodes to another name", {"xn--invalid-", "invalid"}, false},
        {"a name and its ACE form", {"m\xC3\xBCnchen", "xn--mnchen-3ya"}, true},
        {"one byte in two spellings of its escape", {"m\\xfcnchen", "m\\xFCnchen"}, true},
        {"a blank at the end", {"press-1", "press-1 "}, false},
    };
    for (const auto& c : cases) {
        std::vector<PlanRow> rows;
        for (const char* n : c.names) {
            rows.push_back(row(static_cast<int>(rows.size()) + 2, static_cast<uint8_t>(rows.size() + 1)));
            rows.back().name = QString::fromUtf8(n);
        }
        EXPECT_EQ(!findConflicts(rows).empty(), c.conflict) << c.name;
    }
}

TEST(PlanRowWork, OnlyWhatDiffersIsSentAndEveryRuleIsCheckedFirst)
{
    const ListedDevice pressDcp = dcp(1, "press-1", "10.1.0.20");
    const ListedDevice gatewayV1 =
        listed(2, Protocol::Vintrel, "Gateway 1 [SN=00001000, ID=0x00]", "10.1.0.60", "255.255.255.0", 0);
    ListedDevice leased = pressDcp;
    leased.ipFromDhcp = true;
    const ListedDevice unicode = dcp(1, "f\xC3\xB6rderband-1", "10.1.0.20");
    const ListedDevice ruleBreaker = dcp(1, "Press_1", "10.1.0.20");
    ListedDevice maskless = gatewayV1;
    maskless.subnetMask = 0;
    // A DCP answer whose IP block was cut off, and a V1 answer that carried no mask.
    ListedDevice cut = dcp(1, "press-1", "0.0.0.0", "0.0.0.0", "0.0.0.0");
    cut.addressKnown = 0;
    ListedDevice noMaskV1 = maskless;
    noMaskV1.addressKnown = KnownIp | KnownGateway;
    const ListedDevice bare = dcp(1, "press-1", "0.0.0.0", "0.0.0.0", "0.0.0.0");
    const ListedDevice rawUtf8 = dcp(1, "m\\xc3\\xbcnchen", "10.1.0.20");
    const struct {
        const char* name;
        const ListedDevice& device;
        std::optional<QString> planName;
        std::optional<uint32_t> planIp, planMask, planGateway;
        bool temporary;
        std::vector<std::string> changes; // fields
        std::optional<QString> setName;
        std::optional<std::string> setAddress; // "ip mask gateway"
        const char* refusal;
        bool remove = false; // the ip cell says remove
    } cases[] = {
        {"all as planned",
         pressDcp,
         "press-1",
         ip("10.1.0.20"),
         ip("255.255.255.0"),
         ip("10.1.0.1"),
         false,
         {},
         {},
         {},
         ""},
        {"nothing planned", pressDcp, {}, {}, {}, {}, false, {}, {}, {}, ""},
        {"a new name only", pressDcp, "filler-1", {}, {}, {}, false, {"name"}, "filler-1", {}, ""},
        {"a name outside ASCII", unicode, "f\xC3\xB6rderband-1", {}, {}, {}, false, {}, {}, {}, ""},
        {"a name that breaks the rules, as the device has it",
         ruleBreaker,
         "Press_1",
         {},
         {},
         {},
         false,
         {},
         {},
         {},
         ""},
        {"a V1 address as it is, without a mask",
         maskless,
         {},
         ip("10.1.0.60"),
         ip("0.0.0.0"),
         {},
         false,
         {},
         {},
         {},
         ""},
        {"the same name that breaks the rules, and a new address",
         ruleBreaker,
         "Press_1",
         ip("10.1.0.30"),
         {},
         {},
         false,
         {"ip"},
         {},
         "10.1.0.30 255.255.255.0 10.1.0.1",
         ""},
        {"a DCP address keeps the gateway",
         pressDcp,
         {},
         ip("10.1.0.30"),
         {},
         {},
         false,
         {"ip"},
         {},
         "10.1.0.30 255.255.255.0 10.1.0.1",
         ""},
        {"name and address",
         pressDcp,
         "filler-1",
         ip("10.1.0.30"),
         ip("255.255.0.0"),
         ip("0.0.0.0"),
         true,
         {"name", "ip", "mask", "gateway"},
         "filler-1",
         "10.1.0.30 255.255.0.0 0.0.0.0",
         ""},
        {"the same address from a DHCP server becomes static",
         leased,
         {},
         ip("10.1.0.20"),
         {},
         {},
         false,
         {"ip"},
         {},
         "10.1.0.20 255.255.255.0 10.1.0.1",
         ""},
        {"a V1 address",
         gatewayV1,
         {},
         ip("10.1.0.70"),
         {},
         {},
         false,
         {"ip"},
         {},
         "10.1.0.70 255.255.255.0 0.0.0.0",
         ""},
        {"a name against the rules",
         pressDcp,
         "Press_1",
         {},
         {},
         {},
         false,
         {"name"},
         {},
         {},
         "name: Name of Station contains invalid character!"},
        {"a port prefix", pressDcp, "port-123", {}, {}, {}, false, {"name"}, {}, {}, "name: port-... prefix"},
        {"a multicast address",
         pressDcp,
         {},
         ip("224.0.0.5"),
         {},
         {},
         false,
         {"ip"},
         {},
         {},
         "ip: a multicast address"},
        {"a broken mask",
         pressDcp,
         {},
         ip("10.1.0.30"),
         ip("255.0.255.0"),
         {},
         false,
         {"ip", "mask"},
         {},
         {},
         "mask: not a valid subnet mask"},
        {"the kept gateway outside the new subnet",
         pressDcp,
         {},
         ip("10.9.0.5"),
         {},
         {},
         false,
         {"ip"},
         {},
         {},
         "gateway: the device's gateway 10.1.0.1 is not in the new subnet"},
        {"a planned gateway outside the subnet",
         pressDcp,
         {},
         {},
         {},
         ip("10.2.0.1"),
         false,
         {"gateway"},
         {},
         {},
         "gateway: the gateway 10.2.0.1 is not in the device's subnet"},
        {"a V1 device has no name to set",
         gatewayV1,
         "gateway-1",
         {},
         {},
         {},
         false,
         {"name"},
         {},
         {},
         "name: Vintrel devices do not offer this"},
        {"a V1 device takes no gateway",
         gatewayV1,
         {},
         ip("10.1.0.70"),
         {},
         ip("10.1.0.1"),
         false,
         {"ip", "gateway"},
         {},
         {},
         "gateway: Vintrel devices take an address and a mask only"},
        {"a V1 device stores its address permanently",
         gatewayV1,
         {},
         ip("10.1.0.70"),
         {},
         {},
         true,
         {"ip"},
         {},
         {},
         "temporary: Vintrel devices store an address permanently"},
        {"a refused part refuses the whole row",
         pressDcp,
         "filler-1",
         ip("127.0.0.5"),
         ip("255.0.0.0"),
         {},
         false,
         {"name", "ip", "mask"},
         {},
         {},
         "ip: a loopback address"},
        {"no address for an address is refused by the mask rule",
         pressDcp,
         {},
         ip("0.0.0.0"),
         ip("0.0.0.0"),
         ip("0.0.0.0"),
         false,
         {"ip", "mask", "gateway"},
         {},
         {},
         "mask: not a valid subnet mask"},
        {"remove takes the address away",
         pressDcp,
         {},
         {},
         {},
         {},
         true,
         {"ip"},
         {},
         "0.0.0.0 0.0.0.0 0.0.0.0",
         "",
         true},
        {"remove, temporarily",
         leased,
         {},
         {},
         {},
         {},
         true,
         {"ip"},
         {},
         "0.0.0.0 0.0.0.0 0.0.0.0",
         "",
         true},
        {"remove from a device that has no address", bare, {}, {}, {}, {}, false, {}, {}, {}, "", true},
        {"remove from a device whose address is not known",
         cut,
         {},
         {},
         {},
         {},
         false,
         {"ip"},
         {},
         "0.0.0.0 0.0.0.0 0.0.0.0",
         "",
         true},
        {"remove from a V1 device",
         gatewayV1,
         {},
         {},
         {},
         {},
         false,
         {"ip"},
         {},
         {},
         "ip: Vintrel devices always hold",
         true},
        {"remove with a mask",
         pressDcp,
         {},
         {},
         ip("255.255.255.0"),
         {},
         false,
         {"ip"},
         {},
         {},
         "ip: remove takes",
         true},
        {"an address the answer did not carry, planned whole",
         cut,
         {},
         ip("10.1.0.30"),
         ip("255.255.255.0"),
         ip("10.1.0.1"),
         false,
         {"ip", "mask", "gateway"},
         {},
         "10.1.0.30 255.255.255.0 10.1.0.1",
         ""},
        {"an address the answer did not carry, left as it is",
         cut,
         "press-1",
         {},
         {},
         {},
         false,
         {},
         {},
         {},
         ""},
        {"a gateway the answer did not carry is not kept",
         cut,
         {},
         ip("10.1.0.30"),
         ip("255.255.255.0"),
         {},
         false,
         {"ip", "mask"},
         {},
         {},
         "gateway: the device's answer did not carry its gateway"},
        {"a mask a V1 answer did not carry is not kept",
         noMaskV1,
         {},
         ip("10.1.0.70"),
         {},
         {},
         false,
         {"ip"},
         {},
         {},
         "mask: the device's answer did not carry its mask"},
        {"a name the device holds in raw UTF-8, as shown",
         rawUtf8,
         "m\\xc3\\xbcnchen",
         {},
         {},
         {},
         false,
         {},
         {},
         {},
         ""},
        {"the same name in its own IDNA form differs on the wire",
         rawUtf8,
         "m\xC3\xBCnchen",
         {},
         {},
         {},
         false,
         {"name"},
         "m\xC3\xBCnchen",
         {},
         ""},
    };
    for (const auto& c : cases) {
        PlanRow r = row(2, 1);
        r.name = c.planName;
        r.ip = c.planIp;
        r.mask = c.planMask;
        r.gateway = c.planGateway;
        r.temporary = c.temporary;
        r.removeAddress = c.remove;
        const RowWork w = planRow(r, c.device);
        std::vector<std::string> fields;
        for (const FieldChange& f : w.changes)
            fields.push_back(f.field.toStdString());
        EXPECT_EQ(fields, c.changes) << c.name;
        EXPECT_EQ(w.setName, c.setName) << c.name;
        std::optional<std::string> address;
        if (w.setAddress)
            address = (ipText(w.setAddress->ip) + " " + ipText(w.setAddress->mask) + " " +
                       ipText(w.setAddress->gateway))
                          .toStdString();
        EXPECT_EQ(address, c.setAddress) << c.name;
        EXPECT_TRUE(*c.refusal ? w.refusal.startsWith(QString::fromUtf8(c.refusal)) : w.refusal.isEmpty())
            << c.name << ": " << w.refusal.toStdString();
    }
}

TEST(PlanRowWork, ANameOrAddressThatAnotherDeviceWillHaveIsRefused)
{
    const std::vector<ListedDevice> scanned = {dcp(1, "press-1", "10.1.0.20"), dcp(2, "press-2", "10.1.0.21"),
                                               dcp(3, "press-3", "10.1.0.22"),
                                               dcp(9, "outsider", "10.1.0.99")};
    std::vector<PlanRow> rows = {row(2, 1), row(3, 2), row(4, 3)};
    // 1 and 2 swap their addresses; 3 takes the address of a device outside the plan, then
    // the name 1 gives up: that is free only while 1 is not refused.
    rows[0].ip = ip("10.1.0.21");
    rows[1].ip = ip("10.1.0.20");
    rows[2].ip = ip("10.1.0.99");
    std::vector<const ListedDevice*> devices;
    std::vector<RowWork> works;
    for (const PlanRow& r : rows) {
        devices.push_back(findDevice(scanned, r.mac));
        works.push_back(planRow(r, *devices.back()));
    }
    refuseClashes(rows, devices, scanned, works);
    EXPECT_TRUE(works[0].refusal.isEmpty()) << works[0].refusal.toStdString();
    EXPECT_TRUE(works[1].refusal.isEmpty()) << works[1].refusal.toStdString();
    EXPECT_EQ(works[2].refusal, "ip: 10.1.0.99 would also be the ip of 00-0E-CF-10-00-09");
    EXPECT_FALSE(works[2].setAddress);

    // Refusing one row can leave another one's value taken: the check repeats.
    rows[0].name = QStringLiteral("outsider-2");
    rows[0].ip = ip("10.1.0.99");
    rows[1].name = QStringLiteral("press-1");
    rows[1].ip.reset();
    rows[2].ip.reset();
    works.clear();
    for (size_t i = 0; i < rows.size(); ++i)
        works.push_back(planRow(rows[i], *devices[i]));
    refuseClashes(rows, devices, scanned, works);
    EXPECT_FALSE(works[0].refusal.isEmpty());
    EXPECT_EQ(works[1].refusal, "name: press-1 would also be the name of 00-0E-CF-10-00-01");
}

TEST(PlanVerify, TheRescanMustShowWhatWasPlanned)
{
    PlanRow r = row(2, 1);
    r.name = QStringLiteral("filler-1");
    r.ip = ip("10.1.0.30");
    const ListedDevice before = dcp(1, "press-1", "10.1.0.20");
    const RowWork w = planRow(r, before);
    EXPECT_TRUE(verifyRow(r, w, nullptr).size() == 1 && verifyRow(r, w, nullptr)[0].field.isEmpty());
    const ListedDevice asPlanned = dcp(1, "filler-1", "10.1.0.30");
    EXPECT_TRUE(verifyRow(r, w, &asPlanned).empty());
    const ListedDevice other = dcp(1, "filler-1", "10.1.0.30", "255.255.0.0", "0.0.0.0");
    const std::vector<Mismatch> found = verifyRow(r, w, &other);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].field, "mask");
    EXPECT_EQ(found[0].planned, "255.255.255.0");
    EXPECT_EQ(found[0].actual, "255.255.0.0");
    EXPECT_EQ(found[1].field, "gateway");

    // A read-back that does not carry the address verifies none of it.
    ListedDevice cut = asPlanned;
    cut.addressKnown = 0;
    const std::vector<Mismatch> unknown = verifyRow(r, w, &cut);
    ASSERT_EQ(unknown.size(), 3u);
    EXPECT_EQ(unknown[0].actual, "?");
}

TEST(PlanResults, TheExitCodeIsThatOfTheWorstRow)
{
    const struct {
        std::vector<int> rows;
        int expected;
    } cases[] = {
        {{}, 0},        {{0, 0}, 0},    {{0, 2}, 2},    {{2, 3}, 3},
        {{3, 4, 2}, 4}, {{4, 1, 3}, 1}, {{1, 8, 4}, 8}, {{8, 130, 1}, 130},
    };
    for (const auto& c : cases) {
        std::vector<RowResult> results;
        for (const int code : c.rows) {
            RowResult r;
            r.exitCode = code;
            results.push_back(r);
        }
        EXPECT_EQ(worstExitCode(results), c.expected) << testing::PrintToString(c.rows);
    }
}

TEST(PlanResults, PeopleReadTheResultWordsInTheirLanguageAndJsonKeepsThemEnglish)
{
    RowResult r;
    r.line = 2;
    r.mac = "00-0E-CF-10-00-01";
    r.protocol = Protocol::Dcp;
    r.kind = RowResult::Kind::NotAttempted;
    ASSERT_TRUE(SetLanguage(LCID_GERMAN));
    const QString table = formatResultsTable({r}, false);
    const QString json = formatResultsJson({r});
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
    EXPECT_TRUE(table.contains("nicht versucht")) << table.toStdString();
    EXPECT_TRUE(json.contains("\"not attempted\"")) << json.toStdString();
    EXPECT_TRUE(formatResultsTable({r}, false).contains("not attempted"));
}

TEST(PlanResults, JsonCarriesEveryRowWithItsResultAndReasons)
{
    RowResult ok;
    ok.kind = RowResult::Kind::Ok;
    ok.line = 2;
    ok.mac = "00-0E-CF-10-00-01";
    ok.protocol = Protocol::Dcp;
    ok.changes = {{"name", "press-1", "filler-1"}};
    RowResult failed;
    failed.kind = RowResult::Kind::Failed;
    failed.line = 3;
    failed.error = "name: refused";
    failed.code = 0x80048004u;
    failed.exitCode = 1;
    RowResult mismatch;
    mismatch.kind = RowResult::Kind::Mismatch;
    mismatch.mismatches = {{"ip", "10.1.0.30", "10.1.0.20"}};
    const QJsonArray rows =
        QJsonDocument::fromJson(formatResultsJson({ok, failed, mismatch}).toUtf8()).array();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]["result"].toString(), "ok");
    EXPECT_EQ(rows[0]["line"].toInt(), 2);
    EXPECT_EQ(rows[0]["changes"][0]["planned"].toString(), "filler-1");
    EXPECT_TRUE(rows[0]["code"].isNull());
    EXPECT_EQ(rows[1]["result"].toString(), "failed");
    EXPECT_EQ(rows[1]["code"].toInteger(), 0x80048004LL);
    EXPECT_EQ(rows[0]["exitCode"].toInt(), 0);
    EXPECT_EQ(rows[1]["exitCode"].toInt(), 1);
    EXPECT_EQ(rows[2]["mismatches"][0]["actual"].toString(), "10.1.0.20");

    const QString table = formatResultsTable({ok, failed, mismatch}, false);
    EXPECT_TRUE(
        table.contains(QRegularExpression("\\n2 +00-0E-CF-10-00-01 +DCP +ok +name press-1 -> filler-1\\n")))
        << table.toStdString();
    EXPECT_TRUE(table.contains("ip: planned 10.1.0.30, the device shows 10.1.0.20")) << table.toStdString();
}

TEST(PlanResults, EachRequestSaysWhatTheDeviceTookOfIt)
{
    using Kind = ChangeOutcome::Kind;
    RowResult half;
    half.kind = RowResult::Kind::Failed;
    half.line = 2;
    half.mac = "00-0E-CF-10-00-01";
    half.protocol = Protocol::Dcp;
    half.changes = {{"name", "press-1", "filler-1"}, {"ip", "10.1.0.20", "10.1.0.30"}};
    half.outcomes = plannedOutcomes(half.changes);
    ASSERT_EQ(half.outcomes.size(), 2u);
    EXPECT_EQ(half.outcomes[0].change, "name");
    EXPECT_EQ(half.outcomes[1].change, "address");
    half.outcomes[0].kind = Kind::Taken;
    half.outcomes[1].kind = Kind::Refused;
    half.outcomes[1].code = 0x80048013u;
    half.error = "ip: the device refused";
    half.code = 0x80048013u;
    RowResult cut = half;
    cut.kind = RowResult::Kind::Unknown;
    cut.line = 3;
    cut.error.clear();
    cut.code.reset();
    cut.outcomes[0] = {"name", Kind::NoAnswer, {}};
    cut.outcomes[1] = {"address", Kind::NotSent, {}};
    RowResult dry = half;
    dry.kind = RowResult::Kind::Change;
    dry.outcomes = plannedOutcomes(dry.changes);

    const QString table = formatResultsTable({half, cut}, false);
    EXPECT_TRUE(
        table.contains(" failed   name press-1 -> filler-1: taken; ip 10.1.0.20 -> 10.1.0.30: refused "
                       "(0x80048013); ip: the device refused\n"))
        << table.toStdString();
    EXPECT_TRUE(table.contains(
        " unknown  name press-1 -> filler-1: sent, no answer; ip 10.1.0.20 -> 10.1.0.30: not sent\n"))
        << table.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(formatResultsJson({half, cut, dry}).toUtf8()).array();
    ASSERT_EQ(rows.size(), 3);
    const auto outcome = [&](int r, int i, const char* key) { return rows[r]["outcomes"][i][key]; };
    EXPECT_EQ(outcome(0, 0, "change").toString(), "name");
    EXPECT_EQ(outcome(0, 0, "outcome").toString(), "taken");
    EXPECT_TRUE(outcome(0, 0, "code").isNull());
    EXPECT_EQ(outcome(0, 1, "outcome").toString(), "refused");
    EXPECT_EQ(outcome(0, 1, "code").toInteger(), 0x80048013LL);
    EXPECT_EQ(outcome(1, 0, "outcome").toString(), "sent, no answer");
    EXPECT_EQ(outcome(1, 1, "outcome").toString(), "not sent");
    EXPECT_EQ(outcome(2, 1, "outcome").toString(), "not sent") << "a dry run sends nothing";

    ASSERT_TRUE(SetLanguage(LCID_GERMAN));
    const QString german = formatResultsTable({half, cut}, false);
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
    EXPECT_TRUE(german.contains(QString::fromUtf8("name press-1 -> filler-1: \xC3\xBC"
                                                  "bernommen; ip 10.1.0.20 -> "
                                                  "10.1.0.30: abgelehnt (0x80048013)")))
        << german.toStdString();
    EXPECT_TRUE(german.contains("gesendet, keine Antwort; ip 10.1.0.20 -> 10.1.0.30: nicht gesendet"))
        << german.toStdString();
}

TEST(ChangeOutcomes, TheControlsResultsSayWhetherTheRequestWentOutAndWhatCameBack)
{
    using Kind = ChangeOutcome::Kind;
    const struct {
        const char* name;
        HRESULT hr;
        uint32_t result;
        Kind kind;
    } cases[] = {
        {"answered with success", S_OK, 0, Kind::Taken},
        {"a device's BlockError", S_FALSE, static_cast<uint32_t>(DRAVON_E_DCP_NOT_SET), Kind::Refused},
        {"a V1 device's code", S_FALSE, 0x3C000000u, Kind::Refused},
        {"time-out", S_FALSE, static_cast<uint32_t>(DRAVON_E_TIMEOUT), Kind::NoAnswer},
        {"V1 time-out", S_FALSE, 0x30000000u, Kind::NoAnswer},
        {"given up by an interruption", S_FALSE, static_cast<uint32_t>(E_ABORT), Kind::NoAnswer},
        {"the frame never left", S_FALSE, static_cast<uint32_t>(DRAVON_E_NOT_SENT), Kind::NotSent},
        {"the device has it already", S_FALSE, 60, Kind::NotSent},
        {"a rule refused it", E_INVALIDARG, 56, Kind::NotSent},
        {"another device holds it", DRAVON_E_VALUE_HELD, static_cast<uint32_t>(DRAVON_E_VALUE_HELD),
         Kind::NotSent},
        {"no such device", S_NO_SUCH_DEVICE, 0, Kind::NotSent},
    };
    for (const auto& c : cases)
        EXPECT_EQ(changeOutcomeKind(c.hr, c.result), c.kind) << c.name;
}

ListedDevice record(const char* macText, Protocol protocol, const char* name, const char* address)
{
    ListedDevice d;
    d.macAddress = *parseMac(QString::fromLatin1(macText));
    d.protocol = protocol;
    d.deviceName = QString::fromUtf8(name);
    d.ipAddress = ip(address);
    d.subnetMask = ip("255.255.255.0");
    return d;
}

TEST(PlanDiff, NewMissingChangedAndNowSharedDevices)
{
    const std::vector<ListedDevice> before = {
        record("00-0E-CF-10-00-01", Protocol::Dcp, "press-1", "10.1.0.20"),
        record("00-0E-CF-10-00-02", Protocol::Dcp, "press-2", "10.1.0.21"),
        record("00-0E-CF-10-00-03", Protocol::Dcp, "press-3", "10.1.0.22"),
        record("00-30-DE-00-00-01", Protocol::Vintrel, "Gateway 1", "10.1.0.60"),
        record("00-30-DE-00-00-02", Protocol::Vintrel, "Gateway 2", "10.1.0.60"), // shared already
    };
    std::vector<ListedDevice> after = before;
    after[1].deviceName = "filler-2";
    after.erase(after.begin() + 2);
    after.push_back(record("00-0E-CF-10-00-41", Protocol::Dcp, "press-1", "10.1.0.41"));
    after.push_back(
        record("00-0E-CF-10-00-01", Protocol::Vintrel, "press-1", "10.1.0.20")); // the same device again

    const ScanDiff diff = diffScans(before, after);
    ASSERT_EQ(diff.added.size(), 2u);
    EXPECT_EQ(diff.added[0].macText(), "00-0E-CF-10-00-01");
    EXPECT_EQ(diff.added[0].protocol, Protocol::Vintrel);
    EXPECT_EQ(diff.added[1].macText(), "00-0E-CF-10-00-41");
    ASSERT_EQ(diff.missing.size(), 1u);
    EXPECT_EQ(diff.missing[0].macText(), "00-0E-CF-10-00-03");
    ASSERT_EQ(diff.changed.size(), 1u);
    EXPECT_EQ(diff.changed[0].field, "deviceName");
    EXPECT_EQ(diff.changed[0].before, "press-2");
    EXPECT_EQ(diff.changed[0].after, "filler-2");
    ASSERT_EQ(diff.shared.size(), 1u)
        << "a device over two protocols shares nothing; a sharing that was there stays quiet";
    EXPECT_EQ(diff.shared[0].field, "deviceName");
    EXPECT_EQ(diff.shared[0].macs, QStringList({"00-0E-CF-10-00-01", "00-0E-CF-10-00-41"}));
    EXPECT_EQ(diffSummary(diff), "2 new, 1 missing, 1 changed, 1 now shared");

    const QString table = formatDiffTable(diff);
    EXPECT_TRUE(table.contains(
        QRegularExpression("\\nchanged +00-0E-CF-10-00-02 +DCP +deviceName +press-2 -> filler-2\\n")))
        << table.toStdString();
    EXPECT_TRUE(diffScans(before, before).empty());
    EXPECT_EQ(diffSummary(diffScans(before, before)), "no differences");
}

TEST(PlanDiff, FewerDevicesSharingAValueIsNothingNewAndAnotherOneIs)
{
    const std::vector<ListedDevice> before = {
        record("00-0E-CF-10-00-01", Protocol::Dcp, "a", "10.1.0.20"),
        record("00-0E-CF-10-00-02", Protocol::Dcp, "b", "10.1.0.20"),
        record("00-0E-CF-10-00-03", Protocol::Dcp, "c", "10.1.0.20"),
    };
    std::vector<ListedDevice> shrunk = before;
    shrunk[2].ipAddress = ip("10.1.0.22");
    EXPECT_TRUE(diffScans(before, shrunk).shared.empty());
    std::vector<ListedDevice> swapped = shrunk;
    swapped[1].ipAddress = ip("10.1.0.22");
    ASSERT_EQ(diffScans(before, swapped).shared.size(), 1u) << "03 and 02 share an address they did not";
    EXPECT_EQ(diffScans(before, swapped).shared[0].value, "10.1.0.22");
}

TEST(PlanDiff, ADhcpModeTheDeviceDidNotTellThisTimeIsNoChange)
{
    std::vector<ListedDevice> before = {record("00-0E-CF-10-00-01", Protocol::Dcp, "a", "10.1.0.20")};
    before[0].dhcpMode = 0;
    std::vector<ListedDevice> after = before;
    after[0].dhcpMode = -1;
    EXPECT_TRUE(diffScans(before, after).empty());
    after[0].dhcpMode = 2;
    ASSERT_EQ(diffScans(before, after).changed.size(), 1u);
    EXPECT_EQ(diffScans(before, after).changed[0].field, "dhcpMode");
}

TEST(PlanDiff, AnAddressOneOfTheScansDidNotCarryIsNoChangeAndReadsBackAsUnknown)
{
    std::vector<ListedDevice> before = {record("00-0E-CF-10-00-01", Protocol::Dcp, "a", "10.1.0.20")};
    std::vector<ListedDevice> after = before;
    after[0].ipAddress = after[0].subnetMask = after[0].gateway = 0;
    after[0].addressKnown = 0;
    EXPECT_TRUE(diffScans(before, after).empty());
    EXPECT_TRUE(diffScans(after, before).empty());
    after[0].deviceName = "b";
    EXPECT_EQ(diffScans(before, after).changed.size(), 1u);

    const QJsonObject json = toJson(after[0]);
    EXPECT_TRUE(json["ipAddress"].isNull());
    EXPECT_TRUE(json["subnetMask"].isNull());
    EXPECT_TRUE(json["gateway"].isNull());
    QString error;
    const auto read = parseScanJson(QJsonDocument(QJsonArray{json}).toJson(), &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ((*read)[0].addressKnown, 0);
    EXPECT_EQ((*read)[0].ipText(), "?");
    EXPECT_TRUE(formatTable(*read).contains("  DCP       ?  ")) << formatTable(*read).toStdString();
}

TEST(PlanShared, NamesOfStationAndAddressesHeldByTwoDevicesAndNotByOneOverTwoProtocols)
{
    const std::vector<ListedDevice> plant = {
        record("00-0E-CF-10-00-01", Protocol::Dcp, "press-1", "10.1.0.20"),
        record("00-0E-CF-10-00-02", Protocol::Dcp, "press-1", "10.1.0.21"),
        record("00-0E-CF-10-00-02", Protocol::Vintrel, "press-1", "10.1.0.21"), // one device, two protocols
        record("00-30-DE-00-00-01", Protocol::Vintrel, "Gate", "10.1.0.21"),
        record("00-30-DE-00-00-02", Protocol::Vintrel, "Gate", "10.1.0.0"),
    };
    const std::vector<ScanDiff::Shared> shared = findShared(plant);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0].field, "deviceName");
    EXPECT_EQ(shared[0].macs, QStringList({"00-0E-CF-10-00-01", "00-0E-CF-10-00-02"}));
    EXPECT_EQ(shared[1].field, "ipAddress");
    EXPECT_EQ(shared[1].value, "10.1.0.21");
    EXPECT_EQ(shared[1].macs, QStringList({"00-0E-CF-10-00-02", "00-30-DE-00-00-01"}));
}

TEST(PlanDiff, TheBaselineIsReadFromScanJson)
{
    std::vector<ListedDevice> devices = {
        record("00-0E-CF-10-00-01", Protocol::Dcp, "press-1", "10.1.0.20"),
        record("00-30-DE-00-00-01", Protocol::Vintrel, "Gateway 1", "10.1.0.60")};
    devices[0].gateway = ip("10.1.0.1");
    devices[0].dhcpMode = 1;
    devices[0].deviceType = "Ostrana IO-8";
    devices[0].deviceRole = RoleDevice | RoleSupervisor;
    QJsonArray array;
    for (const ListedDevice& d : devices)
        array.append(toJson(d));
    QString error;
    const auto read = parseScanJson(QJsonDocument(array).toJson(), &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_TRUE(diffScans(devices, *read).empty());

    for (const char* bad : {"{}", "[{\"deviceName\": \"x\"}]", "[1]", "[{\"macAddress\": \"00-0E\"}]",
                            "not json", "[{\"macAddress\": \"00-0E-CF-10-00-01\"}]",
                            "[{\"macAddress\": \"00-0E-CF-10-00-01\", \"protocolText\": \"Profibus\"}]",
                            "[{\"macAddress\": \"00-0E-CF-10-00-01\", \"protocolText\": \"DCP\", "
                            "\"deviceRole\": \"Robot\"}]"}) {
        EXPECT_FALSE(parseScanJson(bad, &error)) << bad;
        EXPECT_TRUE(error.startsWith("not the output of 'dravon scan -f json'")) << error.toStdString();
    }
}

} // namespace
} // namespace dravon::cli
