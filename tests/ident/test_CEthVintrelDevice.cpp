#include "ident/CEthVintrelDevice.h"

#include <gtest/gtest.h>

#include <map>

using namespace dravon;

namespace
{

class TableLookup : public DeviceDescriptionLookup
{
public:
    explicit TableLookup(std::map<uint32_t, QString> names) : m_names(std::move(names)) {}
    bool LookupDisplayName(uint32_t deviceClass, QString& name) const override
    {
        ++calls;
        auto it = m_names.find(deviceClass);
        if (it == m_names.end())
            return false;
        name = it->second;
        return true;
    }
    mutable int calls = 0;

private:
    std::map<uint32_t, QString> m_names;
};

VintrelPacket answer()
{
    VintrelPacket a;
    a.command = VintrelIdentifyAnswer;
    a.flags = VintrelFlagName | VintrelFlagDeviceClass | VintrelFlagSerial | VintrelFlagMac | VintrelFlagIp |
              VintrelFlagSubnetMask;
    a.name = "Gateway X2";
    a.deviceClass = 0x22;
    a.serialNumber = 4711;
    a.mac = {0x00, 0x30, 0xDE, 0x0A, 0x0B, 0x0C};
    a.ipAddress = 0xC0A84D05;
    a.subnetMask = 0xFFFFFF00;
    return a;
}

} // namespace

TEST(CEthVintrelDevice, ConstructorSetsProtocolCapabilitiesAndZeroFields)
{
    CEthVintrelDevice d;
    EXPECT_EQ(d.protocol, Protocol::Vintrel);
    EXPECT_EQ(d.capabilities, 0x05u);
    EXPECT_EQ(d.deviceClass + d.serialNumber + d.referenceId + d.requestedIpAddress + d.requestedSubnetMask,
              0u);
    EXPECT_EQ(d.deviceID, QStringLiteral("-"));
}

TEST(CEthVintrelDevice, OperationsNotOfferedReturnNotImplemented)
{
    CEthVintrelDevice d;
    EXPECT_EQ(d.ShowNameConfigDialog(DeviceDialogs{}, nullptr), E_NOTIMPL);
    EXPECT_EQ(d.SetName("x", Reply(), true), E_NOTIMPL);
    EXPECT_EQ(d.ResetToFactory(), E_NOTIMPL);
    EXPECT_EQ(d.SetIpAddressEx(1, 2, 3, Reply(), true), E_NOTIMPL);
}

TEST(CEthVintrelDevice, IpDialogIsTheVintrelOneFromTheGivenDialogs)
{
    CEthVintrelDevice d;
    DeviceDialogs dialogs;
    EXPECT_EQ(d.ShowIpConfigDialog(dialogs, nullptr), E_FAIL);
    CEthernetBaseDevice* opened = nullptr;
    dialogs.dcpIpConfig = [](CEthernetBaseDevice&, QWidget*) { return E_NOTIMPL; };
    dialogs.vintrelIpConfig = [&](CEthernetBaseDevice& device, QWidget*) {
        opened = &device;
        return S_OK;
    };
    EXPECT_EQ(d.ShowIpConfigDialog(dialogs, nullptr), S_OK);
    EXPECT_EQ(opened, &d);
}

TEST(CEthVintrelDevice, FillsEveryFieldFromAnAnswer)
{
    CEthVintrelDevice d;
    d.fillFromAnswer(answer(), nullptr);
    EXPECT_EQ(d.macText(), QStringLiteral("00-30-DE-0A-0B-0C"));
    EXPECT_EQ(d.ipText(), QStringLiteral("192.168.77.5"));
    EXPECT_EQ(d.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(d.deviceClass, 0x22u);
    EXPECT_EQ(d.serialNumber, 4711u);
    EXPECT_EQ(d.referenceId, 0u);
    EXPECT_EQ(d.deviceType, QStringLiteral("Gateway X2"));
    EXPECT_EQ(d.deviceName, QStringLiteral("Gateway X2 [SN=00004711, ID=0x00]"));
}

TEST(CEthVintrelDevice, NameFormatsSerialSignedAndReferenceInHex)
{
    auto a = answer();
    a.flags = VintrelFlagSerial | VintrelFlagReferenceId;
    a.serialNumber = 0xFFFFFFFF;
    a.referenceId = 0x1AB;
    CEthVintrelDevice d;
    d.fillFromAnswer(a, nullptr);
    EXPECT_TRUE(d.deviceType.isEmpty());
    EXPECT_EQ(d.deviceName, QStringLiteral(" [SN=-0000001, ID=0x1AB]"));
    EXPECT_EQ(d.subnetMask, 0u);
    EXPECT_EQ(d.macText(), QStringLiteral("00-00-00-00-00-00"));
}

TEST(CEthVintrelDevice, NameTextIsUtf8)
{
    auto a = answer();
    a.name = "Ger\xC3\xA4t";
    CEthVintrelDevice d;
    d.fillFromAnswer(a, nullptr);
    EXPECT_EQ(d.deviceType, QString::fromUtf8("Ger\xC3\xA4t"));
}

TEST(CEthVintrelDevice, LookupReplacesTheTypeButNotTheName)
{
    TableLookup lookup({{0x22, QStringLiteral("Fabrivo Gateway")}, {0x23, QString()}});
    CEthVintrelDevice d;
    d.fillFromAnswer(answer(), &lookup);
    EXPECT_EQ(d.deviceType, QStringLiteral("Fabrivo Gateway"));
    EXPECT_EQ(d.deviceName, QStringLiteral("Gateway X2 [SN=00004711, ID=0x00]"));

    struct Case {
        uint32_t deviceClass;
        int calls;
    };
    // Not described, described with an empty name, class 0 (not asked): the answer's text stays.
    for (const Case c : {Case{0x99, 1}, Case{0x23, 1}, Case{0, 0}}) {
        lookup.calls = 0;
        auto a = answer();
        a.deviceClass = c.deviceClass;
        CEthVintrelDevice e;
        e.fillFromAnswer(a, &lookup);
        EXPECT_EQ(e.deviceType, QStringLiteral("Gateway X2")) << c.deviceClass;
        EXPECT_EQ(lookup.calls, c.calls) << c.deviceClass;
    }
}
