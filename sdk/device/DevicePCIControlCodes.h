// The I/O control requests of the PCI controller cards' kernel driver and the fixed layouts of
// their buffers (32-bit little-endian words). Buffered requests of device type 0x22 with any
// access: code = 0x220000 + 4 x function number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace OrvelDevice::PCIRequest {

constexpr uint32_t ControlCode(uint32_t function) {
    return 0x220000u + 4u * function;
}

inline constexpr uint32_t kReadMailboxRegister = 0x222004;   // {reg 4..7} -> value
inline constexpr uint32_t kWriteMailboxRegister = 0x222008;  // {reg 0..3, value}
inline constexpr uint32_t kReadCardRegister = 0x22200C;      // {reg} -> value
inline constexpr uint32_t kWriteCardRegister = 0x222010;     // {reg, value}
inline constexpr uint32_t kQueryItem = 0x222024;             // {item} -> value (low byte)
inline constexpr uint32_t kSetItem = 0x222028;               // {item, byte}
inline constexpr uint32_t kReadMemory = 0x22202C;            // {0, n} -> n words
inline constexpr uint32_t kWriteMemory = 0x222030;           // {0, n, words}
inline constexpr uint32_t kMapBuffer = 0x222284;             // {size} -> two mapped-buffer words
inline constexpr uint32_t kUnmapBuffer = 0x222288;           // {size}
inline constexpr uint32_t kQuery290 = 0x222290;
inline constexpr uint32_t kRelease = 0x222294;
inline constexpr uint32_t kDriverVersion = 0x222298;  // word 1: minor << 16 | build
inline constexpr uint32_t kStartAcquisition = 0x22229C;
inline constexpr uint32_t kAbortAcquisition = 0x2222A0;
inline constexpr uint32_t kAcquisitionState = 0x2222A4;
inline constexpr uint32_t kCall2A8 = 0x2222A8;
inline constexpr uint32_t kCall2AC = 0x2222AC;
inline constexpr uint32_t kQuery2B0 = 0x2222B0;
inline constexpr uint32_t kQuery2B4 = 0x2222B4;
inline constexpr uint32_t kRegisterBuffer = 0x2222B8;  // BufferRegistration
inline constexpr uint32_t kResetDriver = 0x2222CC;
inline constexpr uint32_t kAcquisitionParameters = 0x2222D0;  // seven words
inline constexpr uint32_t kControllerOption = 0x2222D4;
inline constexpr uint32_t kCall2D8 = 0x2222D8;
inline constexpr uint32_t kPhotonCounting = 0x2222E0;
inline constexpr uint32_t kArm = 0x2222E4;
inline constexpr uint32_t kRegisterEvents = 0x2222E8;  // EventRegistration
inline constexpr uint32_t kFrameStatus = 0x2222EC;     // FrameStatus
inline constexpr uint32_t kDriverStatus = 0x2222F0;    // word 1: status code
inline constexpr uint32_t kFrameLimit = 0x2222F4;
inline constexpr uint32_t kPageList = 0x2222F8;  // {half, bytes, capacity} -> page entries
inline constexpr uint32_t kCall2FC = 0x2222FC;
inline constexpr uint32_t kCall300 = 0x222300;
inline constexpr uint32_t kCall304 = 0x222304;
inline constexpr uint32_t kCall308 = 0x222308;
inline constexpr uint32_t kCurrentBufferHalf = 0x22230C;  // word 1: 0 or 1
inline constexpr uint32_t kIdentification = 0x222310;     // three words
inline constexpr uint32_t kCardType = 0x222314;           // word 1: 0, 1 or 2
inline constexpr uint32_t kCameraStatus = 0x222318;
inline constexpr uint32_t kCameraStatusEnable = 0x22231C;

// Most answers: word 0 an SDK result code computed by the driver, word 1 a value.
inline constexpr size_t kStatusAnswerBytes = 8;

// The DMA target: the buffer's address as a 64-bit word, its element count and the bytes per
// element (4 or 2). Address 0 with count 0 withdraws the target.
inline constexpr size_t kBufferRegistrationBytes = 16;

// Words 0 to 5 and word 7 of the acquisition parameter record.
inline constexpr size_t kAcquisitionParameterBytes = 28;

// Events 0 to 3, the count 10, then events 0 to 9 (event ids of the kernel-driver door).
inline constexpr size_t kEventRegistrationWords = 15;
inline constexpr uint32_t kDriverEventCount = 10;

// Frame status: unused, image number (from 1), frames into the image (0 once it is complete),
// frame counter (frames since the start), head status.
inline constexpr size_t kFrameStatusWords = 5;

// A page entry: physical address, length in bytes.
inline constexpr size_t kPageEntryBytes = 8;

inline constexpr size_t kCall2FCBytes = 24;
inline constexpr size_t kIdentificationBytes = 12;

// The ten driver events of a camera.
enum DriverEvent : uint32_t {
    kEventDriverStatus = 0,
    kEventFramesTransferred = 1,
    kEventLastFrames = 2,
    kEventExit = 3,
    kEventEndOfExposure = 4,
};

// Card registers.
inline constexpr uint32_t kMailboxStatusRegister = 13;
inline constexpr uint32_t kFpgaControlRegister = 14;
inline constexpr uint32_t kCardControlRegister = 15;
inline constexpr uint32_t kHandOverRegister = 16;

// Item 0x45 (69): the front-end identity; 0x40 on a card with the I2C control path.
inline constexpr uint32_t kFrontEndIdentityItem = 0x45;
inline constexpr uint8_t kI2CControlPathIdentity = 0x40;

}  // namespace OrvelDevice::PCIRequest
