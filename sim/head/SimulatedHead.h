// One simulated camera head, assembled from its description; the PCI card and the USB device
// put their transports in front of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "sim/config/FaultSwitches.h"
#include "sim/config/SimulationDescription.h"
#include "sim/head/HeadCommandProcessor.h"
#include "sim/head/KeptHeadState.h"
#include "sim/head/Mailbox.h"
#include "sim/head/SequencerFrameReader.h"
#include "sim/head/SimulatedSensitivityTable.h"
#include "sim/head/ThermalModel.h"
#include "sim/i2c/AfeSerialPort.h"
#include "sim/i2c/DacDevice.h"
#include "sim/i2c/EepromMemory.h"
#include "sim/i2c/I2CBus.h"
#include "sim/i2c/McpGainDac.h"
#include "sim/i2c/PhotonCountingRegisters.h"
#include "sim/i2c/RegisterMapDevice.h"
#include "sim/i2c/T564DelayGenerator.h"
#include "sim/i2c/VezArarBoard.h"
#include "sim/i2c/WriteProtectLatch.h"
#include "sim/sensor/FrameGeometry.h"
#include "sim/sensor/SensorModel.h"

namespace OrvelSim {

// The head's I2C bus carries the main controller 112, the DACs 12 and 13 (12 also the amplifier
// restore DAC of heads that have one), the voltage DACs
// 44..47 (47 = 0x2F also the EEPROM write protection), the temperature converters of its path and
// the structure and additional-data EEPROMs. Beside the bus: the thermal model, the command
// mailbox and the sensor.
class SimulatedHead {
public:
    // Addresses and registers the head gives a meaning of its own.
    static constexpr uint8_t kControllerAddress = 112;
    static constexpr uint8_t kVerticalShiftDacAddress = 12;
    static constexpr uint8_t kLedDacAddress = 13;
    static constexpr uint8_t kLedDacChannel = 2;
    static constexpr uint8_t kWriteProtectAddress = 0x2F;
    static constexpr uint8_t kRegisterLedBrightness = 59;
    // The output amplifier kind the host selects: 0 the EM output, 1 the conventional one.
    static constexpr uint8_t kRegisterAmplifierKind = 46;
    static constexpr uint8_t kRegisterShutter = 54;  // the shutter line's control byte
    // The pre-amp gain's two select bytes: (1, 1), (2, 1) and (2, 2) pick gains 0, 1 and 2.
    static constexpr uint8_t kRegisterPreAmpGainFirst = 55;
    static constexpr uint8_t kRegisterPreAmpGainSecond = 58;
    static constexpr uint8_t kRegisterFrontEndMode = 1;  // a gater's mode byte
    static constexpr uint8_t kRegisterModeSwitch = 128;  // bit 7: mode switch done
    static constexpr uint8_t kRegisterCooler =
        176;  // write bit 0 set on / clear off; read bit 7 trip, bit 0 on
    static constexpr uint8_t kRegisterEepromWriteEnable = 251;
    static constexpr uint8_t kRegisterMinorVersion = 255;
    static constexpr size_t kPageBytes = 256;
    static constexpr size_t kPagedMediumPages = 8;
    static constexpr size_t kAdditionalDataBytes = 65536;
    static constexpr uint8_t kSensorCompensationAddress = 84;

    // Throws std::invalid_argument when the description puts two devices on one address or its
    // structure section a value that does not fit, and std::length_error when its EEPROM image
    // does not fit the EEPROM.
    // `clock` replaces the SDK clock for the thermal model (tests only).
    // The head's EEPROMs keep what the host writes between processes, in the file of its serial
    // and factory state in KeptStateFile::Folder() (see KeptHeadState).
    explicit SimulatedHead(const CameraDescription& description, ThermalModel::Clock clock = {});
    SimulatedHead(const SimulatedHead&) = delete;
    SimulatedHead& operator=(const SimulatedHead&) = delete;

    const CameraDescription& Description() const { return mDescription; }
    // The period of the sequencer's pattern clock: the structure's CrystalSpeed (nanoseconds),
    // which the host times its programs by, else the head's usual 25 ns.
    double PatternClockMicroseconds() const { return mPatternClockMicroseconds; }
    FaultSwitches& Faults() { return mFaults; }
    I2CBus& Bus() { return mBus; }
    Mailbox& CommandMailbox() { return mMailbox; }
    HeadCommandProcessor& Commands() { return mCommands; }
    ThermalModel& Thermal() { return mThermal; }
    SensorModel& Sensor() { return mSensor; }
    RegisterMapDevice& Controller() { return *mController; }
    // The MCP gain DAC at `address` of an intensified head (43, 72, 96 or 97), or null.
    const McpGainDac* McpDac(uint8_t address) const;
    WriteProtectLatch& WriteProtect() { return *mWriteProtect; }
    // Behind the controller: the analog front ends' serial ports and the photon-counting
    // registers.
    AfeSerialPort& AnalogFrontEnds() { return *mAnalogFrontEnds; }
    PhotonCountingRegisters& PhotonCounting() { return *mPhotonCounting; }
    // The delay-generator board behind registers 169 to 184 of the controller: only the USB
    // intensified CCD head (product 9) carries one (null otherwise; on other heads register 176
    // is the cooler switch).
    const VezArarBoard* VezArar() const { return mVezArar.get(); }
    // The command-text delay generator behind registers 220 to 227 of the controller: only the
    // USB intensified camera (product 15) carries one (null otherwise).
    T564DelayGenerator* T564() { return mT564.get(); }

    // The head structure EEPROM. Its image is the description's image file, or the structure the
    // SDK's encoders build from the description (HeadStructureImageBuilder); on the intensifier
    // medium, the intensifier head record's pages (IntensifierRecordImage).
    EepromMemory& StructureEeprom() { return *mStructure; }
    void LoadStructureImage(std::span<const uint8_t> image);
    // Where the structure starts inside the EEPROM (8 on the USB media, else 0).
    size_t StructureOffset() const;
    // The additional-data EEPROM at `address`, or null.
    std::shared_ptr<EepromMemory> AdditionalDataEeprom(uint8_t address) const;
    // The sensor compensation EEPROM (device kSensorCompensationAddress, two-byte addresses),
    // or null when the description gives the head none.
    std::shared_ptr<EepromMemory> SensorCompensationEeprom() const { return mSensorCompensation; }

    // Where the head keeps its EEPROMs between processes, and whether it started from that file.
    const KeptHeadState& KeptState() const { return *mKept; }

    // The USB protected-access requests open (true) or close the protected storage.
    void SetProtectedAccess(bool open) { mWriteProtect->Set(!open); }

    // The state the sensor physics depends on now: temperature, EM register value from the EM
    // DAC, LED drive, vertical-shift DAC difference, shutter, the readout chain's electrons per
    // count and its baseline shift.
    SensorConditions CurrentConditions() const;
    // The pre-amp gain the host selected; none until it writes both select bytes, and on heads
    // whose select bytes carry a per-speed gain code instead of the gain's index.
    std::optional<int32_t> PreAmpGainIndex() const;
    // Electrons per count of the selected pre-amp gain and output amplifier: the structure's count
    // conversion table (the figure the SDK reports through GetSensitivity), 0 where the table has
    // none (the sensor's own ElectronsPerCount then holds). The head is not told which entry of
    // the host's speed list it reads at: it takes the table's first speed row.
    double ChainElectronsPerCount() const;
    // The counts the offset compensation DAC moves the level by (0 until the host writes it).
    double CompensationShift() const;
    // One exposure under the current conditions (see SensorModel::Expose), the EM output's level
    // shifted by the amplifier restore DAC of heads that have one, read through the output the
    // host selected (see ThroughConventionalOutput).
    std::vector<uint32_t> Expose(const ExposureRequest& request);
    // The request's accumulations summed under the current conditions (SensorModel::ExposeSum).
    SensorModel::SummedExposure ExposeSum(const ExposureRequest& request);

    // While on, each frame's first two pixels carry its frame counter (low and high 16 bits) in
    // place of the sensor's signal, so a test sees which frames landed where.
    void SetFrameCounterStamp(bool on) { mStampFrameCounter.store(on); }
    // Stamps `frame` with `counter` when the switch is on.
    void StampFrameCounter(std::vector<uint32_t>& frame, uint64_t counter) const;
    // Adds `counts` to pixel `pixel` of each frame whose counter (from 1) is in `frames`, as a
    // cosmic-ray hit would; an empty set switches it off.
    void SetFrameSpike(std::set<uint64_t> frames, size_t pixel, uint32_t counts);
    // Adds the spike to `frame` when its counter is chosen.
    void AddFrameSpike(std::vector<uint32_t>& frame, uint64_t counter) const;
    // True while frames are stamped or spiked: each frame then needs pixels of its own.
    bool MarksFrames() const;

private:
    void AttachController();
    void AttachDacs();
    void AttachVoltageDacs();
    void AttachTemperatureDevices();
    void AttachSetPoint16Bit();
    void AttachEeproms();
    void AttachIntensifierDevices();
    void AttachIntensifierRecordEeprom();
    void AttachPortDevices();
    void AttachDevice(uint8_t address, std::shared_ptr<I2CDevice> device);
    void LoadInitialStructure();
    void KeepMemories();
    uint32_t EmRegisterValue() const;
    double AmpRestoreOffset(uint32_t emRegisterValue, double serialClockMegahertz) const;
    SensorConditions ExposureConditions(const ExposureRequest& request) const;
    bool ConventionalOutputSelected() const;
    ExposureRequest ThroughConventionalOutput(ExposureRequest request) const;
    static void ReverseRows(const FrameGeometry& area, std::vector<uint32_t>& pixels);
    int32_t VerticalShiftDifference() const;
    // Whether the shutter is open while the sensor exposes, as the host last set it.
    bool ShutterOpenDuringExposure() const;

    const CameraDescription mDescription;
    FaultSwitches mFaults;
    std::atomic<bool> mStampFrameCounter{false};
    mutable std::mutex mSpikeMutex;
    std::set<uint64_t> mSpikeFrames;
    size_t mSpikePixel = 0;
    uint32_t mSpikeCounts = 0;
    ThermalModel mThermal;
    I2CBus mBus;
    SensorModel mSensor;
    HeadCommandProcessor mCommands;
    Mailbox mMailbox;
    // The structure's count conversion table (null when the EEPROM holds an image file's bytes)
    // and pattern clock.
    std::unique_ptr<const SimulatedSensitivityTable> mSensitivities;
    double mPatternClockMicroseconds = kDefaultPatternClockMicroseconds;

    std::shared_ptr<RegisterMapDevice> mController;
    std::map<uint8_t, std::shared_ptr<McpGainDac>> mMcpDacs;
    std::unique_ptr<AfeSerialPort> mAnalogFrontEnds;
    std::unique_ptr<PhotonCountingRegisters> mPhotonCounting;
    std::unique_ptr<VezArarBoard> mVezArar;
    std::unique_ptr<T564DelayGenerator> mT564;
    std::shared_ptr<DacDevice> mVerticalShiftDac;       // device 12
    std::shared_ptr<DacDevice> mLedAndCompensationDac;  // device 13
    std::shared_ptr<DacDevice> mEmDac;                  // one of them, or a DAC of its own
    std::shared_ptr<RegisterMapDevice> mDevice44;
    std::shared_ptr<WriteProtectLatch> mWriteProtect;
    std::shared_ptr<EepromMemory> mStructure;
    std::map<uint8_t, std::shared_ptr<EepromMemory>> mAdditionalData;
    std::shared_ptr<EepromMemory> mSensorCompensation;
    // Last: it holds the memories above and watches their writes.
    std::unique_ptr<KeptHeadState> mKept;
};

}  // namespace OrvelSim
