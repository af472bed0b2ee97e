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

TEST(DeviceRecord, AValueIsSharedOnlyWhenTwoDevicesHoldIt)
{
    struct Row {
        const char* mac;
        uint32_t ip;
        const char* name;
        bool sharedIp;
        bool sharedName;
    };
    const Row rows[] = {
        {"00-0E-CF-00-00-01", 0x0A000001, "press", true, false},
        {"00-0E-CF-00-00-02", 0x0A000001, "", true, false}, // same address, no name
        {"00-0E-CF-00-00-03", 0x0A000003, "drill", false, true},
        {"00-0E-CF-00-00-04", 0x0A000004, "drill", false, true},
        {"00-0E-CF-00-00-04", 0x0A000004, "drill", false, true}, // same device, second protocol
        {"00-0E-CF-00-00-05", 0x0A000005, "lathe", false, false},
        {"00-0E-CF-00-00-05", 0x0A000005, "lathe", false, false}, // one device over two protocols
        {"00-0E-CF-00-00-06", 0, "", false, false},
        {"00-0E-CF-00-00-07", 0, "", false, false}, // no address and no name are never shared
    };
    std::vector<DeviceRecord> devices;
    for (const Row& row : rows) {
        DeviceRecord d;
        d.macAddress = QString::fromLatin1(row.mac);
        d.ipAddress = row.ip;
        d.deviceName = QString::fromLatin1(row.name);
        devices.push_back(d);
    }
    markDuplicates(devices);
    for (size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(devices[i].duplicateIp, rows[i].sharedIp);
        EXPECT_EQ(devices[i].duplicateName, rows[i].sharedName);
    }
}

} // namespace
} // namespace dravon::cli
