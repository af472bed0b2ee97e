#include "dcp/DcpDecode.h"
#include "dcp/DcpFrame.h"
#include "names/Idna.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace dravon;
using namespace dravon::DCP;

namespace
{

using Bytes = std::vector<uint8_t>;

// No block built here holds a MAC address: the decoder gets it as an argument and has to copy it
// into the record.
constexpr MacAddress kDevice{0x00, 0x1B, 0x1B, 0x12, 0x34, 0x56};

// The data is what follows option, suboption and length in a block. It therefore includes the two
// bytes that stand before the value in an answer, and a test that leaves them out shifts the
// value.
std::unique_ptr<CPduData> block(uint8_t option, uint8_t suboption, Bytes data)
{
    return std::make_unique<CPduData>(option, suboption, data);
}

// The pointers are unique, so they have to be moved out of the vector; plain iterators would try
// to copy them and not compile.
BlockList list(std::vector<std::unique_ptr<CPduData>> blocks)
{
    return BlockList(std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.end()));
}

BlockList one(uint8_t option, uint8_t suboption, Bytes data)
{
    BlockList blocks;
    blocks.push_back(block(option, suboption, std::move(data)));
    return blocks;
}

// The default prefix is the two bytes in front of the value, so text("a") gives the three bytes 00
// 00 61. No terminating zero is added; a case that wants one has to put it into the string.
Bytes text(const std::string& s, Bytes prefix = {0x00, 0x00})
{
    prefix.insert(prefix.end(), s.begin(), s.end());
    return prefix;
}

// Stands in for the IDNA converter: knows one name, fails on labels that are no Punycode.
bool fakeToLocal(std::string& name)
{
    // Names other than these two kinds come back unchanged with true. On failure the name is not
    // touched either, so the caller still holds the text it passed. The literal is split because a
    // hex escape takes in every hex digit after it, and b and c are hex digits.
    if (name == "xn--bc-uia")
        name = "\xC3\xA4"
               "bc";
    else if (name.starts_with("xn--!"))
        return false;
    return true;
}

} // namespace

TEST(DcpDecode, IdentifyAnswerFillsTheDevice)
{
    BlockList blocks;
    // Two bytes of block info, then address, mask and gateway with the high byte first: 192, 168,
    // 0, 10 becomes 0xC0A8000A. The info value 1 is what turns dhcpActive off below.
    blocks.push_back(block(1, 2, {0x00, 0x01, 192, 168, 0, 10, 255, 255, 255, 0, 192, 168, 0, 1}));
    blocks.push_back(block(2, 1, text("Ostrana CPU-4")));
    blocks.push_back(block(2, 2, text("xn--bc-uia")));
    // Behind the two prefix bytes come the vendor ID 00 2A and the device ID 01 0A, which the
    // record keeps as text with four hex digits.
    blocks.push_back(block(2, 3, {0x00, 0x00, 0x00, 0x2A, 0x01, 0x0A}));
    blocks.push_back(block(2, 4, {0x00, 0x00, 0x0A, 0x00}));
    blocks.push_back(block(2, 5, {0x00, 0x00, 0x00, 0x01})); // not decoded
    DeviceRecord device;
    DhcpInfo dhcp;
    // Set to true beforehand so that the false expected below can only come from the IP block.
    dhcp.dhcpActive = true;
    DecodeIdentifyAnswer(kDevice, blocks, device, dhcp, fakeToLocal);

    EXPECT_EQ(device.macAddress, kDevice);
    EXPECT_EQ(device.ipAddress, 0xC0A8000Au);
    EXPECT_EQ(device.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(device.gateway, 0xC0A80001u);
    EXPECT_FALSE(dhcp.dhcpActive);
    EXPECT_EQ(device.deviceType, QStringLiteral("Ostrana CPU-4"));
    EXPECT_EQ(device.deviceName, QString::fromUtf8("\xC3\xA4"
                                                   "bc"));
    EXPECT_EQ(device.vendorID, QStringLiteral("0x002A"));
    EXPECT_EQ(device.deviceID, QStringLiteral("0x010A"));
    EXPECT_EQ(device.deviceRole, 0x0A);
}

TEST(DcpDecode, IdentifyBlockCases)
{
    struct Expect {
        std::optional<bool> dhcpActive{};
        std::optional<uint32_t> ip{};
        std::optional<QString> name{};
        std::optional<QString> type{};
        std::optional<QString> vendor{};
        std::optional<QString> deviceId{};
        std::optional<uint8_t> role{};
        std::optional<bool> addressKnown{}; // whether the answer carried the address
    };
    struct Case {
        const char* name;
        uint8_t option;
        uint8_t suboption;
        Bytes data;
        Expect expect;
    };
    const Bytes ipData{0x00, 0x02, 10, 0, 0, 7, 255, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"IpByDhcp", 1, 2, ipData, {.dhcpActive = true, .ip = 0x0A000007u, .addressKnown = true}},
        {"IpSetNotByDhcp", 1, 2, {0x00, 0x01, 10, 0, 0, 7, 255, 0, 0, 0, 0, 0, 0, 0}, {.dhcpActive = false}},
        {"IpNotSet",
         1,
         2,
         {0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {.dhcpActive = false, .ip = 0u, .addressKnown = true}},
        {"IpWithConflictBit",
         1,
         2,
         {0x00, 0x82, 10, 0, 0, 7, 255, 0, 0, 0, 0, 0, 0, 0},
         {.dhcpActive = true}},
        {"IpLongerBlock",
         1,
         2,
         [&] {
             auto d = ipData;
             d.push_back(0);
             return d;
         }(),
         {.ip = 0x0A000007u}},
        {"IpTooShort",
         1,
         2,
         Bytes(ipData.begin(), ipData.end() - 1),
         {.dhcpActive = true, .ip = 0xDEADBEEFu, .addressKnown = false}},
        {"IpCutAfterTheAddress",
         1,
         2,
         Bytes(ipData.begin(), ipData.begin() + 6),
         {.dhcpActive = true, .ip = 0xDEADBEEFu, .addressKnown = false}},
        {"NameOneByte", 2, 2, text("a"), {.name = QStringLiteral("a")}},
        {"NameTooShort", 2, 2, {0x00, 0x00}, {.name = QStringLiteral("old")}},
        {"NameEndsAtZero", 2, 2, text(std::string("plc\0xx", 6)), {.name = QStringLiteral("plc")}},
        {"NameEmptyText", 2, 2, text(std::string("\0", 1)), {.name = QString()}},
        {"NameNotConvertibleIsKept", 2, 2, text("xn--!x"), {.name = QStringLiteral("xn--!x")}},
        {"NameCutAt511", 2, 2, text(std::string(600, 'n')), {.name = QString(511, QLatin1Char('n'))}},
        {"TypeOfStation", 2, 1, text("Ostrana IO-8"), {.type = QStringLiteral("Ostrana IO-8")}},
        {"DeviceIdEdgeCase",
         2,
         3,
         {0x00, 0x00, 0x00, 0x2A, 0x01, 0x0A},
         {.vendor = QStringLiteral("0x002A"), .deviceId = QStringLiteral("0x010A")}},
        {"DeviceIdUpperCaseHex",
         2,
         3,
         {0x00, 0x00, 0xAB, 0xCD, 0xFF, 0xFF},
         {.vendor = QStringLiteral("0xABCD"), .deviceId = QStringLiteral("0xFFFF")}},
        {"DeviceIdTooShort",
         2,
         3,
         {0x00, 0x00, 0x00, 0x2A, 0x01},
         {.vendor = QStringLiteral("-"), .deviceId = QStringLiteral("-")}},
        {"Role", 2, 4, {0x00, 0x00, 0x01}, {.role = 0x01}},
        {"RoleTooShort", 2, 4, {0x00, 0x00}, {.role = 0x08}},
        {"UnknownBlockChangesNothing",
         2,
         7,
         {0x00, 0x00, 0x00, 0x01},
         {.dhcpActive = true,
          .ip = 0xDEADBEEFu,
          .name = QStringLiteral("old"),
          .role = 0x08,
          .addressKnown = false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRecord device;
        device.ipAddress = 0xDEADBEEFu;
        device.deviceName = QStringLiteral("old");
        device.deviceRole = 0x08;
        DhcpInfo dhcp;
        dhcp.dhcpActive = true;
        DecodeIdentifyAnswer(kDevice, one(c.option, c.suboption, c.data), device, dhcp, fakeToLocal);
        EXPECT_EQ(device.macAddress, kDevice);
        if (c.expect.dhcpActive) {
            EXPECT_EQ(dhcp.dhcpActive, *c.expect.dhcpActive);
        }
        if (c.expect.ip) {
            EXPECT_EQ(device.ipAddress, *c.expect.ip);
        }
        if (c.expect.name) {
            EXPECT_EQ(device.deviceName, *c.expect.name);
        }
        if (c.expect.type) {
            EXPECT_EQ(device.deviceType, *c.expect.type);
        }
        if (c.expect.vendor) {
            EXPECT_EQ(device.vendorID, *c.expect.vendor);
        }
        if (c.expect.deviceId) {
            EXPECT_EQ(device.deviceID, *c.expect.deviceId);
        }
        if (c.expect.role) {
            EXPECT_EQ(device.deviceRole, *c.expect.role);
        }
        if (c.expect.addressKnown) {
            EXPECT_EQ(device.addressKnown, *c.expect.addressKnown ? KnownAddress : 0);
            EXPECT_EQ(device.ipText(),
                      *c.expect.addressKnown ? ipText(device.ipAddress) : QStringLiteral("?"));
        }
    }
}

TEST(DcpDecode, LaterBlockOfAKindOverwritesEarlierOneAndShortOnesAreSkipped)
{
    BlockList blocks;
    // Three blocks of the same kind show two rules at once: the second replaces the first, and the
    // short third neither clears the name nor ends the decoding with an error.
    blocks.push_back(block(2, 2, text("first")));
    blocks.push_back(block(2, 2, text("second")));
    blocks.push_back(block(2, 2, {0x00, 0x00})); // too short: skipped
    DeviceRecord device;
    DhcpInfo dhcp;
    DecodeIdentifyAnswer(kDevice, blocks, device, dhcp, fakeToLocal);
    EXPECT_EQ(device.deviceName, QStringLiteral("second"));
}

TEST(DcpDecode, NamesGoThroughTheIdnaConverterByDefault)
{
    DeviceRecord device;
    DhcpInfo dhcp;
    // The converter argument is left out here. The name has two labels and just the first is
    // Punycode, so the conversion has to work label by label and pass "plant" through.
    DecodeIdentifyAnswer(kDevice, one(2, 2, text("xn--mnchen-3ya.plant")), device, dhcp);
    EXPECT_EQ(device.deviceName, QString::fromUtf8("m\xC3\xBCnchen.plant"));
}

// An Identify answer as a device sends it, checked against a protocol analyser.
TEST(DcpDecode, WholeIdentifyAnswerFrame)
{
    // An untagged frame of 96 bytes: 14 of Ethernet header, 12 of DCP header and 70 (0x46) of
    // blocks. With their headers the blocks take 20, 13 plus a pad byte, 18, 10 and 8 bytes. The
    // type block has the odd length 9, so its pad has to be skipped or the IP block would be read
    // one byte off.
    const Bytes frame{0x02, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0x00, 0x1B, 0x1B, 0x12, 0x34, 0x56, 0x88, 0x92,
                      0xFE, 0xFF, 0x05, 0x01, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0x46, 0x02, 0x02,
                      0x00, 0x10, 0x00, 0x00, 0x78, 0x6E, 0x2D, 0x2D, 0x6D, 0x6E, 0x63, 0x68, 0x65, 0x6E,
                      0x2D, 0x33, 0x79, 0x61, 0x02, 0x01, 0x00, 0x09, 0x00, 0x00, 0x4F, 0x58, 0x2D, 0x34,
                      0x31, 0x30, 0x30, 0x00, 0x01, 0x02, 0x00, 0x0E, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0x0A,
                      0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x00, 0x01, 0x02, 0x03, 0x00, 0x06, 0x00, 0x00,
                      0x00, 0x2A, 0x01, 0x0A, 0x02, 0x04, 0x00, 0x04, 0x00, 0x00, 0x02, 0x00};
    const auto answer = AcceptAnswer(frame, kFrameIdIdentifyAnswer);
    // The answer is dereferenced next, so the test has to stop here if the frame was refused.
    ASSERT_TRUE(answer.has_value());
    const auto blocks = ParseBlocks(answer->blockArea, answer->dcpDataLength);
    ASSERT_EQ(blocks.size(), 5u);
    DeviceRecord device;
    DhcpInfo dhcp;
    DecodeIdentifyAnswer(answer->source, blocks, device, dhcp);
    EXPECT_EQ(device.macText(), QStringLiteral("00-1B-1B-12-34-56"));
    EXPECT_EQ(device.deviceName, QString::fromUtf8("m\xC3\xBCnchen"));
    EXPECT_EQ(device.deviceType, QStringLiteral("OX-4100"));
    EXPECT_EQ(device.ipText(), QStringLiteral("192.168.0.10"));
    EXPECT_EQ(device.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(device.gateway, 0xC0A80001u);
    EXPECT_FALSE(dhcp.dhcpActive);
    EXPECT_EQ(device.vendorID, QStringLiteral("0x002A"));
    EXPECT_EQ(device.deviceID, QStringLiteral("0x010A"));
    EXPECT_EQ(device.roleText(), QStringLiteral("Controller"));
}

TEST(DcpDecode, DhcpAnswerCases)
{
    // The block list holds unique pointers, which makes a case movable but not copyable. That is
    // why the table is filled through add and not from an initializer list.
    struct Case {
        const char* name;
        bool timedOut;
        BlockList blocks;
        bool capable;
        int method;       // when capable
        QString clientId; // when capable
    };
    std::vector<Case> cases;
    // The default client ID equals the preset in the loop below, so a case that does not give one
    // expects clientId to stay untouched.
    auto add = [&](const char* name, bool timedOut, BlockList blocks, bool capable,
                   int method = DhcpMethodMac, QString clientId = QStringLiteral("before")) {
        cases.push_back({name, timedOut, std::move(blocks), capable, method, std::move(clientId)});
    };
    // Byte 2 is the option 61, byte 3 the length counted from byte 5 on, and byte 5 the type. With
    // length 1 there is a type alone: 0 stands for the name, 1 for the MAC address, and 2 is
    // refused.
    const Bytes byName{0x00, 0x00, 61, 0x01, 0x00, 0x00};
    // The block is a valid one, so the refusal can only come from the time-out.
    add("TimedOut", true, one(3, 61, byName), false);
    add("NoBlock", false, {}, false);
    // Two blocks are refused although either would do alone: the decoder wants exactly one.
    add("TwoBlocks", false, list([&] {
            std::vector<std::unique_ptr<CPduData>> b;
            b.push_back(block(3, 61, byName));
            b.push_back(block(3, 61, byName));
            return b;
        }()),
        false);
    // A response block carries the option and suboption it refers to and then an error byte. It
    // counts when it names 3/61 with error 0, and the method is then taken to be the name.
    add("ResponseNoError", false, one(5, 4, {3, 61, 0}), true, DhcpMethodName);
    add("ResponseWithError", false, one(5, 4, {3, 61, 1}), false);
    add("ResponseOtherOption", false, one(5, 4, {2, 2, 0}), false);
    add("ResponseTooShort", false, one(5, 4, {3, 61}), false);
    add("TypeName", false, one(3, 61, byName), true, DhcpMethodName);
    add("TypeMac", false, one(3, 61, {0x00, 0x00, 61, 0x01, 0x00, 0x01}), true, DhcpMethodMac);
    add("TypeUnknown", false, one(3, 61, {0x00, 0x00, 61, 0x01, 0x00, 0x02}), false);
    // Length 6 covers the type byte 0 and the five characters of "dev-7". Bytes behind the length
    // are padding and are not read into the ID, and a zero inside it ends the text.
    add("ClientId", false, one(3, 61, {0x00, 0x00, 61, 0x06, 0x00, 0x00, 'd', 'e', 'v', '-', '7'}), true,
        DhcpMethodClientId, QStringLiteral("dev-7"));
    add("ClientIdPadded", false, one(3, 61, {0x00, 0x00, 61, 0x03, 0x00, 0x00, 'a', 'b', 0, 0, 0}), true,
        DhcpMethodClientId, QStringLiteral("ab"));
    add("ClientIdEndsAtZero", false, one(3, 61, {0x00, 0x00, 61, 0x04, 0x00, 0x00, 'a', 0, 'b'}), true,
        DhcpMethodClientId, QStringLiteral("a"));
    // The next cases break one rule at a time: a length byte of 0, a length of 3 with just two
    // bytes left, another option number, and a block that ends before its type.
    add("LengthHighByte", false, one(3, 61, {0x00, 0x00, 61, 0x00, 0x01, 0x00}), false);
    add("LengthZero", false, one(3, 61, {0x00, 0x00, 61, 0x00, 0x00, 0x00}), false);
    add("LengthPastBlock", false, one(3, 61, {0x00, 0x00, 61, 0x03, 0x00, 0x00, 'a'}), false);
    add("NotOption61", false, one(3, 61, {0x00, 0x00, 60, 0x01, 0x00, 0x00}), false);
    add("FourBytesOnly", false, one(3, 61, {0x00, 0x00, 61, 0x01}), false);
    add("OtherBlock", false, one(2, 2, text("x")), false);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        DhcpInfo dhcp;
        // Set to true so that a refusal has to clear it actively. Method and client ID are not
        // compared after a refusal, so callers should not read them then.
        dhcp.dhcpCapable = true;
        dhcp.dhcpMethod = 5;
        dhcp.clientId = QStringLiteral("before");
        DecodeDhcpAnswer(c.timedOut, c.blocks, dhcp);
        EXPECT_EQ(dhcp.dhcpCapable, c.capable);
        if (c.capable) {
            EXPECT_EQ(dhcp.dhcpMethod, c.method);
            EXPECT_EQ(dhcp.clientId, c.clientId);
        }
    }
}

TEST(DcpDecode, ResultFromAnswerMapsEveryBlockError)
{
    struct Case {
        uint8_t blockError;
        HRESULT result;
    };
    // Errors 1 to 6 give 0x80048001 plus the error, so 3 becomes 0x80048004. Larger values such as
    // 0x7F share the code of 6 and do not run on into further codes.
    const Case cases[] = {
        {0, S_OK},
        {1, code(0x80048002)},
        {2, code(0x80048003)},
        {3, code(0x80048004)},
        {4, code(0x80048005)},
        {5, code(0x80048006)},
        {6, code(0x80048007)},
        {0x7F, code(0x80048007)},
        {0xFF, code(0x80048007)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.blockError));
        EXPECT_EQ(ResultFromAnswer(false, one(5, 4, {1, 2, c.blockError})), c.result);
        // A time-out wins over anything in the list.
        EXPECT_EQ(ResultFromAnswer(true, one(5, 4, {1, 2, c.blockError})), code(0x80048001));
    }
}

TEST(DcpDecode, ResultFromAnswerEdgeCases)
{
    // An empty list without a time-out counts as success, so a caller has to report the time-out
    // itself for a silent device to be seen as a failure.
    EXPECT_EQ(ResultFromAnswer(false, {}), S_OK);
    EXPECT_EQ(ResultFromAnswer(true, {}), code(0x80048001));

    std::vector<std::unique_ptr<CPduData>> errorThenOk;
    errorThenOk.push_back(block(5, 4, {1, 2, 3}));
    errorThenOk.push_back(block(5, 4, {2, 2, 0}));
    EXPECT_EQ(ResultFromAnswer(false, list(std::move(errorThenOk))), S_OK); // the last block decides

    std::vector<std::unique_ptr<CPduData>> okThenError;
    okThenError.push_back(block(5, 4, {2, 2, 0}));
    okThenError.push_back(block(5, 4, {1, 2, 5}));
    EXPECT_EQ(ResultFromAnswer(false, list(std::move(okThenError))), code(0x80048006));

    // A response without its BlockError byte is no success.
    EXPECT_EQ(ResultFromAnswer(false, one(5, 4, {1, 2})), code(0x80048007));
    EXPECT_EQ(ResultFromAnswer(false, one(5, 4, {})), code(0x80048007));
}

TEST(DcpDecode, ResultFromAnswerNamesHowTheRequestEnded)
{
    const struct {
        const char* name;
        RequestOutcome outcome;
        HRESULT result;
    } cases[] = {
        {"Answered", RequestOutcome::Answered, S_OK},
        {"TimedOut", RequestOutcome::TimedOut, code(0x80048001)},
        {"NotSent", RequestOutcome::NotSent, code(0x8004800E)},
        {"Cancelled", RequestOutcome::Cancelled, E_ABORT},
        // The device's own refusal, not a time-out: it answered.
        {"NotSupported", RequestOutcome::NotSupported, code(0x8004800F)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResultFromAnswer(c.outcome, {}), c.result);
    }
}

TEST(DcpDecodeNames, ALongJapaneseNameComesBackWhole)
{
    // Three labels of 63 hiragana: 209 bytes on the wire, 569 bytes of UTF-8.
    const QString label(63, QChar(0x3042));
    const QString name = label + "." + label + "." + label;
    std::string text = name.toStdString();
    ASSERT_TRUE(dravon::IDNA_convert_to_ACE(text, dravon::kIdnaNameCapacity));
    // 240 is also the length at which NameOfStationFilter cuts a name, so this one fits a request
    // uncut.
    ASSERT_LE(text.size(), 240u);
    ASSERT_TRUE(dravon::DCP::IdnaAceToLocal(text));
    // The result is longer than the 511 bytes at which the name case above is cut, so the way back
    // may not be held to that size.
    EXPECT_EQ(QString::fromStdString(text), name);
}

TEST(DcpDecodeNames, TheProcessConverterGivesWhatTheFullConversionGives)
{
    // Plain names take a shorter way; it must come to the same text and the same answer.
    std::vector<std::string> inputs = {
        "",
        "press-1",
        "line.a.press-1",
        "press-1.",
        ".press",
        "a..b",
        "xn--bcher-kva",
        "line.xn--bcher-kva.x",
        "XN--bcher-kva",
        "prexn--ss",
        std::string(255, 'a'),
        std::string(256, 'a'),
    };
    const auto labels = [](int count, size_t bytes) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text.push_back('.');
            text.append(bytes, 'a');
        }
        return text;
    };
    inputs.push_back(labels(2, 255));
    inputs.push_back(labels(120, 1));
    inputs.push_back(labels(121, 1));
    for (const std::string& input : inputs) {
        std::string full = input;
        const bool fullOk = dravon::IDNA_convert_to_local(full, dravon::kIdnaLocalCapacity);
        std::string quick = input;
        const bool quickOk = dravon::DCP::IdnaAceToLocal(quick);
        EXPECT_EQ(quickOk, fullOk) << input;
        EXPECT_EQ(quick, fullOk ? full : input) << input;
    }
}
