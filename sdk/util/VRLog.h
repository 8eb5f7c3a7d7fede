// The USB vendor-request log of one camera: a line per control transfer (direction, request name
// and code, value, index, length, result) and optionally its data bytes, filtered by request
// code, in "VRLog<camera>.txt". Holds the one table of the vendor requests' names.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "util/TextLogFile.h"

// The name the log writes for a vendor request code; empty for a code without a name.
std::string_view VendorRequestName(uint8_t requestCode);

class TVRLog : public TTextLogFile {
public:
    // Reads LogVR, HexVR (default on), EditableVRLog, VRLogFilterMode, VRLogIncludeData (default
    // on) and VRLogRequests (hexadecimal codes, e.g. "B1,0xB8") from section "System" of
    // `iniPath` and, when LogVR is on, opens "VRLog<cameraIndex>.txt" in the working directory.
    TVRLog(const char* iniPath, int cameraIndex);

    // Writes the request line (and, for a request with data when data is included, its bytes on
    // lines of ten after a tab) when the log is on and the request passes the filter. `direction`
    // 1 is IN, anything else OUT; `data` holds `length` bytes (null: none shown). Always kDone.
    int LogVendorRequest(int cameraIndex, int requestCode, int value, int index, int length,
                         int direction, const uint8_t* data, int result);

    // An empty list logs every request; otherwise filter mode 0 logs only the listed codes and
    // any other mode every code but the listed ones.
    bool IsRequestLogged(uint8_t requestCode) const;

    // Writes the request's name, or nothing for a code without one. Always kDone.
    int WriteRequestName(std::ostream& stream, uint8_t requestCode) const;

private:
    int32_t mFilterMode = 0;
    int32_t mIncludeData = 1;
    std::vector<int32_t> mRequests;
};
