// The head controller's side of starting and stopping an acquisition, on both transports: the
// mailbox commands reach PCI heads only, the device operations are the transport's.
#include "acquisition/AcqMem.h"
#include "device/Device.h"
#include "device/DeviceTables.h"
#include "device/SharedWord.h"
#include "head/Micro.h"

namespace {

constexpr uint32_t kRearmCommand = 8;
constexpr uint32_t kAbortCommand = 21;
constexpr uint8_t kUSBStartRegister = 0x1A;
constexpr uint8_t kSequencerControlRegister = 0x23;
constexpr uint8_t kSequencerStop = 0;
constexpr uint8_t kSequencerRun = 1;

}  // namespace

uint32_t Micro::StartAcquisition() {
    if (mbUSB && mp_device) {
        mp_device->SetStatusFlag(mbStartFlag);
    }
    if (!mbAcquisitionPrepared) {
        if (const uint32_t prepared = PrepareAcquisitionMemory(); prepared != kSuccess) {
            return prepared;
        }
    }
    mbAcquiring = true;
    SetInterruptEnable(true);
    const uint32_t result = StartDeviceAcquisition();
    if (result != kSuccess) {
        AbortAcquisition();
    }
    mbAcquisitionPrepared = false;
    return result;
}

// USB devices send the interrupt-enable request; PCI devices have nothing to enable.
uint32_t Micro::SetInterruptEnable(bool enable) {
    return mp_device ? mp_device->EnableHeadInterrupt(enable ? 1 : 0) : kNotReachable;
}

// A USB head's sequencer is started even when the device failed to start, so that the abort
// that follows stops a running head.
uint32_t Micro::StartDeviceAcquisition() {
    uint32_t result = ArmDeviceAcquisition();
    StartUSBSequencer();
    if (result == kSuccess) {
        result = RearmAcquisitionBuffer();
    }
    return result;
}

uint32_t Micro::ArmDeviceAcquisition() {
    if (!mp_device) {
        return kNotReachable;
    }
    OrvelDevice::StoreImagesCompleted(static_cast<uint32_t>(miCameraIndex), 0);
    return mp_device->StartAcquisition();
}

void Micro::StartUSBSequencer() {
    if (!mbUSB) {
        return;
    }
    WaitBeforeUSBStart();
    I2CWrite(kControlDevice, kUSBStartRegister, 1);
}

uint32_t Micro::RearmAcquisitionBuffer() {
    const std::array<uint32_t, 2> buffer =
        mp_device ? mp_device->GetMappedBuffer() : std::array<uint32_t, 2>{};
    TMailboxRecord reply;
    return ExecuteMailboxCommand({kRearmCommand, buffer[0], buffer[1], 0}, reply);
}

uint32_t Micro::AbortAcquisition() {
    TMailboxRecord reply;
    ExecuteMailboxCommand({kAbortCommand, 0, 0, 0}, reply);
    const uint32_t result = mp_device ? mp_device->AbortAcquisition() : kNotReachable;
    mbAcquiring = false;
    OrvelDevice::StoreShared(OrvelDevice::Words(static_cast<uint32_t>(miCameraIndex)).acquiring,
                             0u);
    if (mbEMCCDHead) {
        const uint8_t stop[2] = {kSequencerControlRegister, kSequencerStop};
        I2CBlockWrite(kControlDevice, 2, stop);
        const uint8_t run[2] = {kSequencerControlRegister, kSequencerRun};
        I2CBlockWrite(kControlDevice, 2, run);
    }
    if (mp_acqMem) {
        mp_acqMem->FinishSpooling();
    }
    return result;
}
