#pragma once

#include <cstdint>

// The string ids of the string table by name (English id; German is id + 1000).
namespace dravon::TextId
{

// List window.
constexpr uint32_t ColumnMac = 1000;
constexpr uint32_t ColumnDeviceType = 1001;
constexpr uint32_t ColumnDeviceName = 1002;
constexpr uint32_t ColumnIpAddress = 1003;
constexpr uint32_t ColumnProtocol = 1004;
constexpr uint32_t ColumnDeviceId = 1522;
constexpr uint32_t ColumnVendorId = 1523;
constexpr uint32_t ColumnDeviceRole = 1524;
constexpr uint32_t SearchDevices = 1005;
constexpr uint32_t StopSearching = 1006;
constexpr uint32_t Ok = 1007;
constexpr uint32_t Cancel = 1008;
constexpr uint32_t FindNext = 1009;
constexpr uint32_t FindPrevious = 1010;
constexpr uint32_t Configure = 1011;
constexpr uint32_t Empty = 1012;
constexpr uint32_t DevicesOnline = 1100;
constexpr uint32_t Find = 1102;
constexpr uint32_t ScanInProgress = 1105;
constexpr uint32_t ConfigurationInProgress = 1106;

// Dialogs.
constexpr uint32_t IpAddressLabel = 1103;
constexpr uint32_t IpConfigurationFor = 1104;
constexpr uint32_t NameOfStationLabel = 1107;
constexpr uint32_t NameConfigurationFor = 1108;
constexpr uint32_t IpViaDhcp = 1109;
constexpr uint32_t StaticIp = 1110;
constexpr uint32_t AuthenticationMethod = 1111;
constexpr uint32_t ClientIdLabel = 1112;
constexpr uint32_t IpAddressField = 1113;
constexpr uint32_t SubnetMaskField = 1115;
constexpr uint32_t GatewayField = 1116;
constexpr uint32_t NetworkDevices = 1117;
constexpr uint32_t DcpConfiguration = 1118;
constexpr uint32_t StoreTemporary = 1119;
constexpr uint32_t StoreTemporaryV1 = 1120;
constexpr uint32_t Apply = 1121;
constexpr uint32_t ColumnSet = 1122;
constexpr uint32_t ColumnPropertyName = 1123;
constexpr uint32_t ColumnPropertyValue = 1124;
constexpr uint32_t ColumnOptions = 1125;
constexpr uint32_t PropertyConfiguration = 1126;
constexpr uint32_t AuthMacAddress = 1300;
constexpr uint32_t AuthNameOfStation = 1301;
constexpr uint32_t AuthClientId = 1302;
constexpr uint32_t Yes = 1600;
constexpr uint32_t No = 1601;
constexpr uint32_t FactoryResetQuestion = 1602;
constexpr uint32_t FactoryResetDoneRescan = 1604;
constexpr uint32_t SetSharedAnyway = 1605;
constexpr uint32_t KeptGatewayOutside = 1606;
constexpr uint32_t NoPropertyDocument = 1607;
constexpr uint32_t SignalShown = 1608;
constexpr uint32_t DevicesFound = 1609;
constexpr uint32_t OneDeviceFound = 1610;
constexpr uint32_t ScanStoppedEarly = 1611;
constexpr uint32_t ScanLostAnswers = 1612;
constexpr uint32_t FindNotFound = 1613;
constexpr uint32_t NameNotSet = 1614;
constexpr uint32_t DeviceCode = 1615;
constexpr uint32_t ValuesRejected = 1616;
constexpr uint32_t RoleDevice = 1631;
constexpr uint32_t RoleController = 1632;
constexpr uint32_t RoleMultidevice = 1633;
constexpr uint32_t RoleSupervisor = 1634;
constexpr uint32_t DcpBlockRefused = 1635;
constexpr uint32_t DcpBlockIpParameter = 1636;
constexpr uint32_t DcpBlockNameOfStation = 1637;
constexpr uint32_t DcpBlockDhcp = 1638;
constexpr uint32_t DcpReasonOption = 1639;
constexpr uint32_t DcpReasonSuboption = 1640;
constexpr uint32_t DcpReasonNotSet = 1641;
constexpr uint32_t DcpReasonResource = 1642;
constexpr uint32_t DcpReasonLocal = 1643;
// A link that went down while a scan ran: the line's remark, and the warning (protocol, adapter).
constexpr uint32_t ScanLinkDown = 1680;
constexpr uint32_t LinkDownDuringScan = 1681;

// Context menus.
constexpr uint32_t MenuSetIpAddress = 1200;
constexpr uint32_t MenuSetDeviceName = 1201;
constexpr uint32_t MenuSignal = 1202;
constexpr uint32_t MenuFactoryReset = 1203;
constexpr uint32_t MenuStartConfiguration = 1204;

// Messages.
constexpr uint32_t StartupError = 1500;
constexpr uint32_t AbortScanError = 1501;
constexpr uint32_t SetIpError = 1502;
constexpr uint32_t SetNameError = 1503;
constexpr uint32_t VintrelDeviceError = 1504;
constexpr uint32_t SetIpTimeExceeded = 1505;
constexpr uint32_t InvalidIpRejected = 1506;
constexpr uint32_t VintrelRequestPending = 1507;
constexpr uint32_t NoSearchProtocol = 1508;
constexpr uint32_t VintrelScanError = 1509;
constexpr uint32_t ClientIdTooLong = 1510;
constexpr uint32_t NameOfStationTooLong = 1511;
constexpr uint32_t CaptureUnavailable = 1512;
constexpr uint32_t SignalSendError = 1513;
constexpr uint32_t FactoryResetSendError = 1514;
constexpr uint32_t InvalidSubnetMask = 1525;
constexpr uint32_t ConfigurationError = 1526;
constexpr uint32_t ConfigurationSet = 1527;
constexpr uint32_t ConfigurationTimeExceeded = 1528;
constexpr uint32_t CancelledByUser = 1529;
constexpr uint32_t RescanToSeeChanges = 1530;
constexpr uint32_t AnswersLost = 1531;
constexpr uint32_t DhcpQueriesUnanswered = 1532;

// A listed value another listed device uses too; the dialogs' address rules.
constexpr uint32_t IpSharedWith = 1540;
constexpr uint32_t NameSharedWith = 1541;
constexpr uint32_t ClientIdEmpty = 1542;
constexpr uint32_t MaskNotContiguous = 1543;
constexpr uint32_t IpIsMulticast = 1544;
constexpr uint32_t IpIsLoopback = 1545;
constexpr uint32_t IpIsLimitedBroadcast = 1546;
constexpr uint32_t IpIsNetworkAddress = 1547;
constexpr uint32_t IpIsSubnetBroadcast = 1548;
constexpr uint32_t GatewayOutsideSubnet = 1549;
constexpr uint32_t GatewayNotAHost = 1550;
// A mask sent without the address it belongs to fits none of them.
constexpr uint32_t MaskFitsNoAddress = 1567;

// Raw network access (DCP, ARP, the Vintrel answers) and why it is missing: the group, the
// capture helper's file; the last the system's text of the error.
constexpr uint32_t RawAccessNoHelper = 1568;
constexpr uint32_t RawAccessJoinGroup = 1569;
constexpr uint32_t RawAccessHelperLacksCapability = 1570;
constexpr uint32_t RawAccessFailed = 1571;
constexpr uint32_t DcpUnavailableBecause = 1572;
// The window's fields, outcomes and marks.
constexpr uint32_t OctetOutOfRange = 1660;
constexpr uint32_t IpOutsideGatewaySubnet = 1661;
constexpr uint32_t MaskLeavesGatewayOutside = 1662;
constexpr uint32_t OutcomeNameTaken = 1663;
constexpr uint32_t OutcomeAddressTaken = 1664;
constexpr uint32_t OutcomeDhcpTaken = 1665;
constexpr uint32_t OutcomeTemporarySuffix = 1666;
constexpr uint32_t OutcomeNothingToSend = 1667;
constexpr uint32_t OutcomeCancelledIdle = 1668;
constexpr uint32_t OutcomeCancelledRunning = 1669;
constexpr uint32_t ConfigurationMayBeTaken = 1670;
constexpr uint32_t TemporaryMark = 1671;
constexpr uint32_t TemporaryMarkTip = 1672;
constexpr uint32_t ColumnAdapterDevice = 1673;
constexpr uint32_t ColumnAdapterPort = 1674;
constexpr uint32_t DcpChangeMaybeTaken = 1675;
constexpr uint32_t ExportTitle = 1676;
constexpr uint32_t ExportFileFilter = 1678;
constexpr uint32_t FileDialogLookIn = 1679;
constexpr uint32_t FileDialogFileName = 1680;
constexpr uint32_t FileDialogFileType = 1681;
constexpr uint32_t FileDialogSave = 1682;

} // namespace dravon::TextId
