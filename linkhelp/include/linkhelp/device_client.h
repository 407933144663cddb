#pragma once
// How a client of the suite makes a Device object: the ProgID names the
// class, liblinkhelp.so (beside the program, else wherever the loader finds
// it) is loaded once and its DllGetClassObject hands out the class object.
// Link the static library linkhelp_client; it does not link linkhelp itself.
#include <string_view>

#include "linkhelp/com.h"
#include "linkhelp/device.h"

namespace linkhelp {

// "Linkhelp.DeviceVEL2" and "Linkhelp.DeviceVEL2.1" name the Device class;
// any other ProgID gives REGDB_E_CLASSNOTREG.
HRESULT CLSIDFromProgID(std::string_view progId, CLSID* pclsid);
// An in-process object of the class; the library stays loaded for the rest
// of the process.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, REFIID riid, void** ppv);
// The Device object's IDevice (one reference, for the caller to release).
HRESULT CreateDeviceByProgId(std::string_view progId, IDevice** ppDevice);

}  // namespace linkhelp
