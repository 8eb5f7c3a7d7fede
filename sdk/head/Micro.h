// The head controller of one camera slot: it owns the camera's device and everything that reaches
// the head through it (the I2C buses, the traffic logs, the acquisition memory, the head's
// companion objects), speaks the command mailbox of PCI heads and carries the state the head's
// operations share. Its methods are spread over the Micro*.cpp files by concern.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "acquisition/AcquisitionMemoryStoreListener.h"
#include "ddg/DDGHead.h"
#include "device/CameraDevice.h"
#include "device/DevicePCIHeadController.h"
#include "device/DeviceUSBHeadController.h"
#include "files/AcquisitionSetup.h"
#include "head/AcquisitionPlan.h"
#include "head/CoffImage.h"
#include "head/DefectCorrection.h"
#include "head/HeadController.h"
#include "head/HeadSetup.h"
#include "head/SeriesReading.h"
#include "head/SpeedRegisterCount.h"
#include "pattern/RandomTrackCheck.h"
#include "settings/AcqTimingCalculator.h"
#include "settings/DudColumnState.h"
#include "settings/GainTableSource.h"
#include "settings/HeadCapabilityQueries.h"
#include "settings/ShutterSettings.h"
#include "settings/TrackArea.h"
#include "util/CriticalSection.h"
#include "util/SystemTime.h"

class AFEOvida;
class Device;
class DevicePCI;
class IConverter;
class IReader;
class ITemperatureDevice;
class IWriter;
namespace OrvelUtility {
class TOrvelEvent;
}
class Micro;
struct TDDGLiteRegister;
class TAcqMem;
class TAdditionalData;
class TAdditionalDataEEPROM;
class TAdditionalDataPatternFile;
class TAdditionalDataPatternFileCache;
class TAdditionalDataPatternFileCompress;
class TAdditionalDataPatternFileDecorator;
class IAdditionalDataPatternFile;
class TAFE;
class TEquationLinear;
class TGpibBus;
class TI2CInterface;
class TI2CLog;
class TMicroExternalI2C;
class TMicroI2C;
class TPreAmpGainMap;
class TPreAmpGainTable;
class TReadoutAreaRecord;
struct TTemperatureRecord;
class TReadoutCapabilityProbe;
class TSensorCompensation;
class TSwitchRegisterBlock;
template <typename T>
class TSpoolerControl;
class TVRLog;
struct TEepromInfo;
struct TAcqTimings;

// The client a head controller passes its stored-image notifications on to.
class IMicroImageListener {
public:
    virtual ~IMicroImageListener() = default;
    // Image `image` (zero-based) was stored with frames 0..`parImage` of it.
    virtual void OnImage(Micro& head, uint32_t image, uint32_t parImage) = 0;
};

class Micro : public TAcquisitionMemoryStoreListener,
              public IHeadController,
              public IHeadSetup,
              public IHeadCapabilityQueries,
              public ISpeedRegisterCount,
              public IUSBDeviceHeadController,
              public IDevicePCIHeadController,
              public IGainTableSource,
              public IDDGHead {
public:
    // One mailbox transaction's record: as a command {command, p1, p2, p3}; as a reply {echo
    // (bit 31 set when the head completed the command), result word (the head's error code when
    // bit 31 is clear), data word (24 bits), 0}.
    struct TMailboxRecord {
        uint32_t command = 0;
        uint32_t p1 = 0;
        uint32_t p2 = 0;
        uint32_t p3 = 0;
    };

    // What is shown to the user instead of a message box: the text and its caption. The default
    // writes a warning to the SDK log.
    using TUserNotifier = void (*)(std::string_view text, std::string_view caption);

    static constexpr int32_t kCameraCount = 8;
    static constexpr int32_t kInfiniteFrameCount = 2147483647;
    static constexpr uint32_t kNotReachable = 20013;
    static constexpr uint32_t kOtherEcho = 20005;
    static constexpr uint32_t kMailboxReplyBit = 0x80000000u;
    static constexpr uint8_t kControlDevice = 112;
    static constexpr int32_t kPortModes = 3;
    static constexpr std::size_t kIniPathSize = 540;
    static constexpr std::size_t kModelNameSize = 260;

    // --- Construction and destruction (MicroConstruction.cpp) ---

    // The head controller of camera slot `cameraIndex` (0 to 7) with the detector INI file
    // `iniPath` and an optional client of its stored-image notifications (not owned), for the
    // camera reached through `device` (without it: the device of system index `cameraIndex` as
    // the attached cameras number the systems now, DeviceOfSystemIndex). Creates the transport's
    // device without opening it. Reads the slot's settings record (IMicroSlotTables), which must
    // exist. Throws TOrvelException: code 101 for a camera index outside 0 to 7, 100 when the slot
    // has no settings record, or what a part's constructor throws; nothing is left behind then.
    Micro(const char* iniPath, int32_t cameraIndex, IMicroImageListener* listenerClient,
          TCameraDevice device);
    Micro(const char* iniPath, int32_t cameraIndex, IMicroImageListener* listenerClient);
    // On an EMCCD head: takes the cooling down unless the cooler mode keeps it running, and
    // writes the close-time registers of the control device. Then closes the device link, resets
    // the device when the cooling is down, and releases every owned object, each before what it
    // uses. Never fails.
    ~Micro() override;
    Micro(const Micro&) = delete;
    Micro& operator=(const Micro&) = delete;

    // The head's I2C bus as an interface (owned by this object).
    TI2CInterface* GetI2CInterface();
    // True when a present device has exactly `description` as its description; the matching
    // text then becomes the model name.
    bool FindUSBDriverDevice(const char* description);
    void SetListenerOption(int32_t option) { miListenerOption = option; }
    int32_t GetListenerOption() const { return miListenerOption; }
    // Replaces what the user is shown in place of a message box (null: the default).
    static void SetUserNotifier(TUserNotifier notifier);

    // 0: the cooler is switched off when the camera is closed; any other value keeps it running.
    int32_t GetCoolerMode() const { return miCoolerMode; }
    void SetCoolerMode(int32_t coolerMode) { miCoolerMode = coolerMode; }
    // The head is an EMCCD head (set from the settings record at initialisation). Set, the head
    // is cooled through its registers or temperature device, clear through the command mailbox.
    bool IsEMCCDHead() const { return mbEMCCDHead; }
    void SetEMCCDHead(bool emccdHead) { mbEMCCDHead = emccdHead; }

    int32_t GetCameraIndex() const override { return miCameraIndex; }
    // The camera's device (owned), or null for a head controller without one.
    Device* GetDevice() const { return mp_device.get(); }
    // Held across a register selection and its read, so that no thread of the device reads
    // another register of the head between them; null when the transport needs no such hold.
    // Taken after the SDK's lock, never before: the temperature monitor holds that one while it
    // reads through the device.
    OrvelUtility::TOrvelCriticalSection* I2CTransactionLock() const;
    // The acquisition-memory facade (owned), or null.
    TAcqMem* GetAcqMem() const { return mp_acqMem.get(); }
    // The sensor compensation of a Kolm-XL head, or null.
    TSensorCompensation* GetSensorCompensation() const { return mp_sensorCompensation.get(); }
    // The saved image area of sensor port mode `portMode` (0 single port, 1 all ports, 2 dual
    // port), or null for another mode.
    TReadoutAreaRecord* GetPortModeArea(int32_t portMode) const;

    // --- Sensor port-mode readout areas (MicroPortModeAreas.cpp) ---
    // Both read this camera slot's capability and settings records (IMicroSlotTables): a
    // Kolm-XL (capability type 22) whose port mode is all ports, or dual port. False when the
    // slot lacks either record.
    bool IsMultiPortReadout() const;
    bool IsDualPortReadout() const;
    // Keeps the image area (in the order of the API's image-area call) as the saved area of the
    // port mode in force and writes it into the settings' image area. No checks.
    void SetReadoutArea(int32_t hbin, int32_t vbin, int32_t hstart, int32_t hend, int32_t vstart,
                        int32_t vend);
    // Writes the saved area of the port mode in force into the settings' image area.
    void ApplySensorPortMode();

    // --- Pre-amplifier gain tables (MicroGainTables.cpp) ---
    // The controller's pre-amplifier gain table (owned), and the slot's gain map (the API's:
    // InitializeDevice hands it over, ShutDown takes it back; null until then).
    TPreAmpGainTable* GetPreAmpGainTable() const { return mp_preAmpGainTable.get(); }
    TPreAmpGainMap* GetPreAmpGainMap() const { return mp_preAmpGainMap; }
    void SetPreAmpGainMap(TPreAmpGainMap* map) { mp_preAmpGainMap = map; }
    // Entries of the first gain table (4; 16 on a Vexa Ultra) and of the second (16; 64 on a
    // Vexa Ultra); null outputs are ignored.
    void GetNumberGainTableEntries(int32_t* count) const override;
    void GetNumberExtendedGainTableEntries(int32_t* count) const override;
    // Entry `index` of the first or second gain table, widened (the extended set on heads with
    // extended gain tables); the output is left alone for a null output or an index outside
    // the count.
    void GetGainTableEntry(int32_t* entry, int32_t index) const override;
    void GetExtendedGainTableEntry(int32_t* entry, int32_t index) const override;

    // The two output-select masks of the settings' port mode for the head's output count: all
    // ports, the dual-port pair the selector names, or the single selected port. Both 0 for an
    // output count of 0; a count above 8 counts as 8.
    void GetPortOutputMasks(const TAcqData& settings, uint8_t& first, uint8_t& second) const;

    // --- Head identity, crop area and sensor readout mode (MicroHeadIdentity.cpp,
    //     MicroCropArea.cpp) ---

    // Outcomes of ApplySensorReadoutMode (GetSetupStatus).
    static constexpr int32_t kSetupStatusOk = 0;
    static constexpr int32_t kSetupStatusOldStructure = 1;
    static constexpr int32_t kSetupStatusSwitchTimedOut = 2;
    // The head identity step of the set-up: engine version and revision, head structure
    // version, head model text and (below structure version 24) board revision text from
    // `settings`; the model name into the settings; then ApplyBoardRevisionAddresses.
    void ApplyHeadIdentity(TAcqData& settings);
    // The USB intensified head's front-end addresses by its board revision letter (C: MCP DAC
    // 72, D to Z: 96; gating 112 for both), then the DDG-Lite settings. 0.
    int32_t ApplyBoardRevisionAddresses(TAcqData& settings);
    // The whole VEZ Arar register set from the settings' register record, in the board's order
    // (MicroDDGLite.cpp), on heads that carry one; results are not examined. 0.
    int32_t ApplyDDGLiteSettings(const TAcqData& settings);
    // Rebuilds the readout pattern for `settings` and loads it into the head (EMCCD heads only);
    // USB heads hold their sequencer meanwhile. Results are not examined.
    void ReloadReadoutPattern(TAcqData& settings);
    // The front-end revision, or 0 for a gater head that is not the USB intensified head.
    int32_t GetFrontEndRevision() const;
    // The head firmware version and build GetHeadFirmwareVersion last read for `cameraIndex`
    // (zeros when none).
    static void GetStoredHeadFirmwareVersion(int32_t cameraIndex, uint16_t& version,
                                             uint16_t& build);
    // Command 12, as SetHeadSetting.
    uint32_t SendHeadParameter(int32_t parameter, int32_t value);
    // Fits the detector size of `settings` to its crop record: the record learns the full
    // size, and on crop-capable heads the size in use becomes the crop area (crop mode on, read
    // mode 4 or less or a frame-transfer series) or the full size. An empty crop extent counts
    // as the full size.
    void ApplyCropArea(TAcqData& settings);
    // Whether the head reads crop areas (decided with the readout pattern's blocks).
    void SetCropModeSupported(bool supported) { mbCropModeSupported = supported; }
    // The Brenta and Kolm sensor readout-mode switch, when the mode, its restart request, the
    // selected speed or the first region's horizontal binning changed or `force` is set. The
    // outcome is GetSetupStatus: 1 below head structure version 11, 2 when the head did not
    // finish the switch (or a status read failed).
    void ApplySensorReadoutMode(TAcqData& settings, bool force);
    int32_t GetSetupStatus() const { return miGainConfigState; }
    int32_t GetHeadStructureVersion() const { return mHeadStructureVersion; }
    const char* GetHeadModelText() const { return mp_headModelText.get(); }
    const char* GetBoardRevisionText() const { return mp_headOptionText.get(); }

    // --- Head FPGA register writers (MicroFPGAWriters.cpp) ---

    // Register 46 := the amplifier kind; sent only when it differs from the kind last written.
    uint32_t writeAmplifierTypeToFPGA(int32_t amplifierType);
    // Register 150 := the 16-bit top-out level, every time.
    uint32_t WriteTopoutValueToFPGA(uint16_t level);
    // Register 120 := the converter multiplexer selection (0 to 2, else 20066), when it changed.
    uint32_t WriteADCMuxSelectToFPGA();
    // Register 242 := width and height (16 bits each), read back and compared: 20080 when the
    // head holds other bytes, 20066 for a side outside 0 to 65535. Sent only when the size
    // differs from the size last verified.
    uint32_t writeImageSizeToFPGA(int32_t width, int32_t height);

    // --- Dud columns (MicroDudColumns.cpp) ---

    static constexpr std::size_t kMaxDudColumns = 1024;
    // Rebuilds the dud-column list from the INI file: "DummyDud" of section System, then "Dud"
    // of the head's section or else of System, as columns and ranges ("5,10-12"). Columns
    // outside 1 to the sensor width are skipped, repeats dropped, at most 1024 kept. 0.
    int32_t ReadDudPixelList(const TAcqData& settings);
    std::span<const int32_t> GetDudColumns() const { return mDudColumns; }
    const TDudColumnState& GetDudColumnState() const { return mDudColumnState; }
    TDudColumnState& GetDudColumnState() { return mDudColumnState; }

    // --- Composite head transfers (MicroI2CComposites.cpp) ---

    // `length` bytes of `text` (its characters up to its terminator, then zeros) into
    // consecutive registers from `firstRegister` (wrapping at 256), 10 ms apart. True when a
    // write failed (the rest is not sent).
    bool WriteI2CText(const char* text, int32_t length, uint8_t address, uint8_t firstRegister);
    // Reads up to `maxLength` bytes (no more than `bufferSize` - 1) from consecutive registers
    // into `buffer`, terminated after each byte, stopping after a zero byte. True when a read
    // failed.
    bool ReadI2CText(char* buffer, std::size_t bufferSize, int32_t maxLength, uint8_t address,
                     uint8_t firstRegister);
    // Register 199 := the low 16 bits of `value`, read back. 20002 (nothing sent when the value
    // was verified last time), the write's code, or 20080 when the read-back failed or differs.
    uint32_t WriteHeadWordVerified(int32_t value);
    // Register 200 of the control device (0 first, the byte read on success).
    uint32_t ReadTirelPemrinStatus(uint8_t& status);

    // --- Acquisition set-up sequence (MicroSetupSequence.cpp) ---

    // Brings the head in line with the whole settings record: shutter byte, readout scheme,
    // trigger registers, readout pattern, speed and amplifier registers, voltages, gains, clamp
    // and EM gain. Takes the global SDK lock itself. A failing write never stops the sequence,
    // except that a failed register-47 write skips the register block and analog writes. The
    // settings' number in series is the same on return, whatever happens in between.
    void SetupAcquisition(TAcqData& settings);
    // Duration of the keep-clean instructions of the pattern last built by the set-up (s).
    float GetKeepCleanTime() const { return mKeepCleanTime; }
    // The acquisition times of the last calculation, or null before the first.
    const TAcqTimings* GetTimings() const { return mTimings.get(); }
    // The J/K channel of the selected speed: its readout code's second character is j or k (either
    // case) on a camera that is not USB. False when the selection lies outside the lists.
    bool IsJKChannel(const TAcqData& settings) const;

    // --- Set-up register writers (MicroSetupWriters.cpp) ---
    // Each writes what applies to the head and model; none stops on a failed write. Indices
    // taken from the settings are checked first: one out of range writes nothing.

    // Vertical clock amplitude (settings' VertClockAmp, 0 to 4) to the head's clock DAC.
    void WriteVSAmplitude(TAcqData& settings);
    // Brenta and Kolm heads: the amplitudes offered follow the DAC base (head-data update).
    void UpdateVSAmplitudeCount(TAcqData& settings);
    // The analog/timing register block of the selected speed (registers 64 on, 248).
    void WriteSpeedRegisterBlock(TAcqData& settings);
    // The register block's length and whether it is offset by the pre-amp gain, for readout code
    // character `codeCharacter` and head structure version `version`; (0, false) without the
    // Vexa flag.
    void GetSpeedRegisterBlockLayout(char codeCharacter, int32_t version, int32_t& length,
                                     bool& offset) const;
    // The pre-amp gain index that selects register blocks and speed tables for `channel`.
    int32_t GetPreAmpGainBlockIndex(const TAcqData& settings, int32_t channel) const;
    // Registers 43 and 44: amplifier and speed select.
    void WriteAmplifierSpeedSelect(TAcqData& settings);
    bool IsVoltageWriteEnabled() const { return mbVoltageWriteEnabled; }
    // The named rows of the sensor voltage table; 20002.
    uint32_t WriteSensorVoltages(const TAcqData& settings);
    // The adjusted R2DC voltage of EM sensors; 0.
    int32_t WriteAdjustedCCDVoltage(const TAcqData& settings);
    void WritePreAmpAndOutputMode(TAcqData& settings);
    // Registers 141/142 on USB platform heads with board id above 2, or head commands 36/38 on
    // cameras that are not USB platform products; the last command's result, else 20002.
    uint32_t WriteBaselineClamp(int32_t clampFlag, int32_t clampLevel);
    // Register 139 from a code table indexed by the gain table index (the extended form from
    // structure version 15), or by speed class; registers 161/160 or 140 by speed index.
    void WritePreAmpGainRegister(std::span<const uint8_t> codes, const TAcqData& settings);
    void WritePreAmpGainRegisterExtended(std::span<const uint8_t> codes, const TAcqData& settings);
    void WritePreAmpGainRegisterBySpeed(std::span<const uint8_t> codes, const TAcqData& settings);
    void WriteSpeedGainRegisters(std::span<const uint8_t> codes, std::span<const uint16_t> words,
                                 const TAcqData& settings);
    // Kolm-XL cameras: registers 194, 195, 192, 193.
    void WriteSensorPortRegisters(const TAcqData& settings);
    // Structure version above 40: the settings' (device, register, value) triples.
    void WriteConfigRegisterTriples(const TAcqData& settings);
    // Kolm-L heads: device 114 register 93 := bit 0 of `bit`, register 255 := 15.
    void WriteKolmLSpeedBit(uint8_t bit);

    // --- Speed-dependent head register tables and compensation (MicroSpeedTables.cpp) ---

    // The position of the selected speed in the output amplifier's speed list over all AD
    // channels as the API reports it (GetAmplifierSpeedList: at most 8, ascending); `position`
    // is written only when found.
    bool FindSpeedPosition(const TAcqData& settings, int32_t& position) const;
    // 18 bits: 1, 20 bits: 2, else 0.
    static int32_t GetBitDepthCode(int32_t bitDepth);
    void WriteTimingChipSettings(const TAcqData& settings);
    void WriteR2HVConfig(const TAcqData& settings);
    void WritePreHClockConfig(const TAcqData& settings);
    // The sensor compensation words of the current settings and cooling target to registers 234
    // and 235 (the two halves of the entry).
    void WriteSensorCompensation(const TAcqData& settings);

    // --- Shutter control (MicroShutter.cpp) ---

    // Line bits of a shutter line (0, 1, 2 or 4) for mode, type and read mode.
    static uint8_t ShutterLineBits(uint8_t mode, uint8_t type, uint8_t readMode);
    // Keeps the settings' shutter record and read mode, writes the control byte (Vexa flag) and
    // the generator's shutter times, and sends head command 22; that command's result.
    uint32_t ApplyShutterSettings(TAcqData& settings);
    // What the acquisition preparation decided and the shutter switch depends on: the
    // acquisition and read mode, and the delay and exposure of the acquisition times. Kept under
    // the shutter's lock, as the device threads read them.
    void SetPreparedModes(int32_t acquisitionMode, int32_t readMode);
    // Also keeps the readout program's start-up time, which shortens the shutter's opening wait.
    void NoteAcquisitionTimings(const TAcqTimings& timings);

    // --- Head records read at device initialisation (MicroHeadRecords.cpp) ---

    uint32_t RunHeadInitialisationSteps();
    uint32_t RunHeadShutdownSteps();
    // Head command 46 (2 query, 1 on, 0 off); `state` takes the reply on success.
    uint32_t SendHeadStateCommand(int32_t argument, int32_t& state);
    bool UsesHeadStateCommand() const { return IsKCB33Controller(); }
    // Refreshes the device, loads the USB firmware when needed; 1.
    int32_t ReadHeadRecordValue(TAcqData& settings);
    // Stores the head's temperature circuit version (and 1, the newest one driven here) in the
    // settings' additional-data words; version 1 builds the equation temperature device. 20991
    // for a newer version or when the device exists already; 20990 without settings; else 20002.
    uint32_t ReadHeadProductFlag();
    // The camera serial number read straight from the head structure (its instrument version
    // number), so a camera opened without its head data still names itself: product id 1 and
    // the long-structure family only, and only a number above 0 is kept.
    void ReadInstrumentSerialNumber();
    // Sensor compensation table, the sensor size the head structure records (Vexa flag) and the
    // circular buffer for it: 20002, or 20990 when the size is not positive or over 32 bits (then
    // nothing is stored or allocated) or the buffer cannot be had.
    uint32_t LoadHeadRecord();
    // With the settings' head-text flag set: the 18-byte text to register 170 and the 10-byte
    // text to register 171; results not examined.
    void WriteHeadStrings(const TAcqData& settings);
    uint32_t SetCompensationEnable(bool enable);
    // Length in bytes of the status block the head appends to each frame.
    uint32_t GetFrameStatusBlockLength() const;
    // Hands that length to the device, which reads each frame's status with it.
    void SetDeviceTimingCode();
    // A stream over the file kept in the camera's additional data under the file name and
    // extension of `path` (drive and folders dropped), or null.
    std::unique_ptr<std::iostream> OpenCameraStoredFile(const char* path);
    // Forgets the readout probe and the exposure-block caches; 20002.
    uint32_t ResetReadoutState();
    bool NeedsStartDelay() const;
    // Vertical shift time x sensor height in whole milliseconds, kept to 16 bits.
    uint16_t GetFrameShiftTimeMs() const;

    // --- Head set-up at initialisation (MicroHeadInitialisation.cpp) ---

    // The frame-counter wrap flag from the head's model and firmware; stored and returned.
    bool UpdateFirmwareFeatureFlag();
    // Records DMA size `size` for the PCI driver when it exceeds the current one: `size` when
    // nothing is to be written, the open's error when neither key opens, a failed write's code,
    // else 0.
    int32_t UpdateDMASizeInRegistry(uint32_t size);
    // Head command 24 and the device's controller option; the command's result.
    uint32_t SetControllerOption(int32_t value);
    // Keeps board and address for this camera and passes the type code of `name` to the device.
    uint32_t SetDelayGeneratorType(int32_t board, int16_t address, const char* name);
    // The type code of a delay generator name ("DG535" 0, "9650A" 1, "DDG" 3, else 2).
    static uint32_t DelayGeneratorTypeCode(const char* name);
    // Whether camera `cameraIndex` has an external delay generator configured.
    static bool HasExternalDelayGenerator(int32_t cameraIndex);
    // The switch-register block made by CreateTemperatureDevice, or null.
    TSwitchRegisterBlock* GetSwitchRegisterBlock() const { return mp_switchRegisterBlock.get(); }

    // Creates the head's switch-register block (once per device initialisation; a second call
    // replaces it).
    void CreateTemperatureDevice();

    // The stored-image notification, passed on to the listener client when there is one.
    void OnImage(uint32_t image, uint32_t parImage) override;

    // --- Product identification (MicroProductId.cpp) ---

    // Demo mode: [System] ProductID of the INI file (default 0) and 20002. Otherwise the device's
    // product id and result (PCI cards report -1); without a device 0 and 20013.
    uint32_t GetProductID(int32_t& productId) override;
    // Each asks for the product id afresh and ignores the query's result.
    bool IsKolmXL() const override;
    bool IsKolm() const;
    bool IsKolmL() const;
    bool IsVexaUltra() const override;
    bool IsVexaUltraHead() const;
    bool IsVexaUltraModel() const;
    bool IsVexaUltraOrKolmL() const override;
    bool IsVexaUltraOrOvida() const;
    bool IsOvida() const;
    bool IsUSBQuell() const override;
    // Twins answer alike; each name serves its own callers.
    bool IsDEVIDIZ() const;
    bool IsUSBIntensifiedHead() const;
    bool IsBrenta() const;
    bool IsYsolt() const;
    bool IsProductID17() const;
    bool IsProductID17Head() const;
    bool HasStatusPollThread() const;
    bool HasFPGAImageSizeRegister() const;
    bool HasI2CCoolerState() const;
    bool IsYsoltCCD() const;
    bool IsTirelOrPemrin() const override;
    bool IsProductID1() const;
    bool HasI2CCooler() const;
    bool IsUSBPlatformProduct() const;
    bool HasPerChannelPreAmpGains(int32_t argument) const;
    bool HasPerSpeedPreAmpGains() const override;
    bool HasExtendedGainTables() const;
    // A USB camera whose product id is not 1; asks for the id only on USB cameras.
    bool IsUSBAndNotProductID1() const override;

    bool HasHighSpeedOption() const override { return mbHighSpeedOption; }
    bool IsKCB33Controller() const { return mbKCB33Controller; }
    bool IsClassicPCIController() const { return mbClassicPCIController; }
    bool IsTirel285() const override { return mbTirel285; }
    bool IsUSB() const override { return mbUSB; }
    // The device the head controller was made for.
    const TCameraDevice& CameraDevice() const { return mCameraDevice; }
    // Keeps the low bit of `usb`.
    void SetUSB(int32_t usb) { mbUSB = (usb & 1) != 0; }
    // Decided once the settings know the camera's AD channels: a USB head whose every channel
    // delivers at most 16 bits transfers 16-bit pixels.
    void InitialiseTransferWidth(const TAcqData& settings);
    bool Uses16BitTransfer() const { return mb16BitTransfer; }
    bool UsesFrameCounterWrap() const override { return mbFrameCounterWrap; }
    bool IsHeadFrameParameterSet() const { return miHeadFrameParameter >= 0; }
    void GetCameraSerialNumber(int32_t& serialNumber) const;
    void SetCameraSerialNumber(int32_t serialNumber) override;
    static constexpr int32_t GetInfiniteFrameCount() { return kInfiniteFrameCount; }
    // The model name of the camera's product id into the model name; then, for a named model,
    // whether the camera runs on the deprecated USB driver (false for the default name).
    bool SetModelNameFromProductID();
    // The model name of product `productId` into the model name.
    void SetModelNameOfProduct(int32_t productId);
    // The length of one entry of the head's register tables for head structure version
    // `structureVersion`: 63 on Vexa Ultra heads and Kolm-L heads from version 42, else 43. A null
    // `length` is left alone.
    void GetRegisterLimit(int32_t structureVersion, int32_t* length) const;
    const char* GetModelName() const { return maModelName.data(); }
    // The model name text of a product id ("Orvel Dravo" for ids without one of their own).
    static const char* ModelNameOfProduct(int32_t productId);

    // --- Texts the API keeps in the head controller (MicroApiTexts.cpp) ---

    static constexpr std::size_t kHeadModelSize = 270;
    static constexpr std::size_t kControllerCardModelLength = 10;
    // Copies `model` into the head model text, cut to 269 characters and terminated; null
    // clears it. Empty until the first call.
    void SetHeadModel(const char* model);
    const char* GetHeadModel() const { return maHeadModel.data(); }
    // Copies at most 10 characters of `model` (null: none) into the controller card model text,
    // always terminated. Empty until the first call.
    void SetControllerCardModel(const char* model);
    const char* GetControllerCardModel() const { return maControllerCardModel.data(); }
    // Replaces the detector INI path every INI read of this camera uses (a second device
    // initialisation may name another file); cut to kIniPathSize - 1 characters, null: empty.
    void SetIniPath(const char* iniPath);
    // Sets or clears the classic PCI controller flag (detector.ini's "Vexa" key overrides the
    // device probe's answer).
    void SetClassicPCIController(bool classic) { mbClassicPCIController = classic; }
    // The timing shift: 1 for a PCI controller that reports hardware version 38 and for USB
    // cameras whose USB library is loaded (set by the camera initialisation), else 0.
    void SetTimingShift(int32_t shift) { miTimingShift = shift; }
    int32_t GetTimingShift() const { return miTimingShift; }
    // The fast readout flag: set by the camera initialisation when the controller gets its fast
    // FPGA image and for USB cameras whose USB library is loaded; the capabilities' maximum
    // readout rate of a type-2 camera follows it.
    void SetFastReadout(bool fast) { miFastReadout = fast ? 1 : 0; }
    // Opens the device's driver handle; 20013 without a device.
    uint32_t OpenDriverHandle();

    // --- Additional-data chain (MicroAdditionalData.cpp) ---

    // (Re)builds the chain that reads and writes the head's additional-data EEPROMs: releases
    // the chain there is, then, when the slot's settings record has a non-zero additional-data
    // word, builds it layer by layer over the head's I2C interface. A layer that refuses to be
    // built (TOrvelException) ends the build silently with the layers before it kept; the
    // camera then has no pattern-file data. Other exceptions pass.
    void InitialiseAdditionalData() override;
    // Deletes the chain, outermost layer first.
    void ReleaseAdditionalDataChain();
    // The layers built so far (null where there is none). GetPatternFileData is the outermost
    // layer, through which files in camera memory are read; it is set only when the whole chain
    // was built.
    const std::vector<TEepromInfo>* GetAdditionalDataItems() const {
        return mp_additionalDataItems.get();
    }
    TAdditionalDataEEPROM* GetAdditionalDataEEPROM() const { return mp_additionalDataEEPROM.get(); }
    TAdditionalData* GetAdditionalData() const { return mp_additionalData.get(); }
    IAdditionalDataPatternFile* GetPatternFileData() const { return mp_patternFileData; }

    // --- Readout program reload (MicroReadoutProgram.cpp) ---

    // Brings the head's readout sequencer up to date with the programs of the slot's pattern
    // generator, sending only what changed since the last load that succeeded: the sequencer
    // memory image on USB heads and on PCI heads of a revision above 100, register by register
    // otherwise. `selective` matters on the register path only: when it is clear, the first four
    // lines of loop program 1 are sent whether they changed or not. Nothing is sent when the
    // reload is switched off ([System] Debug bit 2) or nothing changed. A program that does not
    // fit its area is refused before anything is written, and a load that fails is not
    // remembered, so the next call sends it again.
    void LoadReadoutPatternToHead(bool selective);
    // The image path: the whole image, or (UsesPartialPatternReload) each changed program into
    // its area. 20002; 20013 without a device or programs; kProgramDoesNotFit; else the first
    // failing transfer's result. The main program is remembered when the load succeeded.
    uint32_t LoadPatternMemory();
    // The register path, results as LoadPatternMemory's; a refused first set-up write ends it.
    uint32_t LoadPatternThroughI2C(bool selective);
    // The main program line by line into registers 1 to 6, each line latched by register 38, then
    // four zero lines; at most 512 lines. 20002 when there is nothing to send or all went;
    // remembered only then.
    uint32_t WriteMainProgramThroughI2C();
    // Loop program `loopProgram` (1 to 5) line by line into the window from `firstRegister`,
    // latched by `strobeRegister` (none when 0). 20002 when unchanged or sent; 20066 for another
    // loop number.
    uint32_t WriteLoopProgramThroughI2C(int32_t loopProgram, uint8_t firstRegister,
                                        uint8_t strobeRegister);
    // Whether only the changed programs go into the sequencer memory (change-only mode).
    bool UsesPartialPatternReload() const;
    // The head revision and front-end board id the acquisition set-up reads from the head, and
    // the reload mode (0: a 10 ms pause after a register-path load).
    void SetHeadRevision(uint8_t revision) { miHeadRevision = revision; }
    uint8_t GetHeadRevision() const { return miHeadRevision; }
    void SetFrontEndBoardId(int32_t boardId) { miFrontEndBoardId = boardId; }
    void SetPatternReloadMode(int32_t mode) { miPatternReloadMode = mode; }
    int32_t GetPatternReloadMode() const { return miPatternReloadMode; }
    // The result of a load refused because a program does not fit its area or window.
    static constexpr uint32_t kProgramDoesNotFit = 20066;

    // --- Command mailbox (MicroMailbox.cpp) ---

    // Zeroes `record` and returns it.
    static TMailboxRecord& ClearMailboxRecord(TMailboxRecord& record);
    // One command transaction with the head of a PCI camera, serialised per camera: the command
    // words, the data phase and the reply (which holds whatever was read). 20002 in demo mode and
    // on USB cameras without any transfer; 20013 when the device is not open or the head does not
    // answer in time; 20005 when the reply echoes another command; the head's own code when it
    // refuses the command; a device code on a transport failure.
    uint32_t ExecuteMailboxCommand(const TMailboxRecord& command, TMailboxRecord& reply);
    // The same with a data phase: `data` is sent as the command's units and a checksum (command 1
    // first reverses the byte order of each whole word of `data`; the bytes of a last partial
    // word beyond the count go as 0), or, for command 30, filled with the bytes the head streams
    // back after its reply. 20066, and nothing sent, when `data` is shorter than the command's
    // byte count.
    uint32_t ExecuteMailboxCommand(const TMailboxRecord& command, TMailboxRecord& reply,
                                   std::span<uint8_t> data);
    // Command 9: `words` to the head's readout sequence with the readout-mode byte `parameter`.
    uint32_t WriteMicroDataBlock(std::span<const uint32_t> words, uint32_t parameter);
    // Command 12: head setting `setting` to `value`.
    uint32_t SetHeadSetting(int32_t setting, int32_t value) override;
    // Command 3 (both 0 on USB cameras); kept per camera (MicroHeadIdentity.cpp).
    uint32_t GetHeadFirmwareVersion(uint16_t& version, uint16_t& build) override;
    // Closes the device's driver handle (the process shut-down); 20002.
    virtual uint32_t CloseDevice();
    // The end of a process that did not shut the camera down: stops the device's threads and
    // closes it, leaving the head as it is (no close sequence, no reset). Nothing reaches the
    // camera through this object afterwards.
    void EndDeviceAtProcessEnd();
    // Frees the four work buffers.
    uint32_t ClearMemoryBuffers();

    // --- Head I2C access (MicroI2C.cpp) ---

    // Writes `first` and `second` to `address`: mailbox command 27 on PCI (20066 for an address
    // 0 or above 127), the device's I2C write on USB. Every call writes a log entry.
    uint32_t I2CWrite(uint8_t address, uint8_t first, uint8_t second) override;
    // Writes `count` bytes in one transfer: mailbox command 29 on PCI, the device's block write
    // on USB. 20002 for no bytes; 20067 for a negative count, 20068 for missing bytes.
    uint32_t I2CBlockWrite(uint8_t address, int32_t count, const uint8_t* bytes) override;
    uint32_t I2CBlockWrite(uint8_t device, std::span<const uint8_t> bytes) override;
    // Reads register `reg` of `address` into `value` (0 first): mailbox command 28 on PCI, the
    // device's read on USB (20080 when it fails).
    uint32_t I2CRead(uint8_t address, uint8_t reg, uint8_t& value) override;
    // Reads `count` bytes: mailbox command 30 on PCI (bytes not read are 0), the device's block
    // read on USB (which takes the memory address of a 16-bit-addressed EEPROM from the first two
    // bytes).
    uint32_t I2CBurstRead(uint8_t address, int32_t count, uint8_t* bytes);
    uint32_t I2CBurstRead(uint8_t device, std::span<uint8_t> bytes) override;
    uint32_t I2CReadRegisters(uint8_t device, uint8_t reg, std::span<uint8_t> bytes) override;
    // The head's external bus: the device's operations on USB (reads report 20002 whatever the
    // device did), the head bus's on PCI.
    uint32_t ExternalI2CWrite(uint8_t address, uint8_t first, uint8_t second);
    uint32_t ExternalI2CRead(uint8_t address, uint8_t reg, uint8_t& value);
    uint32_t ExternalI2CBurstWrite(uint8_t address, int32_t count, const uint8_t* bytes);
    uint32_t ExternalI2CBurstRead(uint8_t address, int32_t count, uint8_t* bytes);
    // 1 opens the head's write-protected registers, any other value closes them. 20013 on PCI
    // cameras and when the USB library is not loaded.
    uint32_t SetProtectedAccess(int32_t flag) override;

    // --- Program and FPGA files (MicroProgramFiles.cpp) ---

    // Downloads the head program file `path` (disk or archive, never the camera): its text
    // section with command 1, then its data section with command 6. 20002, 20006 when the file
    // cannot be opened or a section lies beyond its end, else the failing transaction's result.
    uint32_t LoadCodeFile(const char* path);
    // Downloads the FPGA image `path` with command 26 between the device's FPGA brackets, then
    // waits 4000 ms on an EMCCD head outside demo mode. 20002, 20053 when the file cannot be
    // opened, 20052 when the head refuses the image, else the transaction's result.
    uint32_t LoadFlexFile(const char* path);
    // Decodes the program file's headers into the program-file record; 20002.
    uint32_t ParseCodeFileHeaders(std::istream& stream);
    uint32_t DownloadCodeText(std::span<uint8_t> text);
    uint32_t DownloadCodeData(std::span<uint8_t> data);
    // The program file last parsed.
    const TCoffImage& GetCodeFileRecord() const { return mCodeFile; }
    static constexpr uint32_t SwapBytes32(uint32_t value) {
        return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) |
               (value << 24);
    }
    static constexpr uint16_t SwapBytes16(uint16_t value) {
        return static_cast<uint16_t>((value >> 8) | (value << 8));
    }

    // --- USB firmware (MicroFirmware.cpp) ---

    // Downloads the USB controller's firmware when the camera needs it and waits for the camera
    // to come back with its endpoints; true when the camera runs its firmware afterwards.
    bool LoadFirmware() override;
    bool DoesUSBCameraRequireFirmware();
    int32_t USBLoadFile(const char* fileName, const char* alternatePath);
    // "OrvelCam.img" for products the device loads from an image, else "OrvelCam.hex".
    void GetFirmwareFileName(int32_t productId, char* text, std::size_t capacity);
    // The folder of the INI file, ending with a separator; `text` holds kIniPathSize bytes.
    void GetFirmwareDirectory(char* text, std::size_t capacity) const;
    uint32_t GetDeviceDetails(uint16_t& vendorId, uint16_t& productId, uint16_t& release,
                              uint16_t& fourth);
    bool HasUSBPipes();
    void RefreshDevice();
    // Refreshes and asks for the pipes up to 501 times, 50 ms apart.
    bool WaitForUSBPipes();
    static constexpr bool IsFirmwareReleaseRunning(uint16_t release) {
        return release >= 64 && release <= 128;
    }
    uint32_t GetMaxPacketSize();
    uint32_t OrvelVendorRequest(uint8_t request, uint16_t value, uint16_t index, int32_t direction,
                                std::span<uint8_t> buffer) override;
    void LogVendorRequest(const TVendorRequestRecord& record) override;
    bool IsFirmwareLoaded() const { return mbFirmwareLoaded; }
    int16_t GetLoadedFirmwareId() const { return miLoadedFirmwareId; }

    // --- Device access (MicroDeviceAccess.cpp) ---

    // Opens the device (not in demo mode, not when open already), then finishes the open and
    // reads the DMA size. The first failing open step's code.
    uint32_t OpenDevice(bool flag);
    void FinishDeviceOpen();
    // "DMASizeBYTES" of the driver's service key (the OEM key when the maker's is absent), or 0.
    void ReadDMASizeFromRegistry();
    void StartEventThread();
    // Ends the device's threads (Device::StopEventThread); call it holding no API lock.
    void StopEventThread();
    // 20002 in demo mode, else the device's allocation.
    uint32_t AllocateAcquisitionBuffer(uint32_t lineWidth, uint32_t lineCount);
    // 0x03020000 plus the kernel driver's build; kept per camera.
    uint32_t GetDriverVersion(uint32_t& version) override;
    // The driver version GetDriverVersion last stored for `cameraIndex` (0 when none).
    static uint32_t GetStoredDriverVersion(int32_t cameraIndex);
    // The device's acquisition state (0 when the device gave none); 4 (spool error) once a
    // spooled image of the current series was refused.
    int32_t GetAcquisitionState();
    uint32_t QueryDeviceItem(uint32_t item, uint8_t& value);
    double GetDMASize() const { return miDMASize; }
    bool IsDeviceOpen() const { return mbDeviceOpen; }
    const std::array<int32_t, 4>& GetPCIResources() const { return maPCIResources; }

    // --- Device forwarders (MicroDeviceForwarders.cpp) ---

    // The head's hardware version: four 16-bit words and a fifth value.
    struct THardwareVersion {
        std::array<uint16_t, 4> words{};
        uint32_t value = 0;
    };
    // Each passes its call to the device and returns the device's result (20013 without one).
    uint32_t GetCameraEventCount(uint32_t& startOfExposureCount, uint32_t& endOfExposureCount);
    uint32_t GetNumberUSBDevices(uint32_t& count);
    int32_t GetMetaDataInfo(TSystemTime& startTime, float& millisecondsFromStart,
                            uint32_t imageIndex);
    int32_t GetRelativeImageTimes(uint64_t& nanosecondsFromStart, uint32_t imageIndex);
    int32_t GetFrameTimeStamp(uint32_t& frameCount, uint64_t& ticks, uint32_t imageIndex);
    // 0 first, then the device's feature value.
    uint32_t GetDeviceFeatureByte(uint32_t& value);
    uint32_t SetCameraStatusEnable(uint32_t mask);
    // Keeps the flag for the acquisition preparation, then forwards it.
    uint32_t SetMetaData(uint32_t flag);
    // Registers this head controller and the slot's acquisition event with the device, whose
    // threads reach them; null detaches both. The device's result.
    uint32_t AttachToDevice(OrvelUtility::TOrvelEvent* slotEvent);
    // Command 2 on PCI heads: words from the reply's high and low halves of p1 and p2, the fifth
    // value p3. USB cameras: 20002 with everything 0 and nothing sent.
    uint32_t GetHardwareVersion(THardwareVersion& version);
    // Command 21, the sequencer restart (sequencer heads), then command 8 with the current buffer
    // half's address first. Nothing is re-armed when the card names no half 0 or 1.
    void RestartFrameSequencePCI();
    // The sequencer restart, then the FPGA request that rearms the frame sequence.
    void RestartFrameSequenceUSB();

    // --- Acquisition preparation (MicroAcquisitionPreparation.cpp, MicroReadoutConfiguration.cpp,
    //     MicroAcquisitionRecord.cpp) ---

    // Turns `settings` into the next acquisition: geometry (command 19), parameter block (command
    // 7), readout configuration, the acquisition plan, set-up record and memory configuration.
    // The settings are changed only while it runs (operation mode 99) and put back on every
    // exit. 20004 (nothing sent) without pixels per image, 20015 (nothing sent) without a readout
    // region it can read; 20010 for a series the head cannot count; else the first failing head
    // command's result or the readout sequence's (20015 for regions the head cannot read).
    uint32_t PrepareAcquisition(TAcqData& settings, bool settingsChanged);
    // Pixels of one image as the application sees it (all sub-images binned).
    void SetImageSize(int32_t unused, int32_t pixelsPerImage);
    // What a preparation decides about the images and how they are read back: the plan, the
    // image's layout, the caller's reading and the dud columns the copy repairs. A preparation that
    // is refused puts back what it found. The store made for them keeps a copy (GetStoredSeries),
    // which the copy of acquired images reads by.
    struct TImageLayout {
        bool leadingRow = false;
        int32_t imageWidth = 0;
        int32_t readMode = 4;
        int32_t fkHeight = 1;
        int32_t fkSubFrames = 1;
        TTrackArea imageArea;
    };
    struct TPreparedImage {
        TAcquisitionPlan plan;
        TImageLayout layout;
        TSeriesReading reading;
        // The dud columns the copy of the images repairs, and how (mirrored for the amplifier,
        // dummy duds), as this preparation read them.
        std::vector<int32_t> dudColumns;
        TDudColumnState dudColumnState;
    };
    TPreparedImage GetPreparedImage() const;
    void RestorePreparedImage(const TPreparedImage& prepared);
    // How data retrieval will read the next acquisition's images, decided with the plan.
    void PlanSeriesReading(TSeriesReading reading) { mSeriesReading = std::move(reading); }
    // The series the acquisition memory holds: what was prepared when its store was made, kept
    // until a memory set-up succeeds again. `imagesHeld` is false once a set-up gave the store
    // up (its images are gone, while the series is still what a read is checked against).
    struct TStoredSeries {
        TPreparedImage prepared;
        bool imagesHeld = true;
    };
    // Null until a memory set-up succeeded.
    const TStoredSeries* GetStoredSeries() const {
        return mStoredSeries ? &*mStoredSeries : nullptr;
    }
    // Pixels of one image as transferred (with the leading row).
    uint32_t GetTotalImageCount() const { return GetStoredImagePixels(); }
    uint32_t SendImageGeometry(const std::array<uint32_t, 6>& block);
    // Keeps the spool options in the plan; a path longer than 259 characters is cut. 20002.
    uint32_t SetSpoolOptions(bool enabled, int32_t method, const char* path, int32_t active,
                             int32_t option, bool flag);
    // Column corrections of the leading-row geometry by pixel readout time and horizontal bin.
    static void GetPhotonCountingColumnShift(const TAcqData& settings, int32_t& left,
                                             int32_t& right);
    // Checks a read-mode-6 area description against the sensor; 20002 or the first failing code.
    static uint32_t ValidateMultiAreaReadout(const TAcqData& settings, int32_t height,
                                             int32_t number, int32_t firstColumn,
                                             int32_t lastColumn, int32_t hbin, int32_t vbin,
                                             int32_t gap, int32_t offset, int32_t repeatRows,
                                             int32_t repeatCount);
    uint32_t SetDevicePhotonCounting(int32_t on, int32_t lowerThreshold, int32_t upperThreshold);
    // The EM protection's per-frame test: tripped when the count exceeds a tenth of the image.
    bool IsProtectionTripped(uint32_t count);
    void SetEMProtectionEnabled(bool enabled) { mbEMProtection = enabled; }
    bool IsProtectionTrippedFlag() const { return mbProtectionTripped; }
    // The device's pixel width, then register 241 with the bit-depth code (18: 1, 20: 2, else 0).
    uint32_t SetPixelDepth(int32_t bytesPerPixel, int32_t bitsPerPixel);
    // The SDK's version numbers as the set-up record carries them, read once and kept.
    void GetProductVersion(int32_t& major, int32_t& minor, int32_t& revision, int32_t& build);
    // What the last preparation decided.
    int32_t GetImageWidth() const { return mLayout.imageWidth; }
    bool HasLeadingRow() const { return mLayout.leadingRow; }
    bool IsSeriesForAccumulation() const { return mbSeriesForAccumulation; }
    uint32_t GetBufferImages() const { return mBufferImages; }
    // The transfer-pixel word of the acquisition parameters for images of `pixels` pixels: head
    // firmware after build 150 takes a 16-bit transfer's pixels in pairs (an odd last one padded).
    static uint32_t TransferPixelsWord(uint32_t pixels, uint16_t firmwareBuild,
                                       bool sixteenBitTransfer);
    int32_t GetFramesPerTransfer() const { return mFramesPerTransfer; }
    float GetExposureTime() const { return mExposureTime; }
    const TTrackArea& GetImageArea() const { return mLayout.imageArea; }
    std::array<bool, 4> GetOrientation() const {
        return {mbFlipX, mbFlipY, mbRotateClockwise, mbRotateAntiClockwise};
    }

    // --- Acquired data copy (MicroAcquiredDataCopy.cpp) ---

    // Image `image` (from 1) of the stored series into `output` (room for its pixels, as the
    // store's plan gives them): 20002; 20024 (output untouched) for image 0, a number outside the
    // store's range or beyond the fast-kinetics sub-frames, no acquisition memory, or no stored
    // series (none made, or its store given up). A held number without an image gives zeros and
    // 20024. Dud columns are repaired in the stored image first. 16-bit output saturates.
    uint32_t GetAcquiredImage(uint32_t* output, int32_t image);
    uint32_t GetAcquiredImage16(uint16_t* output, int32_t image);

    // --- Acquisition storage, start and abort (MicroAcquisitionStorage.cpp,
    //     MicroAcquisitionStart.cpp) ---

    // The acquisition preparation's decisions for the next acquisition.
    // For tests: a plan (and the frames the USB device expects) as a preparation would leave them.
    void SetAcquisitionPlan(const TAcquisitionPlan& plan, uint32_t framesInAcquisition = 0) {
        mAcquisitionPlan = plan;
        mFramesInAcquisition = framesInAcquisition;
    }
    // The set-up the spooler controls copy for their files' headers.
    void SetAcquisitionSetup(const TAcquisitionSetup& setup) { mAcquisitionSetup = setup; }
    const TAcquisitionPlan& GetAcquisitionPlan() const { return mAcquisitionPlan; }
    // Pixels of one stored image: the image pixels plus the extra row when there is one.
    uint32_t GetStoredImagePixels() const;
    // Builds the store of the planned acquisition and tells the device about it. 20004 (nothing
    // done) without images or pixels, 20072 (nothing done) while an acquisition runs,
    // Device::kEventHandlerBusy (nothing done) while the device's event handler stays busy; else
    // 20002, or the first failing step's code. The acquisition counts as prepared only after
    // 20002.
    uint32_t PrepareAcquisitionMemory();
    // The device's wait for its event handler (Device::WaitForEventHandler): 20002 once the
    // handler is idle, Device::kEventHandlerBusy when it is still busy after the wait's bound;
    // 20002 without a device. A preparation waits before its first write: the handler may still
    // be ending the last series, stopping the card, closing the shutter and reading the series'
    // records and gate settings.
    uint32_t WaitForEventHandler();
    // Replaces the store (and the spooler control) of the previous acquisition: 20002, 20010
    // when no store was made (or, for a store of every image in memory, too little memory for
    // the series: then the previous store and its spooler control stay), 20027 or 20028 when the
    // spooler control made no spooler.
    uint32_t CreateAcquisitionStore(uint32_t pixelsPerImage);
    // False when the planned store holds every image in memory and the memory available cannot.
    bool HasMemoryForPlannedStore(uint32_t pixelsPerImage) const;
    void ResetTransferPath();
    // Work buffers of one stored image for flipped and rotated reads, remade when the image
    // size changed. 20002.
    uint32_t PrepareCorrectionBuffers();
    // The device's result for the planned acquisition's descriptor.
    uint32_t SendAcquisitionDescriptor();
    // True when `availableBytes` shared among `images` leaves more than `imageBytes` for each.
    static bool HasMemoryForImages(uint64_t availableBytes, uint32_t images, uint64_t imageBytes);
    // Points the device's frame counting at the store's circular buffer. 20002.
    uint32_t AttachCircularBuffer();
    int32_t GetCorrectionLength() const { return miCorrectionLength; }
    const uint32_t* GetCorrectionBuffer32() const { return mp_correction32.get(); }
    const uint16_t* GetCorrectionBuffer16() const { return mp_correction16.get(); }

    // Starts the prepared acquisition (preparing it first when it is not); on any failure the
    // acquisition is aborted. The acquisition is no longer prepared afterwards.
    uint32_t StartAcquisition();
    // Stops the head and the device and ends the store's acquisition; the device's result.
    uint32_t AbortAcquisition();
    // The acquisition-start call's flag handed to a USB device at the start.
    void SetStartFlag(bool flag) { mbStartFlag = flag; }
    bool IsAcquiring() const { return mbAcquiring; }
    // The camera's defect-column correction (its upload cache belongs to this camera).
    TDefectCorrection& GetDefectCorrection() { return mDefectCorrection; }

    // --- Temperature paths (MicroTemperaturePaths.cpp, MicroTemperatureRange.cpp) ---

    // Result of a temperature transfer the head has no path for (wrong resolution, kind or
    // direction), or of a temperature-device transfer that was not completed.
    static constexpr uint32_t kNoTemperaturePath = 20081;

    // The I2C lock of camera slot `cameraIndex` (0 to 7). Each temperature register sequence
    // holds it from first to last transfer; it is taken outside the mailbox lock, never inside.
    static OrvelUtility::TOrvelCriticalSection& TemperatureLock(int32_t cameraIndex);
    // The resolution of the head's temperature converter: 12 (USB Quell head whose controller
    // card code starts "AA" in either case), 16 (Vexa Ultra, Kolm-L), 8 (other EMCCD heads), else
    // 0.
    int32_t GetTemperatureADCBits() const;
    // The set-point code of `temperature` (degrees Celsius) for the 12- and 16-bit converters,
    // truncated toward zero and limited to the converter's range; 0 for every other head and for
    // a temperature the coefficients cannot convert.
    int32_t TemperatureToRaw(float temperature) const;
    // Kind 0 reads the measured temperature or writes the cooling target; kinds 1 to 3 (8-bit
    // path only) read the controller's status registers. 20081 for a head without the path, an
    // unknown kind or a write of a read-only kind (no traffic then); else the I2C result. A
    // 12-bit read stores the value even when it failed (then 0); a failed 16-bit read leaves it.
    // 20068 (third parameter invalid) for a null `value`.
    uint32_t TransferTemperature12Bit(int32_t kind, bool write, uint16_t* value);
    uint32_t TransferTemperature16Bit(int32_t kind, bool write, uint16_t* value);
    uint32_t TransferTemperature8Bit(int32_t kind, bool write, uint8_t* value);
    // Fills the settable range, the target (with `resetTarget`) and the set-point scale of
    // `record` from the head's cooling type and the head description's `minimum`, `maximum`
    // and `offset`; switches the cooler of a Vexa Ultra head off. Reads the slot's settings
    // record for the head model text and the new-firmware flag (none: empty text, flag clear).
    void InitialiseTemperatureRange(uint32_t coolingType, int16_t minimum, int16_t maximum,
                                    int8_t offset, bool resetTarget, TTemperatureRecord& record);
    // Heads with an I2C cooler: register 0xB0 (176) of the control device (1 on, 0 off: bit 0
    // runs the cooler) and its result; every other head 20002 without traffic.
    uint32_t SetCoolerOn(bool on);
    // Keeps up to three characters of `code` (to its terminator; null keeps none).
    void SetControllerCardCode(const char* code);
    const char* GetControllerCardCode() const { return maControllerCardCode.data(); }
    // The equation temperature device: configures sensor 24 (byte 0x88), then builds its
    // equations, converters, reader (24, two bytes, top 12 bits), writer (65, register 48, two
    // bytes) and the device over them, all owned here. 20991, and nothing done, when the device
    // exists already; else 20002 (the configuration write's result is not kept: a head that
    // did not take it fails its reads later).
    uint32_t CreateEquationTemperatureDevice();
    // The equation temperature device, or null.
    ITemperatureDevice* GetTemperatureDevice() const { return mp_temperatureDevice.get(); }
    // Keeps the four coefficients and gives them to the equations of the temperature device.
    void SetEquationCoefficients(float readGain, float readOffset, float writeGain,
                                 float writeOffset) override;
    void SetHeadOptionByte(uint8_t decimalPlaces) override {
        miTemperaturePrecision = decimalPlaces;
    }

    // --- Front end and photon-counting registers (MicroFrontEnd.cpp) ---

    // Once per head controller and only after a firmware download: records the Tirel 285 flag,
    // clears the automatic-EM flags of other heads, sets the front-end control register and
    // creates the Tirel 285 front end. Failures are not reported.
    void InitialiseFrontEnd(bool tirel285, uint8_t frontEndFlags);
    // Clears the first two bytes of the head's automatic-EM block when they are set; a block
    // that could not be read is left alone. Waits 100 ms.
    void ClearAutoEMFlag();
    // With bit 3 of `flags` clear: register 0xC9 := flags | 0x08, then 100 ms; else nothing.
    void SetFrontEndControl(uint8_t flags);
    // The Tirel 285 front end over the head bus, unless the head is not one or it exists.
    void CreateTirel285FrontEnd();
    // Ovida heads only: creates and initialises the Ovida front end on first use, then sets its
    // register 1 (`valueA`), registers 4 to 7 (`valueB`) and register 2 (`valueC`). Results are
    // not reported.
    void ApplyOvidaFrontEnd(uint16_t valueA, uint16_t valueB, uint16_t valueC);
    // The mode and thresholds of the settings' photon counting to the control device, then the
    // front-end writes move to devices 0x61 and 0x41. Results are not reported.
    void WritePhotonCountingRegisters(const TAcqData& settings);
    // The analog front end (owned), or null.
    TAFE* GetAnalogFrontEnd() const { return mp_afe.get(); }
    uint8_t GetFrontEndAddress() const { return miFrontEndAddress; }
    uint8_t GetFrontEndAddress2() const { return miFrontEndAddress2; }

    // --- EM gain control (MicroEMGain.cpp) ---

    // The EM gain of `settings` to the head: protection threshold, register-139 value, the
    // model's compensation, then the EM DAC. The DAC write's result (20066 for a DAC width
    // outside 8 to 16 bits).
    uint32_t ApplyEMCCDGain(TAcqData& settings);
    // The settings the current mode allows: 1 (modes 2 and 3: the lowest gain that converts) to
    // the mode's highest. Always 20002.
    uint32_t GetEMGainRange(TAcqData& settings, int32_t& lowest, int32_t& highest);
    // Changes the EM gain mode (0 to 3), converting the stored setting; 20066 and nothing
    // changed for a mode the head cannot take.
    uint32_t SetEMGainMode(TAcqData& settings, int32_t mode);
    // After a cooling-target change: limits the setting to the range and applies it again
    // (EMCCD heads of photon-counting cameras only).
    void ReapplyEMGainLimit(TAcqData& settings);
    // The over-exposure protection threshold that goes with the EM gain; the last write's
    // result.
    uint32_t ApplyEMProtectionThreshold(TAcqData& settings);
    uint32_t WriteEMProtectionThreshold(int32_t threshold);
    // DAC value `dac` by the head's writer (0 switches the EM gain off).
    uint32_t WriteEMGainDAC(TAcqData& settings, int32_t dac);
    uint32_t WriteEMGainUSBPlatform(int32_t dac, TAcqData& settings);
    uint32_t WriteEMGainTirel(int32_t dac, int32_t bits);
    uint32_t WriteEMGainGeneric(int32_t dac, int32_t bits);
    uint32_t WriteEMGainDAC12Bit(int32_t value);
    // 12, or 13 on Vexa Ultra heads; the compensation DAC is the other one.
    void GetEMGainDACAddress(uint8_t& address) const;
    void GetCompensationDACAddress(uint8_t& address) const;
    // The EM DAC value of the settings' EM gain as the DAC write takes it: 0 when the gain is
    // off or another amplifier is selected; -1 for a DAC width outside 8 to 16 bits.
    int32_t ComputeEMGainDACValue(TAcqData& settings);
    bool IsEMGainOn() const { return mbEMGainOn; }
    bool IsEMProtectionActive() const { return mbEMProtectionActive; }

    // --- EM gain compensation writers (MicroEMCompensation.cpp) ---

    uint32_t WriteEMCompensationVexaUltra(TAcqData& settings);
    uint32_t WriteEMCompensationYsoltCCD(TAcqData& settings);
    uint32_t WriteEMCompensationKolm(TAcqData& settings);
    uint32_t WriteEMOffsetCompensation(TAcqData& settings);
    // The straight line through (1, `atOne`) and (`top`, `atTop`) at the EM gain in DAC units;
    // `off` at gain 0. Limited to 0 to 4095.
    void InterpolateEMCompensation(TAcqData& settings, int32_t off, int32_t atTop, int32_t atOne,
                                   int32_t top, int32_t& value);
    // Channel `channel` of the compensation DAC := 0, then `value`; nothing for 0.
    uint32_t WriteCompensationDAC(uint8_t channel, int32_t value);

    // --- Pre-amp gain and gain tables (MicroPreAmpGain.cpp) ---

    // Register 138 (and 140) := the readout gain code of the current readout.
    void WriteReadoutGainCode(std::span<const uint8_t, 16> descriptor, TAcqData& settings);
    void WriteGainTableEntry(TAcqData& settings);
    void WriteExtendedGainTableEntry(TAcqData& settings);
    // Positions in the gain and value tables; -1 when the readout has none.
    int32_t GetGainTableIndex(const TAcqData& settings) const;
    int32_t GetGainValueIndex(const TAcqData& settings) const;
    uint32_t WriteGainValueRegister(uint16_t value);
    // Register 139 := entry of `table` for the current readout, when it differs from the value
    // last written successfully.
    void WriteGainValue(std::span<const uint16_t, 64> table, TAcqData& settings);
    void WriteEMCompensatedGainValue(std::span<const uint16_t, 64> base,
                                     std::span<const uint16_t, 64> atOne,
                                     std::span<const uint16_t, 64> atTop,
                                     std::span<const uint16_t, 64> topPoint,
                                     std::span<const uint16_t, 64> offsets, TAcqData& settings);
    // The register-139 write of the set-up sequence and of the EM gain: EM-compensated when the
    // head data carry the EM tables, else the plain value of the region count's table.
    void WriteReadoutGainValue(TAcqData& settings);
    void WritePreAmpGainBits(TAcqData& settings);
    void GetPreAmpGainBits(TAcqData& settings, uint8_t& first, uint8_t& second, int32_t slot);
    // Brenta, Kolm and USB Quell heads: the video chain's DACs for the current readout.
    void WritePreAmpGainToHead(TAcqData& settings);
    void WriteTempCalValue(int32_t value);
    std::span<const uint8_t, 16> GetHeadDescriptor() const { return mHeadDescriptor; }
    std::span<const uint8_t, 4> GetDescriptorCodesA() const { return mDescriptorCodesA; }
    std::span<const uint8_t, 4> GetDescriptorCodesB() const { return mDescriptorCodesB; }
    std::span<const uint16_t, 4> GetDescriptorWords() const { return mDescriptorWords; }
    std::span<const uint8_t, 16> GetReadoutCodesA() const { return mReadoutCodesA; }
    std::span<const uint8_t, 16> GetReadoutCodesB() const { return mReadoutCodesB; }

    // --- Readout pattern selection (MicroPatternSelection.cpp) ---

    // Whether the head reads crop areas, from its model and the pattern file `patternFile`.
    bool UpdateCropModeSupport(std::string_view patternFile);
    // 20002 when the pattern file has a usable random-track block for the tracks, else 20094.
    uint32_t CheckRandomTrackPattern(TAcqData& settings, std::span<const TTrackRows> tracks);

    // --- Exposure time writes (MicroExposureTimes.cpp) ---

    struct TExposureRequest {
        int32_t scheme = 0;
        std::span<const float> times;   // 1 to 16 exposures, seconds
        std::span<float> achieved;      // as long as `times`
        float timingParameter1 = 0.0f;  // clock period the timing generator counts in
        float timingParameter2 = 0.0f;  // pixel readout period, seconds
        bool frameTransfer = false;
        int32_t srnSupportLevel = 0;
        bool layoutFlag = false;
    };
    // The exposure blocks of the head's timing generator, only those that changed, bracketed by
    // the exposure control register; the achieved times and the range are always reported.
    // 20066 (nothing written) for a count outside 1 to 16, a short output or a time that is not
    // finite; else the first failed write's code, or 20001 for a trigger mode the head cannot
    // take while acquiring.
    uint32_t SetExposureTimes(const TExposureRequest& request, float& shortest, float& longest);
    void SetMinimumExposureTime(float minimum) { mExposureMinimum = minimum; }
    void SetKeepCleanTime(float seconds) { mKeepCleanTime = seconds; }
    void SetTriggerMode(uint8_t mode) { miTriggerMode = mode; }
    void SetAcquiring(bool acquiring) { mbAcquiring = acquiring; }
    // --- Temperature and cooling (MicroCooling.cpp) ---

    // The reading: on mailbox heads 20036 when within -2..3 degrees of the target, else 20037;
    // on the other heads the kept status. No reading (a failed read, or a tripped cooler, which
    // is switched off) gives -999.0 and 20034.
    uint32_t GetTemperature(float& temperature);
    // The cooling target (-999: cooler off), one rate-control step at a time when the rate
    // control is on. 20038 (nothing changed) for a target outside the range; 20081 when the
    // temperature device failed; else the transfer's result.
    uint32_t SetTemperature(int32_t target);
    uint32_t SetTemperatureRange(int32_t maximum, int32_t minimum);
    // Sensor, target, ambient and cooler voltage (each 0 first); the result of the first read.
    uint32_t GetTemperatureStatus(float& sensor, float& target, float& ambient,
                                  float& coolerVoltage);
    // 1 on, 0 off; 20002, 20081 when the temperature device cannot say, or the read's result.
    uint32_t IsCoolerOn(int32_t& on);
    float ConvertRawTemperature(uint32_t raw) const;
    // The value rounded to the head's decimal digits.
    float RoundTemperature(double value) const;
    bool IsTemperatureRegulated() const;
    static uint8_t ThermistorCodeFromTemperature(float temperature);
    static float ThermistorTemperatureFromCode(uint8_t code);
    // Register 176 of the control device on heads that report it (false and 20002 elsewhere).
    uint32_t ReadCoolerTripFlag(bool& tripped);
    uint32_t ReadCoolerOffFlag(bool& off);
    // The status the cooler calls and the monitoring keep (20034 to 20040).
    void SetTemperatureStatus(uint32_t status) {
        miTemperatureStatus = static_cast<int32_t>(status);
    }
    int32_t GetTemperatureStatusCode() const { return miTemperatureStatus; }
    int32_t GetTargetTemperature() const { return miTargetTemperature; }
    int32_t GetMaximumTemperature() const { return miMaxTemperature; }
    int32_t GetMinimumTemperature() const { return miMinTemperature; }
    bool IsTemperatureRateControlOn() const { return mbTemperatureRateControl; }
    float GetTemperatureRateStep() const { return mTemperatureRateStep; }
    int32_t GetTemperatureRateThreshold() const { return mTemperatureRateThreshold; }

    // --- Gating state of intensified heads (MicroGatingState.cpp) ---

    // The gating state (0 to 5) on the PCI path, or on USB intensified heads the register-bank,
    // state-code or Quell path. 20002; 20066 for another state (USB paths write state 4's
    // values); 20130 on a USB head that is not intensified; 20003 without the USB library; else
    // the first failed write (a value is kept as written only after its write succeeded).
    uint32_t ControlAcquisitionStatePCI(int32_t state);
    uint32_t ControlAcquisitionStateUSB(int32_t state);
    uint32_t WriteGateStateRegisters(int32_t state);
    uint32_t WriteGateStateCode(int32_t state);
    uint32_t WriteQuellGateState(int32_t state);
    // Makes the settings' gate mode follow DDG-Lite channel 0's output bit; 20002.
    uint32_t EnableDDGLiteOutput(TAcqData& settings);
    bool HasDDGLite() const;
    // The VEZ Arar (DDG-Lite) register setters (MicroDDGLite.cpp): one block write of the value
    // as given to device 112. 20002; 20991 without the board (nothing sent, whatever the
    // channel); 20066 for a channel other than 0 to 2 (nothing sent); 20089 when the write
    // failed. Register 169:
    uint32_t SetDDGLiteGlobalControlByte(uint8_t value);
    // Registers 170, 175, 180:
    uint32_t SetDDGLiteControlByte(int32_t channel, uint8_t value);
    // Counts, least significant byte first, in registers 171 / 176 / 181 and on:
    uint32_t SetDDGLiteInitialDelayDAC(uint32_t channel, uint32_t value);
    uint32_t SetDDGLitePulseWidthDAC(uint32_t channel, uint32_t value);
    uint32_t SetDDGLiteInterPulseDelayDAC(uint32_t channel, uint32_t value);
    uint32_t SetDDGLitePulsesPerExposure(uint32_t channel, uint32_t value);
    // `value` into four bytes, least significant first; 0.
    static int32_t PackUInt32(uint32_t value, std::span<uint8_t, 4> bytes);
    bool IsUSBLibraryLoaded() const;
    // Head command `command` carrying one I2C write; 20066 for an address 0 or above 127.
    uint32_t SendI2CWriteCommand(uint32_t command, uint8_t address, uint8_t reg, uint8_t value);
    // USB Quell and USB intensified CCD heads on USB.
    bool HasIntensifiedHeadFlag() const;

    // --- Front end and integrate-on-chip timing (MicroFrontEndGate.cpp) ---

    // Board id (238 read as 2) and revision of the control device; a failed read keeps the value.
    void ReadFrontEndBoardId();
    // The settings' gater option; on gater heads other than USB Quell the gater set-up and the
    // mode byte read back (1 when the read failed).
    void SetupFrontEndMode(const TAcqData& settings);
    void WriteFrontEndTriggerCommand(const TAcqData& settings);
    // Fits the settings' integrate-on-chip train to the gater (at most `maximumFrequency`),
    // stores the effective frequency and pulse count and writes them.
    void CheckIOCTimings(double maximumFrequency, TAcqData& settings);
    // The MCP gain DAC: 20066 outside the DAC's range on USB, 20130 on a USB head that is not
    // intensified, 20003 without the USB library.
    uint32_t SetMCPGain(int32_t gain);
    uint32_t SetMCPGainUSB(int32_t gain);
    int32_t GetMCPDACResolution() const;
    // Register 198 (0 or 1) on USB intensified heads of board revision D or later.
    uint32_t FrontEndControl(uint32_t value);
    bool HasBoardSubRevision() const;
    bool HasColourSensor() const;
    // The interface reset of product-1 heads around a pattern reload; always true.
    bool ResetHeadInterface(TAcqData& settings);
    // `time` through the intensifier time calibration, which reads the items its slot tables
    // serve for this camera; false (and `time` unchanged) when they serve none.
    bool ConvertIntensifierGain(double time, double& converted);
    // The items the slot tables serve for this camera, or null when they serve none.
    ICameraItemSource* GetCameraItemSource() const override;
    int32_t GetGaterOption() const { return miGaterOption; }

    // --- Frame grouping (MicroFrameGrouping.cpp) ---

    // The frames per transfer of the planned acquisition (at least 1); writes registers 144 to
    // 147 on heads that group frames and keeps the frames in the acquisition
    // (GetExpectedFrameCount, 0 until aborted), and whether they are more than the head counts
    // (FramesPastTheHeadsCount).
    uint32_t WriteFrameGrouping(const TAcqTimings& timings, const TAcqData& settings);
    bool SupportsFrameGrouping() const;
    bool HasWideFrameGroupingRegisters() const;
    bool CanGroupFrames() const;
    float GetMinTransferPeriod() const { return mTimingStep; }
    void SetFrameGroupingLimit(int32_t limit) { miTimingCountLimit = limit; }
    void SetDMASize(double bytes) { miDMASize = bytes; }

    // --- What the head's set-up and the devices hand over (MicroSetupState.cpp) ---

    // IHeadController
    bool IsDemoMode() const override { return mbDemoMode; }
    const char* GetIniPath() const override { return maIniPath.data(); }
    uint32_t ResetReadoutCapabilityProbe() override;
    IHeadSetup* GetHeadSetup() override { return this; }
    // IHeadSetup
    IPatternGeneratorProgram* GetPatternGenerator() override;
    void SetTemperatureOffset(int8_t offset) override { miTemperatureOffset = offset; }
    void SetHeadDescriptor(const THeadDescriptorTables& descriptor) override;
    void SetGainTables(const THeadGainTables& tables) override;
    void InitialiseTirelHead(bool sensor285, uint8_t frontEndOptions) override;
    int32_t ConvertEMGainToDAC(const TAcqData& acqData, int32_t gain,
                               int32_t& registerValue) override;
    bool DetectFinPatternSupport(std::string_view patternFilePath) override;
    void UpdateVerticalClockVoltageCount(TAcqData& acqData) override;
    bool HasFIHCDNPattern(const TAcqData& acqData) override;
    uint32_t WriteTemperatureSetPoint(float ratePerInterval, int32_t shutdownTemperature,
                                      bool enable) override;
    // IHeadCapabilityQueries
    int32_t ComputeCalibratedEMGain(TAcqData& acqData, int32_t gain, int32_t& value) override;
    uint32_t QueryDeviceFeature(uint32_t& value) override;
    bool GetCropFlag() const override;
    bool HasFastReadout() const override;
    bool IsColourSensor() const override;
    bool IsUSBIntensifiedLaterRevision() const override;
    bool HasFirmwareFeature() const override;
    // The process's GPIB bus that this head controller holds while it lives.
    const TGpibBus* GetGpibBus() const { return mp_gpibBus.get(); }
    // The front-end board id, or the gater mode byte when the gater option is on and the head is
    // not the USB intensified head.
    uint8_t GetFrontEndBoardId() const override;
    bool IsDDGLitePresent() const override;
    // ISpeedRegisterCount
    TSpeedRegisterCount GetRegisterCount(char modelLetter, int32_t version) override;
    // IDeviceHeadController, IUSBDeviceHeadController, IDevicePCIHeadController
    bool HasI2CControlPath() const override { return mbI2CControlPath; }
    // The gater's own delay generator, stepped by the device from image to image.
    uint32_t WriteFrontEndTimings(double firstValue, double delay, double width,
                                  uint8_t timeCalibration) override;
    uint8_t GetFrontEndModeByte() const override { return miFrontEndModeByte; }

    // What the USB device's acquisition path reads of the prepared acquisition. The frame size
    // and frame count are written by the acquisition set-up; 0 until it has run.
    uint32_t GetFramePixelCount() const override { return GetStoredImagePixels(); }
    uint32_t GetExpectedFrameCount() const override { return mFramesInAcquisition; }
    bool HasRecentFrontEndBoard() const override;
    // The capability record's feature bit 28; false without a record.
    bool HasFeatureBit28() const override;
    void ResetFrontEndCounter() override;
    IUSBAcquisitionHeadController* AcquisitionStatusSource() override { return this; }
    // The delay-generator stepping of this camera slot's kinetic series, as the slot tables
    // (IMicroSlotTables) answer it; none without tables.
    bool IsKineticGateStepping() override;
    void ApplyKineticGateStep(int32_t imageNumber) override;
    uint32_t SetFrontEndGateMode(uint8_t iocEnabled, uint8_t triggerMode) override;
    // Raises this camera slot's flag that the head is to be set up again (IMicroSlotTables);
    // safe from any thread.
    void MarkLinkReturned() override;
    // The slot's own head data read again from the camera, under the global SDK lock: 20991 when
    // the slot has none, 20075 when the load failed. The caller owns the slot.
    uint32_t ReloadHeadData();
    void RestorePreAmpGain();
    void RestoreHeadInterface();
    // The head set up again after its USB link came back (MarkLinkReturned), in this order: the
    // head data read again, the pre-amplifier gain and the head interface written from this
    // camera's settings, and the settings marked changed. The caller owns the slot; it all runs
    // under the global SDK lock, which the settings calls change the settings record under.
    // ReloadHeadData's result.
    uint32_t RestoreHeadAfterLinkReturn();
    // Every setting change makes the next acquisition set the head up again: the head is no
    // longer prepared and this camera slot's settings-changed flag is raised (IMicroSlotTables).
    void MarkSettingsChanged();
    uint32_t WriteShutterControl(bool open) override;
    void SetI2CControlPath(bool present) override { mbI2CControlPath = present; }
    void SetHighSpeedOption() override { mbHighSpeedOption = true; }
    void SetKCB33Controller() override { mbKCB33Controller = true; }
    void SetClassicPCIController() override { mbClassicPCIController = true; }
    bool IsMetaDataEnabled() const override { return mbMetaData; }
    void SetMetaDataEnabled(bool enabled) { mbMetaData = enabled; }
    void RestartFrameCounter() override;
    bool CheckFrameThreshold(uint32_t value) override;
    uint32_t ControlAcquisitionState(uint32_t request) override;
    // (MicroI2CComposites.cpp) For heads that report one: 3 while an acquisition runs, 4 when none
    // does; 0 for other heads. 20002, or 20001 on a failed read (nothing written then).
    uint32_t CheckTirelPemrinStatus(int32_t& status) override;
    bool IsAcquisitionPrepared() const { return mbAcquisitionPrepared; }
    // For callers that bring the head set-up up to date without touching acquisition memory.
    void SetAcquisitionPrepared(bool prepared) { mbAcquisitionPrepared = prepared; }
    void SetUSBConnected(bool connected) { mbUSBConnected = connected; }
    bool IsUSBConnected() const { return mbUSBConnected; }

protected:
    // A head controller attached to no camera: no device, no companions and no head traffic.
    // For stand-ins that replace the device calls they are asked for.
    Micro();

private:
    // The sensor mode switch itself and its wait for the head (MicroHeadIdentity.cpp).
    void SwitchSensorReadoutMode(TAcqData& settings, bool newFirmware);
    bool WaitForSensorModeSwitch();

    // The saved area of the port mode in force (MicroPortModeAreas.cpp).
    TReadoutAreaRecord* PortModeAreaInForce() const;

    // The shared steps of the VEZ Arar setters after their parameter record (MicroDDGLite.cpp).
    uint32_t WriteDDGLiteRegister(const TDDGLiteRegister& kind, int64_t channel, uint32_t value);

    // Construction steps.
    void ReadIniFlags();
    void CreateLogs();
    void DetectUSBCamera();
    void WarnAboutOutdatedUSBDriver();
    void CreateDevice();
    void CreateCompanions(TAcqData& settings);

    // Destruction steps, each releasing objects before what they use.
    void ReleaseCompanions();
    // Frees the acquisition memory and its spooler controls (threads included).
    void ReleaseAcquisitionMemory();
    void WriteCloseSequence();
    void LeaveCoolingOnClose();
    uint32_t CloseDeviceLink();
    uint32_t ResetDevice();
    void ReleaseDevice();
    void ReleaseTemperatureDeviceChain();
    void ReleaseBuses();

    // Preparation steps.
    void RestartHeadSequencer();
    template <typename T>
    uint32_t CopyAcquiredImage(T* output, int32_t image);
    // The readout configuration phase; `ended` is set when the preparation must end with its
    // result at once.
    uint32_t WriteReadoutConfiguration(TAcqData& settings, bool& ended);
    uint32_t WriteGateTiming(TAcqData& settings);
    void WriteFPGAReadoutSettings(TAcqData& settings);
    uint32_t WriteRegionReadoutSequence(TAcqData& settings);
    void FillAcquisitionRecord(TAcqData& settings);
    float RecordedPreAmpGain(const TAcqData& settings);

    // Mailbox transaction steps (MicroMailbox.cpp).
    class TMailboxTransaction;
    static OrvelUtility::TOrvelCriticalSection& MailboxLock(int32_t cameraIndex);

    // Command 30 for `count` (above 0) bytes from a valid address.
    uint32_t BurstReadThroughMailbox(uint8_t address, int32_t count, uint8_t* bytes);

    // The product id as GetProductID reads it; ProductId ignores the result code.
    uint32_t ReadProductId(int32_t& productId) const;
    int32_t ProductId() const;

    // Acquisition storage steps (MicroAcquisitionStorage.cpp).
    int32_t CreateFixedStore(uint32_t pixelsPerImage);
    int32_t CreateCircularStore(uint32_t pixelsPerImage);
    int32_t CreateRawSpooledStore(uint32_t pixelsPerImage);
    uint32_t CreateImageFileSpooledStore(uint32_t pixelsPerImage);
    void ReleaseSpoolerControls();
    void FillSpoolTemperatures();
    int32_t ReadMaxFileSizeMB(int32_t defaultSizeMB) const;

    // Acquisition start steps (MicroAcquisitionStart.cpp).
    uint32_t SetInterruptEnable(bool enable);
    uint32_t StartDeviceAcquisition();
    uint32_t ArmDeviceAcquisition();
    void StartUSBSequencer();
    uint32_t RearmAcquisitionBuffer();
    void WaitBeforeUSBStart();

    // The temperature device's write of the cooling target (MicroTemperaturePaths.cpp).
    uint32_t WriteTemperatureDeviceTarget(double temperature);

    // Cooling steps (MicroCooling.cpp).
    uint32_t ReadMailboxTemperature(float& temperature);
    bool ReadSensorTemperature(float& temperature);
    bool ReadRawChannel(int32_t kind, uint32_t& raw);
    bool HasCoolerTripFlag() const;
    bool IsTargetInRange(int32_t target) const;
    uint32_t ApplyTemperatureTarget(int32_t target, bool rateControl);
    uint32_t WriteRegisterSetPoint();
    uint8_t RegisterSetPointByte(double degrees) const;

    // Gating and front-end steps (MicroGatingState.cpp, MicroFrontEndGate.cpp).
    void ForgetGateShadowsUnless(uint8_t address);
    // The board revision text has at `position` a letter from `first` to Z (either case).
    bool BoardRevisionLetterFrom(std::size_t position, char first) const;
    void WriteFrontEndWord(uint8_t selector, int64_t value);

    // The second stage of WriteFrameGrouping (MicroFrameGrouping.cpp).
    uint64_t WriteFrameGroupRegisters(const TAcqData& settings, uint64_t n, bool timed, double t);

    uint32_t RunMailboxTransaction(const TMailboxRecord& command, TMailboxRecord& reply,
                                   std::span<uint8_t> data, bool hasData);

    int32_t miCameraIndex = 0;
    TCameraDevice mCameraDevice;
    std::array<int32_t, 4> maVersionNumbers{};
    bool mbDACConfigured = false;
    uint8_t miLastFrontEndMode = 255;
    std::array<uint8_t, 8> maFrontEndRegisterShadow{128, 128, 128, 128, 128, 128, 128, 128};
    bool mbEMCCDHead = false;
    int32_t miTemperatureStatus = 20034;
    bool mbSetPointFlag = false;
    // No set point sent yet: the highest settable temperature, the cooling's off position.
    int32_t miSetPointTemperature = 20;
    int32_t miCoolerMode = 0;
    bool mbDemoMode = false;
    int32_t miGainConfigState = 0;
    std::array<char, kIniPathSize> maIniPath{};
    bool mbAcquisitionPrepared = false;
    int32_t miReadoutVariant = 0;
    bool mbUSBConnected = false;
    TShutterSettings mShutter;
    bool mbUSB = false;
    bool mb16BitTransfer = false;
    std::array<char, kModelNameSize> maModelName{};
    uint8_t miFrontEndAddress = 43;
    uint8_t miFrontEndAddress2 = 43;
    int32_t miFrontEndBoardId = 0;
    int32_t miFrontEndRevision = 0;
    uint8_t miFrontEndModeByte = 1;
    bool mbPatternNameFlag = false;
    bool mbGainLimitSet = false;
    bool mbGainAboveThreshold = false;
    TPreAmpGainMap* mp_preAmpGainMap = nullptr;  // the API's; released by ShutDown
    // The head's gain tables: plain heads use the first pair, heads with extended gain tables
    // the second.
    std::array<uint16_t, 4> maGainTable{};
    std::array<uint16_t, 16> maExtendedGainTable{};
    std::array<uint16_t, 16> maGainTableX{};
    std::array<uint16_t, 64> maExtendedGainTableX{};
    std::array<int32_t, 4> maLastGainSettings{-1, -1, -1, -1};
    bool mbTirel285 = false;
    bool mbStartFlag = false;
    bool mbFirmwareLoaded = false;
    bool mbFrontEndCreated = false;
    bool mbFrameCounterWrap = false;
    int32_t miMaxTemperature = 20;
    int32_t miMinTemperature = -80;
    int32_t miTargetTemperature = 20;
    uint8_t miTemperaturePrecision = 2;
    float mTemperatureReadGain = 1.0f;
    float mTemperatureReadOffset = 0.0f;
    float mTemperatureWriteGain = 1.0f;
    float mTemperatureWriteOffset = 0.0f;
    std::array<int32_t, 7> maLastWrittenValues{-1, -1, -1, -1, -1, -1, -1};
    int16_t miLastWrittenWord = -1;
    int16_t miLoadedFirmwareId = 999;
    bool mbDeviceOpen = false;
    int32_t miHeadFrameParameter = -1;
    bool mbAcquiring = false;
    std::array<bool, 4> maPreparedFlags{};
    int32_t miPreparedWord = 0;
    std::unique_ptr<Device> mp_device;
    DevicePCI* mp_devicePCI = nullptr;  // the same object when it is a PCI device
    int32_t miMailboxTimeout = 500;
    int32_t miSpoolSetting2 = 0;
    bool mbPreparationFlag = false;
    std::unique_ptr<TAcqMem> mp_acqMem;
    // The spooler control of the current acquisition's 16-bit or 32-bit store, or null.
    std::unique_ptr<TSpoolerControl<uint16_t>> mp_spoolerControl;
    std::unique_ptr<TSpoolerControl<uint32_t>> mp_spoolerControl2;
    TAcquisitionPlan mAcquisitionPlan;
    TAcquisitionSetup mAcquisitionSetup;
    std::unique_ptr<TMicroI2C> mp_i2c;
    std::unique_ptr<TMicroExternalI2C> mp_externalI2C;
    bool mbMetaData = false;
    bool mbDummyDud = false;
    uint8_t miHeadRevision = 0;
    uint8_t miHeadRevisionMinor = 0;
    int32_t miPatternReloadMode = 1;
    std::unique_ptr<char[]> mp_headModelText;
    std::unique_ptr<char[]> mp_headOptionText;
    std::array<int32_t, 4> maPCIResources{65535, 65535, 65535, 65535};
    bool mbHighSpeedOption = false;
    bool mbKCB33Controller = false;
    bool mbClassicPCIController = false;
    int32_t miTimingShift = 0;
    int32_t miFastReadout = 0;
    int32_t miTimingCountLimit = kInfiniteFrameCount;
    float mTimingStep = 0.03f;
    IMicroImageListener* mp_listenerClient = nullptr;
    int8_t miTemperatureOffset = 0;
    int32_t miTimingOption = 1;
    int32_t miListenerOption = 1;
    std::unique_ptr<TI2CLog> mp_i2cLog;
    std::unique_ptr<TVRLog> mp_vrLog;
    std::unique_ptr<TAFE> mp_afe;
    std::unique_ptr<AFEOvida> mp_afeRegisters;
    std::unique_ptr<TReadoutCapabilityProbe> mp_readoutProbe;
    std::array<std::unique_ptr<uint8_t[]>, 4> maWorkBuffers;
    std::unique_ptr<uint32_t[]> mp_correction32;
    std::unique_ptr<uint16_t[]> mp_correction16;
    int32_t miCorrectionLength = 0;
    int32_t miGaterOption = 0;
    float mHeadTimingValue = 0.0f;
    float mExposureMinimum = 0.0f;
    std::unique_ptr<TPreAmpGainTable> mp_preAmpGainTable;
    std::unique_ptr<TSwitchRegisterBlock> mp_switchRegisterBlock;
    std::array<int32_t, 4> maSetupValues{};
    int32_t miOutputRegisterValue = 0;
    // The additional-data chain, each layer over the one before; mp_patternFileData is the
    // outermost layer as its clients see it.
    std::unique_ptr<std::vector<TEepromInfo>> mp_additionalDataItems;
    std::unique_ptr<TAdditionalDataEEPROM> mp_additionalDataEEPROM;
    std::unique_ptr<TAdditionalData> mp_additionalData;
    std::unique_ptr<TAdditionalDataPatternFile> mp_additionalDataPatternFile;
    std::unique_ptr<TAdditionalDataPatternFileDecorator> mp_additionalDataDecorator;
    std::unique_ptr<TAdditionalDataPatternFileCache> mp_additionalDataCache;
    std::unique_ptr<TAdditionalDataPatternFileCompress> mp_additionalDataCompress;
    IAdditionalDataPatternFile* mp_patternFileData = nullptr;
    // The temperature device chain, each object using the ones after it.
    std::unique_ptr<ITemperatureDevice> mp_temperatureDevice;
    std::unique_ptr<IReader> mp_temperatureReader;
    std::unique_ptr<IWriter> mp_temperatureWriter;
    std::unique_ptr<IConverter> mp_temperatureReadConverter;
    std::unique_ptr<IConverter> mp_temperatureWriteConverter;
    std::unique_ptr<TEquationLinear> mp_temperatureReadEquation;
    std::unique_ptr<TEquationLinear> mp_temperatureWriteEquation;
    std::unique_ptr<TSensorCompensation> mp_sensorCompensation;
    TDefectCorrection mDefectCorrection;
    std::array<std::unique_ptr<TReadoutAreaRecord>, kPortModes> mp_portModeAreas;

    std::array<char, kHeadModelSize> maHeadModel{};
    std::array<char, kControllerCardModelLength + 1> maControllerCardModel{};

    // Beyond the documented members: the driver's I2C control path flag, the shared GPIB
    // binding, the DMA size and the program file last parsed.
    bool mbI2CControlPath = false;
    std::shared_ptr<TGpibBus> mp_gpibBus;
    double miDMASize = 0.0;
    TCoffImage mCodeFile;
    // The controller card code of the head description (three characters and a terminator).
    std::array<char, 4> maControllerCardCode{};

    // Head identity and the sensor mode last applied (-1: none yet).
    int32_t mHeadStructureVersion = 0;
    uint8_t miHeadEngineVersion = 0;
    uint8_t miHeadEngineRevision = 0;
    int32_t mAppliedSensorMode = -1;
    int32_t mAppliedModeRequest = -1;
    int32_t mAppliedSpeedIndex = -1;
    int32_t mAppliedHorizontalBin = -1;
    bool mbCropModeSupported = false;
    // What the head was last sent and verified; empty until a first write succeeded.
    std::optional<int32_t> mLastVerifiedWord;
    std::optional<int32_t> mLastAmplifierType;
    uint32_t mADCMuxSelect = 0;
    int32_t mLastADCMuxSelect = -1;
    std::optional<std::pair<int32_t, int32_t>> mLastImageSize;
    // What the acquisition preparation decided (the counts, modes and store kind live in
    // mAcquisitionPlan).
    TImageLayout mLayout;
    TSeriesReading mSeriesReading;
    std::optional<TStoredSeries> mStoredSeries;
    bool mbSeriesForAccumulation = false;
    uint32_t mBufferImages = 0;
    uint32_t mMemorySizeMB = 0;
    std::unique_ptr<TAcqTimings> mTimings;
    std::array<int32_t, 4> mProductVersion{};
    int32_t mFramesPerTransfer = 1;
    uint32_t mFramesInAcquisition = 0;
    // The planned acquisition has more frames than the head's frame registers count (or, on a
    // USB head, is a series of single frames longer than the one frame they count there): the
    // head would send as many as they hold and stop, short of the series
    // (MicroFrameGrouping.cpp).
    bool mbFramesPastTheHeadsCount = false;
    bool mbFlipX = false;
    bool mbFlipY = false;
    bool mbRotateClockwise = false;
    bool mbRotateAntiClockwise = false;
    float mExposureTime = 0.0f;
    int32_t mReadoutRows = 0;  // the sensor rows the readout configuration used
    bool mbEMProtection = false;
    bool mbProtectionTripped = false;
    // Cooling: the rate control.
    bool mbTemperatureRateControl = false;
    float mTemperatureRateStep = 10.0f;
    int32_t mTemperatureRateThreshold = 0;
    // The gating bank the shadows and the state code describe (0: none yet).
    uint8_t mGateShadowAddress = 0;
    // The camera's dud columns (1-based, in the order read) and their state.
    std::vector<int32_t> mDudColumns;
    TDudColumnState mDudColumnState;

    // Acquisition set-up state (MicroSetupSequence.cpp, MicroSetupWriters.cpp).
    void WriteShutterControlByte(TAcqData& settings);
    void DecideReadoutSchemeFlags(TAcqData& settings);
    void BuildPattern(TAcqData& settings);
    void WriteAnalogueSettings(TAcqData& settings, bool jkChannel);
    void WriteUSBPlatformSettings(TAcqData& settings);
    void WriteVSAmplitudeFromBase(TAcqData& settings);
    void WriteVSAmplitudeUSB(TAcqData& settings);
    int32_t ReadVSAmplitudeBase(const TAcqData& settings);
    void WriteAmplifierSpeedSelectUSB(TAcqData& settings);
    void WriteAmplifierSpeedSelectOvida(TAcqData& settings);
    void WriteAmplifierSpeedSelectFromTable(const TAcqData& settings);
    int32_t SpeedPosition(const TAcqData& settings) const;
    IPatternGeneratorTimings* GetPatternTimings();
    float mKeepCleanTime = 0.0f;
    std::array<uint16_t, 2> maSetupFirmwareVersion{};
    int32_t mLastPreAmpIndex = -1;
    int32_t mLastPreAmpSpeedIndex = -1;
    bool mbVoltageWriteEnabled = true;
    int32_t mRegisterBlockChannel = 1;

    // Shutter state (MicroShutter.cpp): the record, read mode and external flag last applied,
    // copied whole under their own lock because device threads read them.
    struct TShutterState {
        TShutterSettings shutter;
        uint8_t readMode = 0;
        bool externalShutter = false;
        int32_t acquisitionMode = 0;
        int32_t preparedReadMode = 0;
        float delay = 0.0f;
        float exposure = 0.0f;
        std::optional<float> startUpTime;
    };
    TShutterState ShutterSnapshot() const;
    std::optional<float> ReadoutStartUpTime();
    mutable std::mutex mShutterMutex;
    uint8_t mShutterReadMode = 0;
    bool mbExternalShutter = false;
    int32_t mPreparedAcquisitionMode = 0;
    int32_t mPreparedReadMode = 0;
    float mShutterDelay = 0.0f;
    float mShutterExposure = 0.0f;
    // The start-up time (s) of the readout program last prepared, when it has one.
    std::optional<float> mStartUpTime;
    // EM gain: the DAC's enable went out (cleared with a zero value), and the last apply wrote a
    // computed protection threshold.
    bool mbEMGainOn = false;
    bool mbEMProtectionActive = false;
    // The head's gain descriptor and tables as the head data hand them over.
    std::array<uint8_t, 16> mHeadDescriptor{};
    std::array<uint8_t, 4> mDescriptorCodesA{};
    std::array<uint8_t, 4> mDescriptorCodesB{};
    std::array<uint16_t, 4> mDescriptorWords{};
    std::array<uint8_t, 16> mReadoutCodesA{};
    std::array<uint8_t, 16> mReadoutCodesB{};
    std::array<uint16_t, 64> mGainValuesA{};
    std::array<uint16_t, 64> mGainValuesB{};
    std::array<uint16_t, 64> mGainValuesC{};
    std::array<uint16_t, 64> mGainValuesD{};
    // What the head holds: unknown until a write succeeded.
    std::optional<uint16_t> mLastGainValue;
    int32_t mLastOvidaChannel = -1;
    int32_t mLastCompensationValueA = -1;
    int32_t mLastCompensationValueB = -1;
    int32_t mLastCompensationValue = -1;
    // Exposure blocks: what the head holds, each with the exposure count of its per-exposure
    // block; the inputs the set-up sequence and the preparation keep here.
    int32_t mDelayCopyCount = 0;
    int32_t mWidthCopyCount = 0;
    int32_t mExposureCachePrescalerBytes = 0;
    uint8_t miTriggerMode = 0;
};
