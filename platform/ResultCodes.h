#pragma once

#include <kelmar/KelmarResults.h>

// The interface package's result codes, under the names the code uses.
using HRESULT = Kelmar::HRESULT;

namespace dravon
{

using Kelmar::code;
using Kelmar::DISP_E_OVERFLOW;
using Kelmar::DISP_E_TYPEMISMATCH;
using Kelmar::DRAVON_E_ANSWERS_LOST;
using Kelmar::DRAVON_E_DCP_NOT_SET;
using Kelmar::DRAVON_E_DCP_NOT_SUPPORTED;
using Kelmar::DRAVON_E_DCP_OPTION;
using Kelmar::DRAVON_E_DCP_REJECTED;
using Kelmar::DRAVON_E_DCP_RESOURCE;
using Kelmar::DRAVON_E_DCP_SUBOPTION;
using Kelmar::DRAVON_E_DCP_UNKNOWN;
using Kelmar::DRAVON_E_LINK_DOWN;
using Kelmar::DRAVON_E_NO_PROTOCOL;
using Kelmar::DRAVON_E_NO_SCAN;
using Kelmar::DRAVON_E_NOT_SENT;
using Kelmar::DRAVON_E_THREAD;
using Kelmar::DRAVON_E_TIMEOUT;
using Kelmar::DRAVON_E_VALUE_HELD;
using Kelmar::DRAVON_E_VINTREL_SCAN;
using Kelmar::DRAVON_E_VINTREL_STARTUP;
using Kelmar::E_ABORT;
using Kelmar::E_ACCESSDENIED;
using Kelmar::E_FAIL;
using Kelmar::E_INVALIDARG;
using Kelmar::E_NOINTERFACE;
using Kelmar::E_NOTIMPL;
using Kelmar::E_OUTOFMEMORY;
using Kelmar::E_POINTER;
using Kelmar::Failed;
using Kelmar::OLE_E_NOTRUNNING;
using Kelmar::S_DCP_DROPPED;
using Kelmar::S_FALSE;
using Kelmar::S_NO_SUCH_DEVICE;
using Kelmar::S_OK;
using Kelmar::Succeeded;

} // namespace dravon
