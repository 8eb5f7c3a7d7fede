// The entry points of the Cypress user-mode USB driver library ("cyuser.dll", libcyuser.so here),
// in the order of the binding's table: names and C signatures. Every entry point returns a result
// code in which 20002 is success; handles are the library's own device numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/VendorRequestSetup.h"

extern "C" {
using CyUserInitialiseFunction = uint32_t (*)();
using CyUserFinaliseFunction = uint32_t (*)();
using CyUserGetNumberUSBdevicesFunction = uint32_t (*)(uint32_t* count);
using CyUserGetPipeInfoFunction = uint32_t (*)(int32_t handle, int32_t* pipesUsable);
using CyUserVendorRequestFunction = uint32_t (*)(int32_t handle, uint32_t length, uint32_t* value,
                                                 uint8_t* data, VendorRequestSetup* setup);
using CyUserSetTimeOutFunction = uint32_t (*)(int32_t handle, uint32_t milliseconds);
using CyUserBulkTransferInFunction = uint32_t (*)(int32_t handle, uint8_t* buffer, uint32_t length,
                                                  uint32_t* transferred);
using CyUserBulkTransferOutFunction = uint32_t (*)(int32_t handle, const uint8_t* buffer,
                                                   uint32_t length);
using CyUserGetMaxPacketSizeFunction = uint32_t (*)(int32_t handle, uint32_t* size);
using CyUserResetFX2Function = uint32_t (*)(int32_t handle, uint8_t hold);
using CyUserProductIDFunction = uint32_t (*)(int32_t handle, uint32_t* productId);
using CyUserProductIDIndexedFunction = uint32_t (*)(uint32_t index, uint32_t* productId);
using CyUserGetDeviceDetailsFunction = uint32_t (*)(int32_t handle, uint16_t* vendorId,
                                                    uint16_t* productId, uint16_t* release);
using CyUserDownloadFunction = uint32_t (*)(int32_t handle, const uint8_t* image, uint32_t length);
using CyUserRefreshUSBFunction = uint32_t (*)(int32_t handle);
using CyUserResetUSBFunction = uint32_t (*)(int32_t handle);
using CyUserOpenUSBDeviceFunction = uint32_t (*)(int32_t index, int32_t* handle);
using CyUserCloseUSBDeviceFunction = uint32_t (*)(int32_t handle);
using CyUserUSBDeviceAbortFunction = uint32_t (*)(int32_t handle);
using CyUserGetDriverVersionFunction = uint32_t (*)(uint32_t* versionWord);
using CyUserReConnectUSBFunction = uint32_t (*)(int32_t handle);
using CyUserCreateVRMDeviceFunction = uint32_t (*)(uint32_t index, int32_t* handle);
using CyUserDeleteVRMDeviceFunction = uint32_t (*)(int32_t handle);
using CyUserGetNumberVRMdevicesFunction = uint32_t (*)(uint32_t* count);
using CyUserVRMVendorRequestFunction = uint32_t (*)(int32_t handle, uint32_t length, uint8_t* data,
                                                    VendorRequestSetup* setup);
}

namespace OrvelUsb {

// Positions in the binding's entry-point table.
enum class CyUserEntry : size_t {
    // Numbering starts at 0 and runs without gaps, and each value is the position of its name in
    // kCyUserEntryPointNames. A new entry must go into both lists at the same place.
    Initialise,
    Finalise,
    GetNumberUSBdevices,
    GetPipeInfo,
    // Takes a `value` pointer besides the data and set-up, which VRMVendorRequest does not, so the
    // two signatures are not interchangeable.
    VendorRequest,
    SetTimeOut,
    // Reports the bytes moved through `transferred`; BulkTransferOut has no such output and gives
    // only a result code. Neither signature names an endpoint.
    BulkTransferIn,
    BulkTransferOut,
    GetMaxPacketSize,
    ResetFX2,
    ProductID,
    // Takes an unsigned index where ProductID takes a device handle. Both are plain integers, so
    // the compiler will not object if one is passed for the other.
    ProductIDIndexed,
    GetDeviceDetails,
    Download,
    RefreshUSB,
    ResetUSB,
    // Turns an index into the handle that the calls on a USB device take; CloseUSBDevice takes
    // that handle back.
    OpenUSBDevice,
    CloseUSBDevice,
    USBDeviceAbort,
    // Takes no handle and gives the version as one 32-bit word, so a caller that wants text has to
    // format it.
    GetDriverVersion,
    ReConnectUSB,
    // The VRM entries have their own create, delete, count and request calls. The handle written
    // here is the one for DeleteVRMDevice and VRMVendorRequest.
    CreateVRMDevice,
    DeleteVRMDevice,
    GetNumberVRMdevices,
    // Last entry, with the value 24, which is why the name table holds 25 elements.
    VRMVendorRequest,
};

// Indexed by CyUserEntry: position 3 holds "cyUserGetPipeInfo" for GetPipeInfo. The compiler
// rejects a name too many, but a missing one still compiles: the names after the gap move down by
// one and the last element becomes a null pointer. Two names swapped would pair an entry with a
// function of another signature, again without a compile error.
inline constexpr std::array<const char*, 25> kCyUserEntryPointNames{
    "cyUserInitialise",       "cyUserFinalise",         "cyUserGetNumberUSBdevices",
    "cyUserGetPipeInfo",      "cyUserVendorRequest",    "cyUserSetTimeOut",
    "cyUserBulkTransferIn",   "cyUserBulkTransferOut",  "cyUserGetMaxPacketSize",
    "cyUserResetFX2",         "cyUserProductID",        "cyUserProductIDIndexed",
    "cyUserGetDeviceDetails", "cyUserDownload",         "cyUserRefreshUSB",
    "cyUserResetUSB",         "cyUserOpenUSBDevice",    "cyUserCloseUSBDevice",
    "cyUserUSBDeviceAbort",   "cyUserGetDriverVersion", "cyUserReConnectUSB",
    "cyUserCreateVRMDevice",  "cyUserDeleteVRMDevice",  "cyUserGetNumberVRMdevices",
    "cyUserVRMVendorRequest",
};

}  // namespace OrvelUsb
