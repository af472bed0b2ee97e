#include "cli/CliText.h"
#include "control/ListedDevices.h"

#include "dcp/CEthDCPDevice.h"
#include "ident/CEthVintrelDevice.h"

#include <gtest/gtest.h>

namespace dravon::cli
{
namespace
{

TEST(ListedDevice, ARowGivesOneRecordForPrintingAndForPlans)
{
    CEthDCPDevice dcp;
    dcp.macAddress = {0x00, 0x0E, 0xCF, 0x10, 0x00, 0x01};
    dcp.deviceName = QStringLiteral("press-1");
    dcp.deviceType = QStringLiteral("Ostrana IO-8");
    dcp.ipAddress = 0x0A010014;
    dcp.subnetMask = 0xFFFFFF00;
    dcp.gateway = 0x0A010001;
    dcp.deviceRole = RoleDevice;
    dcp.vendorID = QStringLiteral("0x002A");
    dcp.setDhcp(DCP::DhcpInfo{true, true, 2, QStringLiteral("press-id")});
    CEthVintrelDevice v1;
    v1.macAddress = {0x00, 0x30, 0xDE, 0x00, 0x00, 0x01};
    v1.ipAddress = 0x0A01003C;
    v1.subnetMask = 0xFFFFFF00;

    const ListedDevice d = dcp.listed(4);
    EXPECT_EQ(d.index, 4u);
    EXPECT_EQ(d.macAddress, dcp.macAddress);
    EXPECT_EQ(d.macText(), "00-0E-CF-10-00-01");
    EXPECT_EQ(d.protocol, Protocol::Dcp);
    EXPECT_EQ(d.deviceName, "press-1");
    EXPECT_EQ(d.deviceType, "Ostrana IO-8");
    EXPECT_EQ(d.ipAddress, 0x0A010014u);
    EXPECT_EQ(d.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(d.gateway, 0x0A010001u);
    EXPECT_EQ(d.roleText(), "Device");
    EXPECT_EQ(d.vendorID, "0x002A");
    EXPECT_EQ(d.deviceID, "-");
    EXPECT_EQ(d.dhcpMode, 2);
    EXPECT_EQ(d.clientId, "press-id");
    EXPECT_TRUE(d.ipFromDhcp);

    // A device without the DHCP query keeps the marks of "none".
    const ListedDevice v = v1.listed(0);
    EXPECT_EQ(v.macText(), "00-30-DE-00-00-01");
    EXPECT_EQ(v.protocol, Protocol::Vintrel);
    EXPECT_EQ(v.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(v.dhcpMode, -1);
    EXPECT_TRUE(v.clientId.isEmpty());
    EXPECT_FALSE(v.ipFromDhcp);
    EXPECT_EQ(v.roleText(), "-");
}

TEST(ListedDevice, SharedValuesAreMarkedOnTheRecordsThatHoldThem)
{
    std::vector<ListedDevice> devices(3);
    for (size_t i = 0; i < devices.size(); ++i) {
        devices[i].macAddress = {0x00, 0x0E, 0xCF, 0x00, 0x00, static_cast<uint8_t>(i + 1)};
        devices[i].ipAddress = i < 2 ? 0x0A000001u : 0x0A000003u;
        devices[i].deviceName = i == 0 ? QStringLiteral("press") : QStringLiteral("drill");
    }
    markDuplicates(devices);
    EXPECT_TRUE(devices[0].duplicateIp && devices[1].duplicateIp);
    EXPECT_FALSE(devices[2].duplicateIp);
    EXPECT_FALSE(devices[0].duplicateName);
    EXPECT_TRUE(devices[1].duplicateName && devices[2].duplicateName);
}

} // namespace
} // namespace dravon::cli
