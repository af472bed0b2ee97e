#pragma once

// The custom interfaces of the Dravon control, for programs that drive it.
// Header only, no dependencies beyond the C++ standard library.

#include <kelmar/KelmarResults.h>

#include <cstdint>
#include <string>

namespace Kelmar
{

using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
// Wide text as the interfaces pass it.
using BSTR = std::u16string;

struct GUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
    constexpr bool operator==(const GUID& o) const
    {
        if (data1 != o.data1 || data2 != o.data2 || data3 != o.data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (data4[i] != o.data4[i])
                return false;
        return true;
    }
};
using IID = GUID;

// Identities of the control, its type libraries and its interfaces.
constexpr GUID CLSID_Dravon{0xF0257D61, 0x20FF, 0x485B, {0xBD, 0x6D, 0xBF, 0xE9, 0xA0, 0xB9, 0x5B, 0xB4}};
constexpr const char* ProgID_Dravon = "Varnholt.Kelmar.2";
constexpr GUID LIBID_DravonLib{0xE6E755B6, 0x8C3D, 0x4CBF, {0x97, 0x80, 0xEB, 0x75, 0x6F, 0xAD, 0x19, 0xDE}};
constexpr GUID DIID__DDravon{0x619029D2, 0x4CFD, 0x4654, {0x9D, 0x78, 0x9F, 0x4D, 0x99, 0x05, 0x1E, 0x6B}};
constexpr GUID DIID__IDravonEvents{
    0xAC44CA5D, 0x915C, 0x4D91, {0x93, 0xE8, 0x40, 0xB2, 0x9E, 0x1C, 0x09, 0x50}};
constexpr GUID CLSID_DravonPropPage{
    0x1707F6B4, 0x7BA9, 0x48D0, {0x84, 0x72, 0x98, 0x21, 0xC3, 0x66, 0xF0, 0x44}};
constexpr const char* ProgID_DravonPropPage = "Varnholt.DravonPropPage.1";
constexpr GUID LIBID_KelmarInterfaceLib{
    0x1A433276, 0xFCC1, 0x40B1, {0xB9, 0x54, 0x07, 0xE8, 0x2B, 0x8C, 0xF1, 0x33}};
constexpr GUID APPID_KelmarInterface{
    0x8972B377, 0x96DA, 0x452C, {0xBC, 0x89, 0x1F, 0x53, 0x3D, 0xF3, 0x09, 0xD7}};
constexpr IID IID_IKelmarBase{0x78499526, 0x2634, 0x4DAA, {0xB2, 0xF7, 0xE3, 0x94, 0x9A, 0x4B, 0x8B, 0xE9}};
constexpr IID IID_IDravonDevices{
    0x677D71E0, 0x40CB, 0x4C78, {0xA4, 0x78, 0x78, 0xDA, 0x86, 0xAF, 0xB5, 0xF3}};
constexpr IID IID_IDravonInformation{
    0xED1E6F04, 0x9DF0, 0x4F99, {0x99, 0x52, 0x8F, 0xAE, 0xEC, 0x9F, 0xAF, 0x80}};
constexpr IID IID_IDravonControl{
    0xB7AA86CC, 0x8127, 0x48B6, {0xA9, 0x9A, 0x1F, 0x6D, 0x7D, 0x1F, 0x4E, 0x2A}};
constexpr IID IID_IDravonControl2{
    0x67F64FDF, 0x52D3, 0x4D36, {0xA3, 0xB5, 0x91, 0x4F, 0x2F, 0xA0, 0x6D, 0xA6}};
constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

enum ENUM_ETH_DEV_DHCP_MODES : int32_t {
    enNotSupported = -1,
    enUseMACAddress = 0,
    enUseName = 1,
    enUseClientID = 2,
};

enum ENUM_ETH_DEV_CTRL_ELEMENTS : int32_t {
    enButtonScan = 0,
    enButtonConfig = 1,
    enProgressBar = 2,
    enButtonExport = 3,
    enGroupFindInList = 4,
    enDeviceList = 5,
};

enum ENUM_DRAVON_EVENT_ID : int32_t {
    eventidDeviceSelected = 1,
    eventidScanProgress = 2,
    eventidConfigProgress = 3,
    eventidError = 4,
};

// Every interface is reached from any other by its IID; the control owns the objects, so
// there is no reference counting.
class IUnknown
{
public:
    // object receives the interface of that IID (cast it to that interface's class), or null
    // with E_NOINTERFACE.
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;

protected:
    virtual ~IUnknown() = default;
};

class IKelmarBase : public IUnknown
{
public:
    // The late-bound path is the control's dispatch interface (its Qt meta-object); these four
    // exist for the slot layout and do nothing. The void* stand for what a dispatch caller
    // would pass: ppTInfo a type-information object (set to null), pDispParams the argument
    // block, pVarResult the result value, pExcepInfo the exception record (all ignored).
    virtual HRESULT GetTypeInfoCount(uint32_t* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(uint32_t iTInfo, uint32_t lcid, void** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(const IID& riid, const char16_t** rgszNames, uint32_t cNames, uint32_t lcid,
                                  int32_t* rgDispId) = 0;
    virtual HRESULT Invoke(int32_t dispIdMember, const IID& riid, uint32_t lcid, uint16_t wFlags,
                           void* pDispParams, void* pVarResult, void* pExcepInfo, uint32_t* puArgErr) = 0;
    virtual HRESULT SetLanguage(uint32_t lcidLanguage) = 0;
    virtual HRESULT GetVersion(BSTR* pbstrVersion) = 0;
    virtual HRESULT ShowDCPConfigDialog() = 0;
    virtual HRESULT GetUsedProtocols(uint32_t* pulUsedProtocols) = 0;
    virtual HRESULT SetUsedProtocols(uint32_t ulUsedProtocols) = 0;

protected:
    virtual ~IKelmarBase() = default;
};

class IDravonDevices : public IUnknown
{
public:
    virtual HRESULT GetCount(uint32_t* pulCount) = 0;
    virtual HRESULT GetDevice(uint32_t ulIndex, BSTR* pbstrMacAddress, BSTR* pbstrDeviceType,
                              BSTR* pbstrDeviceName, uint32_t* pulIPAddress, uint32_t* pulSubnetMask,
                              uint32_t* pulGateway, uint32_t* pulProtocol, int32_t* plDefDHCPMode,
                              BSTR* pbstrClientID) = 0;

protected:
    virtual ~IDravonDevices() = default;
};

class IDravonInformation : public IUnknown
{
public:
    virtual HRESULT GetDeviceCount(uint32_t ulProtocol, uint32_t* puilCount) = 0;
    virtual HRESULT GetDeviceList(IDravonDevices** ppIDeviceList) = 0;
    virtual HRESULT GetDeviceListDocument(uint32_t ulFormat, uint32_t ulProtocol,
                                          BSTR* pbstrDevicesDocument) = 0;

protected:
    virtual ~IDravonInformation() = default;
};

class IDravonControl : public IUnknown
{
public:
    virtual HRESULT StartScan(uint32_t ulTimeOut, uint32_t* pulRet) = 0;
    HRESULT StartScan(uint32_t* pulRet) { return StartScan(5000, pulRet); }
    virtual HRESULT IsScanActive(VARIANT_BOOL* pfScanActive) = 0;
    virtual HRESULT StopScan() = 0;
    virtual HRESULT SetDeviceAddress(uint32_t ulProtocol, const BSTR& bstrMACID, VARIANT_BOOL fPermanent,
                                     uint32_t ulIPAddress, uint32_t ulSubnet, uint32_t ulGateway,
                                     uint32_t ulTimeOut, uint32_t* pulRet) = 0;
    virtual HRESULT SetDevAddrViaDHPC(const BSTR& bstrMACID, VARIANT_BOOL fPermanent, uint32_t ulMode,
                                      const BSTR& bstrClientID, uint32_t ulTimeOut, uint32_t* pulRet) = 0;
    virtual HRESULT SetDeviceName(uint32_t ulIPAddress, const BSTR& bstrDeviceName, VARIANT_BOOL fPermanent,
                                  uint32_t ulTimeOut, uint32_t* pulRet) = 0;
    virtual HRESULT Signal(uint32_t ulIPAddress, uint32_t ulTimeOut, uint32_t* pulRet) = 0;
    virtual HRESULT ResetDeviceToFactoryDefault(uint32_t ulIPAddress, uint32_t ulTimeOut,
                                                uint32_t* pulRet) = 0;
    virtual HRESULT GetNetworkDevicesList(BSTR* pbstrNetworkDevList) = 0;
    // A null port name (nullptr) gives E_FAIL.
    virtual HRESULT SelectNetworkDevice(const BSTR* bstrNetworkDevPort, VARIANT_BOOL fSelect) = 0;
    virtual HRESULT EnableBuiltInMenu(VARIANT_BOOL fEnable) = 0;
    virtual HRESULT ShowControlElement(uint32_t ulCtrlElem, VARIANT_BOOL fShow) = 0;

protected:
    virtual ~IDravonControl() = default;
};

class IDravonControl2 : public IDravonControl
{
public:
    virtual HRESULT SetDeviceName2(const BSTR& bstrMACID, const BSTR& bstrDeviceName, VARIANT_BOOL fPermanent,
                                   uint32_t ulTimeOut, uint32_t* pulRet) = 0;
    virtual HRESULT Signal2(const BSTR& bstrMACID, uint32_t ulTimeOut, uint32_t* pulRet) = 0;
    virtual HRESULT ResetDeviceToFactoryDefault2(const BSTR& bstrMACID, uint32_t ulTimeOut,
                                                 uint32_t* pulRet) = 0;

protected:
    virtual ~IDravonControl2() = default;
};

} // namespace Kelmar
