#include "cli/DeviceRecord.h"

#include "dcp/CEthDCPDevice.h"
#include "ident/CEthVintrelDevice.h"

#include <gtest/gtest.h>

namespace dravon::cli
{
namespace
{

TEST(DeviceRecord, ARowGivesOneRecordForPrintingAndForPlans)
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

    const DeviceRecord d = recordOf(dcp, 4);
    EXPECT_EQ(d.index, 4u);
    EXPECT_EQ(d.mac, dcp.macAddress);
    EXPECT_EQ(d.macAddress, "00-0E-CF-10-00-01");
    EXPECT_EQ(d.protocol, Protocol::Dcp);
    EXPECT_EQ(d.deviceName, "press-1");
    EXPECT_EQ(d.deviceType, "Ostrana IO-8");
    EXPECT_EQ(d.ipAddress, 0x0A010014u);
    EXPECT_EQ(d.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(d.gateway, 0x0A010001u);
    EXPECT_EQ(d.role, "Device");
    EXPECT_EQ(d.vendorID, "0x002A");
    EXPECT_EQ(d.deviceID, "-");
    EXPECT_EQ(d.dhcpMode, 2);
    EXPECT_EQ(d.clientId, "press-id");
    EXPECT_TRUE(d.ipFromDhcp);

    // A device without the DHCP query keeps the marks of "none".
    const DeviceRecord v = recordOf(v1, 0);
    EXPECT_EQ(v.macAddress, "00-30-DE-00-00-01");
    EXPECT_EQ(v.protocol, Protocol::Vintrel);
    EXPECT_EQ(v.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(v.dhcpMode, -1);
    EXPECT_TRUE(v.clientId.isEmpty());
    EXPECT_FALSE(v.ipFromDhcp);
    EXPECT_EQ(v.role, "-");
}

TEST(DeviceRecord, SharedValuesAreMarkedOnTheRecordsThatHoldThem)
{
    std::vector<DeviceRecord> devices(3);
    const char* macs[] = {"00-0E-CF-00-00-01", "00-0E-CF-00-00-02", "00-0E-CF-00-00-03"};
    for (size_t i = 0; i < devices.size(); ++i) {
        devices[i].macAddress = QString::fromLatin1(macs[i]);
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
