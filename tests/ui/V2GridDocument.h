#pragma once

// A property document as a V2 device gives it, with one row of each kind the grid knows.
namespace dravon::test
{

inline const char* kV2GridDocument = R"(<?xml version="1.0"?>
<PropertyList protocolID="4">
  <Property propertyID="256" propertyName="IP Address" propertyType="ipCtrl" propertyValue="10.1.0.21" propertyFlag="3"/>
  <Property propertyID="512" propertyName="Subnet Mask" propertyType="ipCtrl" propertyValue="255.255.255.0" propertyFlag="3"/>
  <Property propertyID="768" propertyName="Gateway" propertyType="ipCtrl" propertyValue="10.1.0.254" propertyFlag="3"/>
  <Property propertyID="1024" propertyName="Configuration Mode" propertyType="listCtrl" propertyValue="DHCP" propertyFlag="2" propertyValues="OFF;DHCP;BOOTP"/>
  <Property propertyID="1280" propertyName="Reference ID" propertyType="editCtrl" propertyValue="0" propertyFlag="0"/>
  <Property propertyID="2304" propertyName="Device Name" propertyType="editCtrl" propertyValue="pump-a" propertyFlag="2"/>
  <Property propertyID="272" propertyName="DHCP Server" propertyType="listCtrl" propertyValue="OFF" propertyFlag="1" propertyValues="OFF; DHCP;  BOOTP"/>
  <Property propertyID="4660" propertyName="???" propertyType="sliderCtrl" propertyValue="???" propertyFlag="5"/>
</PropertyList>
)";

// Rows of kV2GridDocument in document order.
enum V2GridDocumentRow { RowIp, RowMask, RowGateway, RowMode, RowReference, RowName, RowServer, RowOdd };

} // namespace dravon::test
