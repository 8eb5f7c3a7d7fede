// The USB vendor-request protocol of the camera heads: request codes, the sub-commands of
// DECODE_CMD, the status bit of GET_REGS, the pipes and the front-end registers the USB camera
// device names. The names the logs give the codes live in util/VRLog.h.
#pragma once

#include <array>
#include <cstdint>

namespace OrvelUsb {

// Directions of VendorRequestSetup and the vendor request type.
inline constexpr uint8_t kDirectionOut = 0;  // host to device
inline constexpr uint8_t kDirectionIn = 1;   // device to host
inline constexpr uint8_t kRequestTypeVendor = 2;
inline constexpr uint8_t kRecipientDevice = 0;

namespace Request {
// The controller's own loader and RAM.
inline constexpr uint8_t kFirmwareLoad = 0xA0;         // FW_UP/DNLD
inline constexpr uint8_t kLoaderWriteExternal = 0xA3;  // served by the built-in loader program
inline constexpr uint8_t kLoaderQuery = 0xAC;          // served by the built-in loader program
inline constexpr uint8_t kPollOnOff = 0xCC;            // POLL_ON_OFF
// Head I2C buses and EEPROMs.
inline constexpr uint8_t kRwFpga = 0xB0;      // RW_FPGA
inline constexpr uint8_t kRwI2C = 0xB1;       // RW_I2C
inline constexpr uint8_t kRwEeprom = 0xB2;    // RW_EEPROM (one-byte address; also FPGA start)
inline constexpr uint8_t kRwFullE = 0xB3;     // RW_FULL_E (two-byte address; also FPGA boot)
inline constexpr uint8_t kGetRegs = 0xB8;     // GET_REGS
inline constexpr uint8_t kExtRdmI2C = 0xD0;   // EXT_RDMI2C
inline constexpr uint8_t kExtBrstI2C = 0xD1;  // EXT_BRSTI2C
// FPGA programming.
inline constexpr uint8_t kVrUpload = 0xC0;  // VR_UPLOAD: erase the configuration memory
inline constexpr uint8_t kEnbwCnt = 0xB9;   // ENBW_CNT: configuration status
inline constexpr uint8_t kStpbwCnt = 0xBB;  // STPBW_CNT: head status byte
// Head status, control and identity.
inline constexpr uint8_t kStartAcq = 0xB4;     // START_ACQ
inline constexpr uint8_t kGetRev = 0xB7;       // GET_REV
inline constexpr uint8_t kAutoEm = 0xBC;       // AUTO_EM
inline constexpr uint8_t kQuellStat = 0xBD;    // QUELL_STAT
inline constexpr uint8_t kEepWrOn = 0xC1;      // EEP_WRON
inline constexpr uint8_t kEepWrOff = 0xC2;     // EEP_WROFF
inline constexpr uint8_t kEnIrq = 0xC3;        // EN_IRQ
inline constexpr uint8_t kUsrCmd = 0xC4;       // USR_CMD
inline constexpr uint8_t kDecodeCmd = 0xC6;    // DECODE_CMD
inline constexpr uint8_t kHeadFlags = 0xC7;    // head flag byte
inline constexpr uint8_t kEventCounts = 0xC8;  // camera event counters
}  // namespace Request

// Values of DECODE_CMD.
namespace DecodeCommand {
inline constexpr uint16_t kTemperatureOption = 0xA0;
inline constexpr uint16_t kStatusReportAOn = 0xA1;
inline constexpr uint16_t kStatusReportAOff = 0xA2;
inline constexpr uint16_t kAbort = 0xA3;
inline constexpr uint16_t kStatusReportBOn = 0xB1;
inline constexpr uint16_t kStatusReportBOff = 0xB2;
inline constexpr uint16_t kStart = 0xB3;
}  // namespace DecodeCommand

// FW_UP/DNLD with this value and one byte holds (1) or runs (0) the FX2's processor.
inline constexpr uint16_t kFx2CpuControlAddress = 0xE600;
// The highest FX2 load address that the controller writes itself; above it the loader is needed.
inline constexpr uint32_t kFx2InternalMemoryEnd = 0x2000;
// FX3 boot images go out in control transfers of at most this many bytes.
inline constexpr uint32_t kFx3ChunkSize = 4096;

// GET_REGS answers 4 bytes; this bit of byte 0 tells that the last I2C write was acknowledged.
inline constexpr uint32_t kGetRegsLength = 4;
inline constexpr uint8_t kGetRegsAcknowledged = 0x02;
// GET_REV answers 6 bytes: the firmware's version bytes 0 to 2, the external-bus flag in byte 4.
inline constexpr uint32_t kGetRevLength = 6;
inline constexpr uint32_t kGetRevExternalBusByte = 4;

// The head's I2C transactions go in blocks of at most this many bytes.
inline constexpr uint32_t kI2CBlockLimit = 4096;

// The 16 characters that EEP_WRON and EEP_WROFF carry; the camera firmware refuses others.
inline constexpr std::array<char, 16> kProtectedAccessUnlockText{
    'O', 'r', 'v', 'C', 'a', 'm', 'W', 'r', 'i', 't', 'e', 'K', 'e', 'y', '2', '6'};

// Pipes of a programmed camera.
inline constexpr uint8_t kBulkOutEndpoint = 0x01;
inline constexpr uint8_t kStatusEndpoint = 0x81;
inline constexpr uint8_t kBulkInEndpoint = 0x82;
inline constexpr uint8_t kEndOfExposureEndpoint = 0x86;

// The head's front-end device and the registers the USB camera device writes.
inline constexpr uint8_t kFrontEndDevice = 0x70;
inline constexpr uint8_t kFrontEndCounterReset = 0x1A;
inline constexpr uint8_t kFrontEndSequencerAddress = 0x1B;
inline constexpr uint8_t kFrontEndFrameCounter = 0x23;
inline constexpr uint8_t kFrontEndMetadata = 0x64;
inline constexpr uint8_t kFrontEndAbort = 0x7C;
inline constexpr uint8_t kFrontEndInterface = 0x80;

}  // namespace OrvelUsb
