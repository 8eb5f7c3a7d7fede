// The 31 entry points of the GPIB wrapper library ("ovgpib.dll", libovgpib.so here), the C
// signatures of the seven the SDK calls, and the GPIB values the delay-generator commands use.
// The wrapper carries the usual IEEE 488 controller routines under an "ov_" prefix.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

extern "C" {
using GpibSendIFCFunction = void (*)(int32_t board);
// `addressList` ends with OrvelGpib::kAddressListEnd.
using GpibEnableRemoteFunction = void (*)(int32_t board, const uint16_t* addressList);
using GpibGetIbstaFunction = int32_t (*)();
using GpibSendFunction = void (*)(int32_t board, uint16_t address, const void* buffer,
                                  uint32_t count, int32_t endMode);
using GpibReceiveFunction = void (*)(int32_t board, uint16_t address, void* buffer, uint32_t count,
                                     int32_t termination);
using GpibConfigFunction = int32_t (*)(int32_t unit, int32_t option, int32_t value);
using GpibReadStatusByteFunction = void (*)(int32_t board, uint16_t address, int16_t* result);
}

namespace OrvelGpib {

// Closes the address list of ov_EnableRemote.
inline constexpr uint16_t kAddressListEnd = 0xFFFF;
// Bit of the status word (ov_getibsta) that reports an error of the last call.
inline constexpr int32_t kStatusError = 0x8000;
// Bits of the status word that the wrapper sets on a completed call and at the end of a read.
inline constexpr int32_t kStatusComplete = 0x0100;
inline constexpr int32_t kStatusEnd = 0x2000;
// ov_ibconfig option: the board's I/O time-out; value 11 is one second.
inline constexpr int32_t kOptionTimeOut = 3;
inline constexpr int32_t kTimeOutOneSecond = 11;
// ov_Send end mode: a new line and END after the last byte.
inline constexpr int32_t kEndWithNewLine = 1;
// ov_Receive termination: stop at END.
inline constexpr int32_t kStopAtEnd = 0x100;

// The wrapper's entry points in the binding's field order. Only seven are called, but the
// binding is usable only when the library carries all of them.
enum class TGpibEntry : size_t {
    SendIFC,
    EnableRemote,
    EnableLocal,
    ResetSys,
    DevClear,
    GetIbsta,
    GetIberr,
    GetIbcntl,
    GetIbcnt,
    Ibwrt,
    Send,
    Ibrd,
    Receive,
    IbfindA,
    IbfindW,
    Config,
    Ibrsc,
    Ibtmo,
    Ibclr,
    Ibloc,
    IbrdfA,
    IbrdfW,
    Ibsic,
    IbwrtfA,
    IbwrtfW,
    Ibdev,
    Ibwait,
    Ibrsp,
    ReadStatusByte,
    WaitSRQ,
    PassControl,
};

inline constexpr std::array<const char*, 31> kGpibEntryPointNames{
    "ov_SendIFC",     "ov_EnableRemote", "ov_EnableLocal", "ov_ResetSys",       "ov_DevClear",
    "ov_getibsta",    "ov_getiberr",     "ov_getibcntl",   "ov_getibcnt",       "ov_ibwrt",
    "ov_Send",        "ov_ibrd",         "ov_Receive",     "ov_ibfindA",        "ov_ibfindW",
    "ov_ibconfig",    "ov_ibrsc",        "ov_ibtmo",       "ov_ibclr",          "ov_ibloc",
    "ov_ibrdfA",      "ov_ibrdfW",       "ov_ibsic",       "ov_ibwrtfA",        "ov_ibwrtfW",
    "ov_ibdev",       "ov_ibwait",       "ov_ibrsp",       "ov_ReadStatusByte", "ov_WaitSRQ",
    "ov_PassControl",
};

}  // namespace OrvelGpib
