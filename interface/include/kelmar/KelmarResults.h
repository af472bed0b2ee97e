#pragma once

// The result codes of the control's interfaces: 0 is success, negative values are failures,
// small positive values are successes with a remark. Header only, standard library only.

#include <cstdint>

namespace Kelmar
{

using HRESULT = int32_t;

constexpr HRESULT code(uint32_t bits)
{
    return static_cast<HRESULT>(bits);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// SetUsedProtocols: stored, but DCP had to be dropped.
constexpr HRESULT S_DCP_DROPPED = 10;
// "No such device": a success-class value, not an error.
constexpr HRESULT S_NO_SUCH_DEVICE = 0x10D8;

constexpr HRESULT E_NOTIMPL = code(0x80004001);
constexpr HRESULT E_NOINTERFACE = code(0x80004002);
constexpr HRESULT E_POINTER = code(0x80004003);
constexpr HRESULT E_ABORT = code(0x80004004);
constexpr HRESULT E_FAIL = code(0x80004005);
constexpr HRESULT E_ACCESSDENIED = code(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = code(0x8007000E);
constexpr HRESULT E_INVALIDARG = code(0x80070057);
constexpr HRESULT OLE_E_NOTRUNNING = code(0x80040005);
// Turning text into a number: the text is no number, or the number does not fit.
constexpr HRESULT DISP_E_TYPEMISMATCH = code(0x80020005);
constexpr HRESULT DISP_E_OVERFLOW = code(0x8002000A);

// The control's own codes (interface facility); texts in the message table.
constexpr HRESULT DRAVON_E_THREAD = code(0x80048000);
constexpr HRESULT DRAVON_E_TIMEOUT = code(0x80048001);
constexpr HRESULT DRAVON_E_DCP_OPTION = code(0x80048002);
constexpr HRESULT DRAVON_E_DCP_SUBOPTION = code(0x80048003);
constexpr HRESULT DRAVON_E_DCP_NOT_SET = code(0x80048004);
constexpr HRESULT DRAVON_E_DCP_RESOURCE = code(0x80048005);
constexpr HRESULT DRAVON_E_DCP_REJECTED = code(0x80048006);
constexpr HRESULT DRAVON_E_DCP_UNKNOWN = code(0x80048007);
constexpr HRESULT DRAVON_E_VINTREL_SCAN = code(0x80048008);
constexpr HRESULT DRAVON_E_VINTREL_STARTUP = code(0x80048009);
constexpr HRESULT DRAVON_E_NO_PROTOCOL = code(0x8004800A);
constexpr HRESULT DRAVON_E_NO_SCAN = code(0x8004800B);
// A scan lost answers on an adapter (its receive ring or buffer was full): the list is
// incomplete. Raised once per adapter; the trace and ScanLosses() say where and how many.
constexpr HRESULT DRAVON_E_ANSWERS_LOST = code(0x8004800C);
// A name or address request refused before anything was sent: another device or host on the
// segment already holds the value (only while the control's CheckConflicts is on).
constexpr HRESULT DRAVON_E_VALUE_HELD = code(0x8004800D);
// A request that never left: the adapter could not be opened, or refused its frame until the
// request's time was up. The trace names the adapter and the system's reason.
constexpr HRESULT DRAVON_E_NOT_SENT = code(0x8004800E);
// A DCP device answered that it does not support the request (ServiceType "not supported"):
// it took nothing.
constexpr HRESULT DRAVON_E_DCP_NOT_SUPPORTED = code(0x8004800F);
// The link of an adapter that a scan used was down while it ran: devices behind it may be
// missing from the list. Raised once per adapter and protocol; ScanLosses() says which.
constexpr HRESULT DRAVON_E_LINK_DOWN = code(0x80048010);

constexpr bool Succeeded(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool Failed(HRESULT hr)
{
    return hr < 0;
}

} // namespace Kelmar
