// Result codes of the USB back ends. Every back end, the Cypress driver library included, reports
// success as 20002, which the callers of the USB device facade test for.
#pragma once

#include <cstdint>

namespace OrvelUsb {

inline constexpr uint32_t kSuccess = 20002;
inline constexpr uint32_t kFailure = 20003;    // device not open, or a USB operation failed
inline constexpr uint32_t kIoFailure = 20093;  // input or output failure on a pipe (or device gone)
inline constexpr uint32_t kTimeOut = 20102;    // a transfer timed out

}  // namespace OrvelUsb
