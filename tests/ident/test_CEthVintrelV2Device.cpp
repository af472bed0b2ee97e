#include "ident/CEthVintrelV2Device.h"

#include "names/NameOfStation.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <map>

using namespace dravon;

namespace
{

const VintrelKey kKey{0x00, 0x00, 0x12, 0x34};
const MacAddress kMac{0x02, 0x00, 0x00, 0x11, 0x22, 0x33};

std::vector<uint8_t> answerWith(const std::vector<VintrelV2Record>& records, uint32_t result = 0)
{
    std::vector<uint8_t> d = buildV2Header(V2IdentifyAnswer, kKey, 0);
    for (int shift = 24; shift >= 0; shift -= 8)
        d.push_back(static_cast<uint8_t>(result >> shift));
    for (const auto& r : records)
        appendV2Record(d, r);
    appendV2EndRecord(d);
    return d;
}

VintrelV2Record u32Record(uint16_t id, uint16_t flag, uint32_t v)
{
    return {id,
            flag,
            4,
            {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
             static_cast<uint8_t>(v)}};
}

VintrelV2Record nameRecord(const std::string& name, uint16_t flag = 2)
{
    VintrelV2Record r{V2PropDeviceName, flag, static_cast<uint16_t>(name.size() + 1), {}};
    r.value.assign(name.begin(), name.end());
    r.value.push_back(0);
    return r;
}

// The device that test mode makes from a V1 answer.
std::unique_ptr<CEthVintrelV2Device> testDevice()
{
    VintrelPacket p;
    p.command = VintrelIdentifyAnswer;
    p.flags = VintrelFlagIp | VintrelFlagMac | VintrelFlagSerial | VintrelFlagDeviceClass;
    p.ipAddress = 0xC0A80105; // 192.168.1.5
    p.mac = kMac;
    p.serialNumber = 4711;
    p.deviceClass = 0x1234;
    const VintrelBytes v1 = encodeVintrelPacket(p);
    auto d = std::make_unique<CEthVintrelV2Device>();
    EXPECT_EQ(d->fillFromAnswerV2(buildV2TestAnswer(v1, kKey), nullptr), 0);
    return d;
}

QString documentOf(const CEthVintrelV2Device& d)
{
    QString text;
    EXPECT_EQ(d.GetPropertyDocument(&text), S_OK);
    return text;
}

// propertyName -> attributes of its Property element.
std::map<std::string, std::map<std::string, std::string>> propertiesOf(const QString& text)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(text.toStdString().c_str()));
    std::map<std::string, std::map<std::string, std::string>> out;
    for (const pugi::xml_node p : doc.child("PropertyList").children("Property")) {
        auto& attributes = out[p.attribute("propertyName").value()];
        for (const pugi::xml_attribute a : p.attributes())
            attributes[a.name()] = a.value();
    }
    return out;
}

QString property(const QString& id, const QString& value, int flag = 3)
{
    return QStringLiteral("<Property propertyID=\"%1\" propertyValue=\"%2\" propertyFlag=\"%3\"/>")
        .arg(id, value)
        .arg(flag);
}

QString documentWith(const QString& properties)
{
    return QStringLiteral("<?xml version=\"1.0\"?><PropertyList protocolID=\"4\">%1</PropertyList>")
        .arg(properties);
}

class TableLookup : public DeviceDescriptionLookup
{
public:
    bool LookupDisplayName(uint32_t deviceClass, QString& name) const override
    {
        if (deviceClass != 0x1234)
            return false;
        name = QStringLiteral("Described Device");
        return true;
    }
};

} // namespace

TEST(CEthVintrelV2Device, ConstructorSetsProtocolAndCapabilitiesAndOffersNoV1Slots)
{
    CEthVintrelV2Device d;
    EXPECT_EQ(d.protocol, Protocol::VintrelV2);
    EXPECT_EQ(d.capabilities, 0x14u);
    EXPECT_EQ(d.ShowIpConfigDialog(DeviceDialogs{}, nullptr), E_NOTIMPL);
    EXPECT_EQ(d.ShowNameConfigDialog(DeviceDialogs{}, nullptr), E_NOTIMPL);
    EXPECT_EQ(d.SetIpAddress(1, 2, Reply(), true), E_NOTIMPL);
    EXPECT_EQ(d.SetName("a", Reply(), true), E_NOTIMPL);
    EXPECT_EQ(d.ResetToFactory(), E_NOTIMPL);
}

TEST(CEthVintrelV2Device, AnswerWithAddressAndNameGivesTheDeviceAndTwoRecords)
{
    CEthVintrelV2Device d;
    ASSERT_EQ(d.fillFromAnswerV2(
                  answerWith({u32Record(V2PropIpAddress, 3, 0x0A010014), nameRecord("Pump 7")}), nullptr),
              0);
    EXPECT_EQ(d.ipText(), QStringLiteral("10.1.0.20"));
    EXPECT_EQ(d.deviceType, QStringLiteral("Pump 7"));
    EXPECT_EQ(d.deviceNameText, QStringLiteral("Pump 7"));
    EXPECT_EQ(d.deviceName, QStringLiteral("Pump 7 [SN=00000000, ID=0x00]"));
    ASSERT_EQ(d.propertyRecords.size(), 2u);
    EXPECT_EQ(d.propertyRecords[1].id, V2PropDeviceName);
}

TEST(CEthVintrelV2Device, TestDeviceFieldsAndLookupReplacesTheType)
{
    const auto d = testDevice();
    EXPECT_EQ(d->macAddress, kMac);
    EXPECT_EQ(d->serialNumber, 4711u);
    EXPECT_EQ(d->deviceClass, 0x1234u);
    EXPECT_EQ(d->referenceId, 0x21430000u);
    EXPECT_EQ(d->subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(d->deviceName, QStringLiteral("tralala [SN=00004711, ID=0x21430000]"));

    CEthVintrelV2Device described;
    const TableLookup lookup;
    ASSERT_EQ(described.fillFromAnswerV2(
                  answerWith({u32Record(V2PropDeviceClass, 0, 0x1234), nameRecord("x")}), &lookup),
              0);
    EXPECT_EQ(described.deviceType, QStringLiteral("Described Device"));
    EXPECT_EQ(described.deviceName, QStringLiteral("x [SN=00000000, ID=0x00]"));
}

TEST(CEthVintrelV2Device, ErrorResultOrUnknownPropertyGivesNoDevice)
{
    CEthVintrelV2Device failed;
    EXPECT_EQ(failed.fillFromAnswerV2(answerWith({nameRecord("x")}, 0x3C), nullptr), 0x3C);
    EXPECT_TRUE(failed.propertyRecords.empty());

    CEthVintrelV2Device unknown;
    EXPECT_EQ(unknown.fillFromAnswerV2(answerWith({nameRecord("x"), u32Record(0x0042, 0, 1)}), nullptr), -1);

    std::vector<uint8_t> cut = answerWith({nameRecord("x")});
    cut.resize(cut.size() - 3);
    CEthVintrelV2Device shortAnswer;
    EXPECT_EQ(shortAnswer.fillFromAnswerV2(cut, nullptr), -1);
    CEthVintrelV2Device noResult;
    EXPECT_EQ(noResult.fillFromAnswerV2(std::span(cut).first(22), nullptr), -1);
}

TEST(CEthVintrelV2Device, DocumentOfTheTestDevice)
{
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\"?>\r\n"
        "<PropertyList protocolID=\"4\">\r\n"
        "  <Property propertyID=\"256\" propertyName=\"IP Address\" propertyType=\"ipCtrl\" "
        "propertyValue=\"192.168.1.5\" propertyFlag=\"3\"/>\r\n"
        "  <Property propertyID=\"512\" propertyName=\"Subnet Mask\" propertyType=\"ipCtrl\" "
        "propertyValue=\"255.255.255.0\" propertyFlag=\"3\"/>\r\n"
        "  <Property propertyID=\"768\" propertyName=\"Gateway\" propertyType=\"ipCtrl\" "
        "propertyValue=\"0.0.0.0\" propertyFlag=\"3\"/>\r\n"
        "  <Property propertyID=\"1024\" propertyName=\"Configuration Mode\" propertyType=\"listCtrl\" "
        "propertyValue=\"DHCP\" propertyFlag=\"2\" propertyValues=\"OFF;DHCP;BOOTP\"/>\r\n"
        "  <Property propertyID=\"1280\" propertyName=\"Reference ID\" propertyType=\"editCtrl\" "
        "propertyValue=\"558039040\" propertyFlag=\"0\"/>\r\n"
        "  <Property propertyID=\"1536\" propertyName=\"MAC Address\" propertyType=\"editCtrl\" "
        "propertyValue=\"02-00-00-11-22-33\" propertyFlag=\"0\"/>\r\n"
        "  <Property propertyID=\"1792\" propertyName=\"Device Class\" propertyType=\"editCtrl\" "
        "propertyValue=\"0x1234\" propertyFlag=\"0\"/>\r\n"
        "  <Property propertyID=\"2048\" propertyName=\"Serial Number\" propertyType=\"editCtrl\" "
        "propertyValue=\"00004711\" propertyFlag=\"0\"/>\r\n"
        "  <Property propertyID=\"2304\" propertyName=\"Device Name\" propertyType=\"editCtrl\" "
        "propertyValue=\"tralala\" propertyFlag=\"2\"/>\r\n"
        "  <Property propertyID=\"272\" propertyName=\"DHCP Server\" propertyType=\"listCtrl\" "
        "propertyValue=\"DHCP &amp; BOOTP\" propertyFlag=\"1\" propertyValues=\"OFF;DHCP;BOOTP;DHCP &amp; "
        "BOOTP\"/>\r\n"
        "</PropertyList>");
    EXPECT_EQ(documentOf(*testDevice()), expected);

    CEthVintrelV2Device d;
    EXPECT_EQ(d.GetPropertyDocument(nullptr), E_POINTER);
}

TEST(CEthVintrelV2Device, TestDeviceDocumentGivesTheRequestOfTheEditableRecords)
{
    auto d = testDevice();
    ASSERT_EQ(d->BuildConfigurationRequest(documentOf(*d)), S_OK);
    const std::vector<uint8_t> expected{'Z', 'O', 'K', 'A', 0x00, 0x00, 0x07, 0xD0, 0x00, 0x00, 0x00, 0x03, 0,
                                        0, 0, 0,                            // key set when sent
                                        0x00, 0x00, 0x00, 0x3D,             // bytes after 20
                                        0x02, 0x00, 0x00, 0x11, 0x22, 0x33, // MAC
                                        0x00, 0x01, 0x00, 0x03, 0x00, 0x04, 192, 168, 1, 5,   //
                                        0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 255, 255, 255, 0, //
                                        0x00, 0x03, 0x00, 0x03, 0x00, 0x04, 0, 0, 0, 0,       //
                                        0x00, 0x04, 0x00, 0x02, 0x00, 0x03, 0x00, 0x03, 0x01, // offered kept
                                        // no name record: the name is the device's own
                                        0x10, 0x01, 0x00, 0x01, 0x00, 0x04, 0x00, 0x03, 0x00, 0x03, //
                                        0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(d->configRequest, expected);
    EXPECT_EQ(d->configRequestLength, expected.size());

    // A new name is sent, between the mode and the DHCP server, as the document orders them.
    ASSERT_EQ(d->BuildConfigurationRequest(documentOf(*d).replace("\"tralala\"", "\"trulala\"")), S_OK);
    const std::vector<uint8_t> name{0x00, 0x09, 0x00, 0x02, 0x00, 0x08, 't', 'r', 'u', 'l', 'a', 'l', 'a', 0};
    std::vector<uint8_t> withName = expected;
    withName.insert(withName.begin() + 26 + 30 + 9, name.begin(), name.end());
    withName[19] = 0x4B;
    EXPECT_EQ(d->configRequest, withName);
}

TEST(CEthVintrelV2Device, ADeviceNameAgainstTheRulesDoesNotStopTheOtherProperties)
{
    // Device names such as "Pump Station" break the Name of Station rules; holding a control
    // character, one cannot even stand in XML as it is.
    for (const char* name : {"Pump Station", "Sim Device 1", "Pump\x01Station"}) {
        CEthVintrelV2Device d;
        ASSERT_EQ(d.fillFromAnswerV2(
                      answerWith({u32Record(V2PropIpAddress, 3, 0x0A000001), nameRecord(name, 2)}), nullptr),
                  0);
        QString document;
        ASSERT_EQ(d.GetPropertyDocument(&document), S_OK) << name;
        ASSERT_EQ(d.BuildConfigurationRequest(document.replace("10.0.0.1", "10.0.0.2")), S_OK) << name;
        const std::vector<uint8_t> records(d.configRequest.begin() + 26, d.configRequest.end());
        EXPECT_EQ(records, (std::vector<uint8_t>{0, 1, 0, 3, 0, 4, 10, 0, 0, 2, 0xFF, 0xFF, 0, 0, 0, 0}))
            << name;
    }
    CEthVintrelV2Device d;
    ASSERT_EQ(d.fillFromAnswerV2(answerWith({nameRecord("Pump\x01Station", 2)}), nullptr), 0);
    EXPECT_EQ(propertiesOf(documentOf(d))["Device Name"]["propertyValue"], "Pump\xEF\xBF\xBDStation");
}

TEST(CEthVintrelV2Device, ValueTexts)
{
    struct Case {
        std::vector<VintrelV2Record> records;
        uint32_t deviceClass;
        const char* property;
        const char* value;
        const char* choices; // nullptr: no propertyValues attribute
    };
    const Case cases[] = {
        {{u32Record(V2PropDeviceClass, 0, 0x1234)}, 0, "Device Class", "0x1234", nullptr},
        {{u32Record(V2PropDeviceClass, 0, 0x12345)}, 0, "Device Class", "0x00012345", nullptr},
        {{u32Record(V2PropSerialNumber, 0, 4711)}, 0, "Serial Number", "00004711", nullptr},
        {{{V2PropConfigurationMode, 3, 3, {0x00, 0x02, 0x00}}}, 0, "Configuration Mode", "OFF", "OFF;BOOTP"},
        {{{V2PropConfigurationMode, 3, 3, {0x00, 0x03, 0x03}}},
         0,
         "Configuration Mode",
         "not defined",
         "OFF;DHCP;BOOTP"},
        {{{V2PropConfigurationMode, 3, 3, {0x00, 0x00, 0x02}}}, 0, "Configuration Mode", "BOOTP", "OFF"},
        {{u32Record(V2PropDhcpServer, 1, 0x00030003)},
         0,
         "DHCP Server",
         "DHCP & BOOTP",
         "OFF;DHCP;BOOTP;DHCP & BOOTP"},
        {{u32Record(V2PropDhcpServer, 1, 0x00010001)}, 0, "DHCP Server", "DHCP", "OFF;DHCP"},
        {{u32Record(V2PropDhcpServer, 1, 0x00020007)}, 0, "DHCP Server", "not defined", "OFF;BOOTP"},
        {{u32Record(0x0042, 0, 1)}, 0, "???", "???", nullptr},
    };
    for (const Case& c : cases) {
        CEthVintrelV2Device d;
        d.propertyRecords = c.records;
        for (const auto& r : c.records)
            if (r.id == V2PropDeviceClass || r.id == V2PropSerialNumber)
                (r.id == V2PropDeviceClass ? d.deviceClass : d.serialNumber) =
                    (uint32_t{r.value[0]} << 24) | (uint32_t{r.value[1]} << 16) |
                    (uint32_t{r.value[2]} << 8) | r.value[3];
        auto props = propertiesOf(documentOf(d));
        ASSERT_EQ(props.count(c.property), 1u) << c.property;
        auto& a = props[c.property];
        EXPECT_EQ(a["propertyValue"], c.value) << c.property;
        EXPECT_EQ(a.count("propertyValues"), c.choices ? 1u : 0u) << c.property;
        if (c.choices) {
            EXPECT_EQ(a["propertyValues"], c.choices) << c.property;
        }
    }
}

TEST(CEthVintrelV2Device, ThreeRecordDeviceDocument)
{
    CEthVintrelV2Device d;
    ASSERT_EQ(d.fillFromAnswerV2(answerWith({u32Record(V2PropIpAddress, 3, 0x0A000001), nameRecord("dev", 2),
                                             u32Record(V2PropDhcpServer, 1, 0x00030003)}),
                                 nullptr),
              0);
    auto props = propertiesOf(documentOf(d));
    ASSERT_EQ(props.size(), 3u);
    EXPECT_EQ(props["DHCP Server"]["propertyValue"], "DHCP & BOOTP");
    EXPECT_EQ(props["DHCP Server"]["propertyValues"], "OFF;DHCP;BOOTP;DHCP & BOOTP");
    EXPECT_EQ(props["DHCP Server"]["propertyID"], "272");
    EXPECT_EQ(props["Device Name"]["propertyFlag"], "2");
}

TEST(CEthVintrelV2Device, ModeTextsGiveTheirCodes)
{
    const std::pair<const char*, uint8_t> cases[] = {{"OFF", 0}, {"DHCP", 1}, {"BOOTP", 2}};
    for (const auto& [text, code] : cases) {
        CEthVintrelV2Device d;
        ASSERT_EQ(d.BuildConfigurationRequest(documentWith(property("1024", text) + property("272", text))),
                  S_OK)
            << text;
        // Header 20, MAC 6, then the 9-byte mode record and the 10-byte DHCP server record.
        ASSERT_EQ(d.configRequest.size(), 26u + 9 + 10 + 6) << text;
        EXPECT_EQ(d.configRequest[26 + 8], code) << text;
        EXPECT_EQ(d.configRequest[35 + 8], 0) << text;
        EXPECT_EQ(d.configRequest[35 + 9], code) << text;
    }
    CEthVintrelV2Device d;
    ASSERT_EQ(d.BuildConfigurationRequest(documentWith(property("272", "DHCP & BOOTP"))), S_OK);
    EXPECT_EQ(d.configRequest[26 + 9], 3);
}

TEST(CEthVintrelV2Device, AModeThatIsNoChoiceOfTheDeviceIsRefusedWithTheChoices)
{
    const struct {
        const char* id;
        const char* text;
        const char* name;
        const char* choices;
    } cases[] = {
        {"1024", "dhcp", "Configuration Mode", "OFF;DHCP;BOOTP"},
        {"1024", "not defined", "Configuration Mode", "OFF;DHCP;BOOTP"},
        {"1024", "DHCP & BOOTP", "Configuration Mode", "OFF;DHCP;BOOTP"},
        {"1024", "", "Configuration Mode", "OFF;DHCP;BOOTP"},
        {"272", "Off", "DHCP Server", "OFF;DHCP;BOOTP;DHCP & BOOTP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.text);
        auto d = testDevice();
        V2PropertyRefusal refusal;
        EXPECT_EQ(d->BuildConfigurationRequest(documentWith(property(c.id, c.text)), &refusal), E_INVALIDARG)
            << c.text;
        EXPECT_EQ(refusal.reason, V2PropertyRefusal::Reason::UnknownMode) << c.text;
        EXPECT_EQ(refusal.propertyName, c.name);
        EXPECT_EQ(refusal.value, c.text);
        EXPECT_EQ(refusal.validValues, c.choices);
    }
    // Only what the device offers: this one offers BOOTP alone.
    CEthVintrelV2Device bootp;
    bootp.propertyRecords = {{V2PropConfigurationMode, 3, 3, {0x00, 0x02, 0x00}}};
    V2PropertyRefusal refusal;
    EXPECT_EQ(bootp.BuildConfigurationRequest(documentWith(property("1024", "DHCP")), &refusal),
              E_INVALIDARG);
    EXPECT_EQ(refusal.validValues, "OFF;BOOTP");
    // A mode the device reports as not defined and the document leaves alone is not sent.
    CEthVintrelV2Device undefined;
    undefined.propertyRecords = {{V2PropConfigurationMode, 3, 3, {0x00, 0x03, 0x03}}};
    ASSERT_EQ(undefined.BuildConfigurationRequest(
                  documentWith(property("1024", "not defined") + property("256", "10.0.0.9"))),
              S_OK);
    EXPECT_EQ(undefined.configRequest.size(), 26u + 10 + 6);
}

TEST(CEthVintrelV2Device, AddressesAreSentAsWritten)
{
    CEthVintrelV2Device d;
    ASSERT_EQ(d.BuildConfigurationRequest(
                  documentWith(property("512", "255.255.0.0", 1) + property("768", "010.000.000.254", 2))),
              S_OK);
    const std::vector<uint8_t> records(d.configRequest.begin() + 26, d.configRequest.end());
    EXPECT_EQ(records, (std::vector<uint8_t>{0, 2, 0, 1,  0, 4, 255, 255,  0,    0, 0, 3, 0,
                                             2, 0, 4, 10, 0, 0, 254, 0xFF, 0xFF, 0, 0, 0, 0}));
    EXPECT_EQ(d.configRequest[19], d.configRequest.size() - 20);
}

TEST(CEthVintrelV2Device, ValuesThatCannotBeSentAsGivenRefuseTheDocument)
{
    const std::pair<const char*, QString> cases[] = {
        {"two dots", property("256", "10.0.0")},
        {"part above 255", property("256", "192.168.1.300")},
        {"five parts", property("256", "1.2.3.4.5")},
        {"letters", property("768", "a.b.c.d")},
        {"blank", property("256", " 1.2.3.4")},
        {"sign", property("512", "+255.255.255.0")},
        {"empty part", property("256", "1..3.4")},
        {"address without value", QStringLiteral("<Property propertyID=\"256\" propertyFlag=\"3\"/>")},
        {"mode without value", QStringLiteral("<Property propertyID=\"1024\" propertyFlag=\"2\"/>")},
        {"name without value", QStringLiteral("<Property propertyID=\"2304\" propertyFlag=\"2\"/>")},
        {"name against the rules", property("2304", "Bad Name!")},
        {"request above 250 bytes",
         property("2304", QString(60, QLatin1Char('a')) + "." + QString(60, QLatin1Char('b'))) +
             property("2304", QString(60, QLatin1Char('c')) + "." + QString(60, QLatin1Char('d')))},
    };
    for (const auto& [what, properties] : cases) {
        SCOPED_TRACE(what);
        auto d = testDevice();
        ASSERT_EQ(d->BuildConfigurationRequest(documentOf(*d)), S_OK);
        const auto before = d->configRequest;
        EXPECT_EQ(d->BuildConfigurationRequest(documentWith(properties)), E_INVALIDARG) << what;
        EXPECT_EQ(d->configRequest, before) << what;
    }
}

TEST(CEthVintrelV2Device, ARefusedDocumentNamesThePropertyAndWhy)
{
    using Reason = V2PropertyRefusal::Reason;
    const struct {
        QString properties;
        Reason reason;
        uint16_t id;
        const char* name;
        const char* value;
    } cases[] = {
        {property("768", "10.0.0.300"), Reason::NotAnAddress, 768, "Gateway", "10.0.0.300"},
        {QStringLiteral("<Property propertyID=\"512\" propertyFlag=\"3\"/>"), Reason::NoValue, 512,
         "Subnet Mask", ""},
        {property("256", "10.0.0.1") + property("2304", "Bad_Name"), Reason::NameRule, 2304, "Device Name",
         "Bad_Name"},
        {property("2304", QString(60, QLatin1Char('a')) + "." + QString(60, QLatin1Char('b'))) +
             property("2304", QString(60, QLatin1Char('c')) + "." + QString(60, QLatin1Char('d'))),
         Reason::TooLong, 2304, "Device Name", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = testDevice();
        V2PropertyRefusal refusal;
        EXPECT_EQ(d->BuildConfigurationRequest(documentWith(c.properties), &refusal), E_INVALIDARG) << c.name;
        EXPECT_EQ(refusal.reason, c.reason) << c.name;
        EXPECT_EQ(refusal.propertyId, c.id);
        EXPECT_EQ(refusal.propertyName, c.name);
        if (c.value) {
            EXPECT_EQ(refusal.value, c.value);
        }
    }
    auto d = testDevice();
    V2PropertyRefusal refusal;
    EXPECT_EQ(d->BuildConfigurationRequest(documentWith(property("2304", "Bad_Name")), &refusal),
              E_INVALIDARG);
    EXPECT_EQ(refusal.nameRuleCode, NameOfStationCode::InvalidCharacter);
    EXPECT_EQ(d->BuildConfigurationRequest(QStringLiteral("<PropertyList/>"), &refusal), E_FAIL);
    EXPECT_EQ(refusal.reason, Reason::NotADocument);
}

TEST(CEthVintrelV2Device, NameIsSentInItsAsciiForm)
{
    CEthVintrelV2Device d;
    ASSERT_EQ(d.BuildConfigurationRequest(documentWith(property("2304", QStringLiteral("pumpe-süd")))), S_OK);
    const std::string ace = "xn--pumpe-sd-d6a";
    const std::vector<uint8_t> records(d.configRequest.begin() + 26, d.configRequest.end() - 6);
    std::vector<uint8_t> expected{0, 9, 0, 3, 0, static_cast<uint8_t>(ace.size() + 1)};
    expected.insert(expected.end(), ace.begin(), ace.end());
    expected.push_back(0);
    EXPECT_EQ(records, expected);
}

TEST(CEthVintrelV2Device, DocumentsWithoutPropertiesFailAndBadNodesAreSkipped)
{
    for (const QString& text : {QStringLiteral("<PropertyList/>"), QStringLiteral("not xml"), QString(),
                                QStringLiteral("<Other><Property propertyID=\"256\"/></Other>")}) {
        CEthVintrelV2Device d;
        EXPECT_EQ(d.BuildConfigurationRequest(text), E_FAIL) << text.toStdString();
        EXPECT_TRUE(d.configRequest.empty());
    }
    // A node whose number cannot be read, and read-only properties at the device's own values,
    // give no record; a missing flag is 0.
    auto d = testDevice();
    ASSERT_EQ(d->BuildConfigurationRequest(
                  documentWith(property("abc", "10.0.0.1") + property("70000", "10.0.0.1") +
                               property("1536", "02-00-00-11-22-33") + property("2048", "00004711") +
                               QStringLiteral("<Property propertyID=\"256\" propertyValue=\"1.2.3.4\"/>"))),
              S_OK);
    const std::vector<uint8_t> records(d->configRequest.begin() + 26, d->configRequest.end());
    EXPECT_EQ(records, (std::vector<uint8_t>{0, 1, 0, 0, 0, 4, 1, 2, 3, 4, 0xFF, 0xFF, 0, 0, 0, 0}));
}

TEST(CEthVintrelV2Device, ADocumentThatChangesWhatTheDeviceDoesNotLetChangeIsRefused)
{
    using Reason = V2PropertyRefusal::Reason;
    // Another device of the same kind: its document differs in the read-only values only.
    const QString other =
        QString(documentOf(*testDevice()))
            .replace(QStringLiteral("02-00-00-11-22-33"), QStringLiteral("02-00-00-11-22-44"))
            .replace(QStringLiteral("00004711"), QStringLiteral("00004712"));
    const struct {
        const char* name;
        QString document;
        Reason reason;
        const char* property;
        const char* value;
        const char* deviceValue; // null: the device has no such property
    } cases[] = {
        {"SerialNumberChanged", QString(documentOf(*testDevice())).replace("00004711", "00009999"),
         Reason::ReadOnly, "Serial Number", "00009999", "00004711"},
        {"DeviceClassChanged", documentWith(property("1792", "0x4321")), Reason::ReadOnly, "Device Class",
         "0x4321", "0x1234"},
        {"ReferenceIdChanged", documentWith(property("1280", "7") + property("256", "10.0.0.1")),
         Reason::ReadOnly, "Reference ID", "7", "558039040"},
        {"ReadOnlyWithoutValue", documentWith(QStringLiteral("<Property propertyID=\"2048\"/>")),
         Reason::ReadOnly, "Serial Number", "", "00004711"},
        {"UnknownProperty",
         documentWith(QStringLiteral("<Property propertyID=\"30471\" propertyName=\"Speed\" "
                                     "propertyValue=\"9\"/>")),
         Reason::ReadOnly, "Speed", "9", nullptr},
        {"AnotherDevicesDocument", other, Reason::OtherDevice, "MAC Address", "02-00-00-11-22-44",
         "02-00-00-11-22-33"},
        {"AnotherDeviceNamedInItsOwnSpelling", documentWith(property("1536", "02:00:00:11:22:44")),
         Reason::OtherDevice, "MAC Address", "02:00:00:11:22:44", "02-00-00-11-22-33"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = testDevice();
        ASSERT_EQ(d->BuildConfigurationRequest(documentOf(*d)), S_OK);
        const auto before = d->configRequest;
        V2PropertyRefusal refusal;
        EXPECT_EQ(d->BuildConfigurationRequest(c.document, &refusal), E_INVALIDARG);
        EXPECT_EQ(refusal.reason, c.reason);
        EXPECT_EQ(refusal.propertyName, c.property);
        EXPECT_EQ(refusal.value, c.value);
        EXPECT_EQ(refusal.deviceValue.isNull(), c.deviceValue == nullptr);
        if (c.deviceValue) {
            EXPECT_EQ(refusal.deviceValue, c.deviceValue);
        }
        EXPECT_EQ(d->configRequest, before) << "a refused document leaves the request as it was";
    }
}

TEST(CEthVintrelV2Device, APropertyTheDeviceFlagsReadOnlyIsNotSentAndNotChanged)
{
    VintrelV2Record ip = u32Record(V2PropIpAddress, 0, 0x0A000005);
    CEthVintrelV2Device d;
    ASSERT_EQ(d.fillFromAnswerV2(answerWith({ip, nameRecord("pump")}), nullptr), 0);
    // Its own document: the read-only address is left out, the name is the device's own.
    ASSERT_EQ(d.BuildConfigurationRequest(documentOf(d)), S_OK);
    EXPECT_EQ(d.configRequest.size(), 26u + 6u) << "the end record only";
    V2PropertyRefusal refusal;
    EXPECT_EQ(d.BuildConfigurationRequest(QString(documentOf(d)).replace("10.0.0.5", "10.0.0.6"), &refusal),
              E_INVALIDARG);
    EXPECT_EQ(refusal.reason, V2PropertyRefusal::Reason::ReadOnly);
    EXPECT_EQ(refusal.propertyName, "IP Address");
    EXPECT_EQ(refusal.deviceValue, "10.0.0.5");
}

TEST(CEthVintrelV2Device, SetConfigurationWithABadDocumentStartsNothing)
{
    auto d = testDevice();
    ASSERT_EQ(d->BuildConfigurationRequest(documentOf(*d)), S_OK);
    EXPECT_EQ(d->SetConfiguration(QStringLiteral("<PropertyList/>"), Reply()), E_FAIL);
    EXPECT_TRUE(d->configRequest.empty());
    EXPECT_EQ(d->configRequestLength, 0);
}
