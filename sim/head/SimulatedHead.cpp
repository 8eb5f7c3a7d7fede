// Assembly of one simulated head and the state its sensor physics reads.
#include "sim/head/SimulatedHead.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>

#include "settings/HeadProducts.h"
#include "sim/head/HeadStructureImageBuilder.h"
#include "sim/head/IntensifierRecordImage.h"
#include "sim/head/ScratchRegisters.h"
#include "sim/head/SequencerFrameReader.h"
#include "sim/head/StoredFiles.h"
#include "sim/i2c/EepromDevice.h"
#include "sim/i2c/SensorCompensationImage.h"
#include "sim/i2c/TemperatureController8Bit.h"
#include "sim/i2c/TemperatureSensorDevice.h"
#include "sim/i2c/TemperatureSetPointDevice.h"

namespace OrvelSim {
namespace {

constexpr uint8_t kVoltageDacAddresses[] = {44, 45, 46, 47};
constexpr uint8_t kVerticalShiftLevelAddress = 44;  // single-channel heads
constexpr uint8_t kVerticalShiftRegister = 3;
constexpr uint8_t kVerticalShiftChannelA = 1;  // device 12
constexpr uint8_t kVerticalShiftChannelB = 2;
constexpr size_t kUsbStructureOffset = 8;

bool IsVexaUltra(int32_t productId) {
    return productId == 17 || productId == 18;
}

// Heads whose cooler the host switches at register 0xB0 (176) of device 112.
bool HasI2CCooler(int32_t productId) {
    constexpr int32_t kProducts[] = {13, 14, 15, 17, 18, 21, 22, 26};
    return std::find(std::begin(kProducts), std::end(kProducts), productId) != std::end(kProducts);
}

bool HeadModelHolds(const CameraDescription& description, const char* text) {
    return description.headModel.find(text) != std::string::npos;
}

// The 8-bit controller's conversion and the counts each family's host writes above the sensor
// code of its target: 4 from a PCI card (more on cold 8285 sensors), 3 over USB and from the
// Tirel 285 front end (head model "285" or "04"). Tirel 285 heads of a "MONO" model do not
// regulate. Other Tirel and Pemrin heads (products 7 and 8) and USB Quell heads (15) write a set
// point on the scale of their reading, and Ysolt heads (13) of structure version 24 on the
// thermistor code of their target.
Register8Scale Register8ScaleOf(const CameraDescription& description) {
    constexpr int32_t kPciCounts = 4;
    constexpr int32_t kUsbCounts = 3;
    constexpr int32_t kUsbQuell = 15;
    constexpr int32_t kYsolt = 13;
    constexpr uint8_t kThermistorStructureVersion = 24;
    Register8Scale scale{description.temperature.codec, Register8Law::Linear, {}};
    const int32_t productId = description.productId;
    if (productId == 7 || productId == 8) {
        const bool frontEnd285 =
            HeadModelHolds(description, "285") || HeadModelHolds(description, "04");
        scale.counts.above = frontEnd285 ? kUsbCounts : 0;
        if (frontEnd285 && HeadModelHolds(description, "MONO")) {
            scale.law = Register8Law::Unregulated;
        }
    } else if (productId == kYsolt && description.structureVersion >= kThermistorStructureVersion) {
        scale.law = Register8Law::Thermistor;
    } else if (productId != kUsbQuell) {
        scale.counts = description.transport == Transport::Usb
                           ? SetPointCounts{kUsbCounts, false}
                           : SetPointCounts{kPciCounts, HeadModelHolds(description, "8285")};
    }
    return scale;
}

// The equation path: sensor 24 sends its 12-bit code in the top bits of two bytes; set point 65.
constexpr uint8_t kEquationSensorAddress = 24;
constexpr uint8_t kEquationSensorCodeShift = 4;
constexpr uint8_t kSetPointAddress16Bit = 0x41;

ThermalParameters ThermalFrom(const CameraDescription& description) {
    return {description.temperature.ambientCelsius, description.temperature.timeConstantSeconds,
            description.temperature.readingNoiseCelsius, description.noiseSeed,
            description.temperature.coolingFloorCelsius};
}

HeadVersions VersionsFrom(const CameraDescription& description) {
    return {description.hardwareVersion, description.firmwareVersion, description.firmwareBuild};
}

}  // namespace

SimulatedHead::SimulatedHead(const CameraDescription& description, ThermalModel::Clock clock)
    : mDescription(description),
      mFaults(description.faults),
      mThermal(ThermalFrom(description), mFaults, std::move(clock)),
      mBus(mFaults),
      mSensor(description.sensor, description.emGain, description.noiseSeed),
      mCommands(mBus, mThermal,
                TemperatureCodec::MailboxScale(description.temperature.scaleMaximum,
                                               description.temperature.scaleMinimum),
                VersionsFrom(description)),
      mMailbox(mCommands, mFaults),
      mWriteProtect(std::make_shared<WriteProtectLatch>()) {
    AttachController();
    AttachDacs();
    AttachVoltageDacs();
    AttachTemperatureDevices();
    AttachEeproms();
    for (const uint8_t address : mDescription.registerDevices) {
        AttachDevice(address, std::make_shared<RegisterMapDevice>());
    }
    AttachIntensifierDevices();
    AttachPortDevices();
    LoadInitialStructure();
    KeepMemories();
}

// The memories a camera keeps when switched off: its structure (or intensifier record) EEPROM,
// the additional-data EEPROMs with their stored files, the sensor compensation EEPROM. The
// factory state they hold now names the description the kept file must come from.
void SimulatedHead::KeepMemories() {
    std::vector<KeptHeadState::NamedMemory> memories;
    memories.emplace_back(mDescription.eepromMedium == EepromMedium::IntensifierPages
                              ? "intensifier record"
                              : "head structure",
                          mStructure);
    for (const auto& [address, memory] : mAdditionalData) {
        memories.emplace_back("additional data " + std::to_string(address), memory);
    }
    if (mSensorCompensation) {
        memories.emplace_back("sensor compensation", mSensorCompensation);
    }
    const std::string identity = std::to_string(static_cast<int>(mDescription.transport)) + "/" +
                                 std::to_string(mDescription.productId) + "/" +
                                 mDescription.headModel;
    mKept = std::make_unique<KeptHeadState>(mDescription.serialNumber, identity,
                                            std::move(memories), KeptStateFile::Folder(),
                                            KeptStateFile::FactoryResetRequested());
}

// The fan thermostats of USB Quell heads (product 15), the TTL line port with the analogue
// output DAC of Ovida (14) and Vexa Ultra (17, 18) heads, and the fan controller of Vexa Ultra,
// Kolm-XL (22) and Kolm-L (26) heads. A description that already puts a device at one of these
// addresses keeps its own.
void SimulatedHead::AttachPortDevices() {
    constexpr uint8_t kHeatSinkThermostat = 0x4B;
    constexpr uint8_t kFrontEndThermostat = 0x4A;
    constexpr uint8_t kOvidaLinePort = 0x38;
    constexpr uint8_t kLinePort = 0x3B;
    constexpr uint8_t kOutputDac = 0x30;
    constexpr uint8_t kFanController = 0x1F;
    const int32_t productId = mDescription.productId;
    std::vector<uint8_t> addresses;
    if (productId == 15) {
        addresses = {kHeatSinkThermostat, kFrontEndThermostat};
    } else if (productId == 14) {
        addresses = {kOvidaLinePort, kOutputDac};
    } else if (IsVexaUltra(productId)) {
        addresses = {kLinePort, kOutputDac, kFanController};
    } else if (productId == 22 || productId == 26) {
        addresses = {kFanController};
    }
    for (const uint8_t address : addresses) {
        if (!mBus.DeviceAt(address)) {
            AttachDevice(address, std::make_shared<RegisterMapDevice>());
        }
    }
}

// USB intensified heads (products 9 and 15) carry their gating and MCP devices wherever the
// host may look for them: the register bank 43 (gating registers 2-7, and the 8-bit MCP DAC at
// register 0), the Quell gating device 65, and the MCP DACs 72 (8-bit, register 64), 96 and 97
// (12-bit). The state-code gating of later revisions lives in register 199 of device 112.
void SimulatedHead::AttachIntensifierDevices() {
    const int32_t productId = mDescription.productId;
    if (productId != 9 && productId != 15) {
        return;
    }
    constexpr uint8_t kGatingBank = 43;
    constexpr uint8_t kQuellGating = 65;
    for (const uint8_t address : {kGatingBank, kQuellGating}) {
        if (!mBus.DeviceAt(address)) {
            AttachDevice(address, std::make_shared<RegisterMapDevice>());
        }
    }
    const struct {
        uint8_t address;
        int32_t bits;
        uint8_t gainRegister;
    } dacs[] = {{72, 8, 64}, {96, 12, 0}, {97, 12, 0}};
    for (const auto& dac : dacs) {
        if (mBus.DeviceAt(dac.address)) {
            continue;
        }
        auto device = std::make_shared<McpGainDac>(dac.bits, dac.gainRegister);
        mMcpDacs[dac.address] = device;
        AttachDevice(dac.address, std::move(device));
    }
}

const McpGainDac* SimulatedHead::McpDac(uint8_t address) const {
    const auto found = mMcpDacs.find(address);
    return found != mMcpDacs.end() ? found->second.get() : nullptr;
}

void SimulatedHead::AttachDevice(uint8_t address, std::shared_ptr<I2CDevice> device) {
    if (mBus.DeviceAt(address)) {
        throw std::invalid_argument("[" + mDescription.section +
                                    "] puts two devices at I2C address " + std::to_string(address));
    }
    mBus.Attach(address, std::move(device));
}

void SimulatedHead::AttachController() {
    mController = std::make_shared<RegisterMapDevice>();
    const uint8_t boardId[] = {mDescription.boardId};
    const uint8_t revision[] = {mDescription.boardRevision};
    mController->SetRegister(0, boardId);
    mController->SetRegister(kRegisterMinorVersion, revision);
    // A mode switch completes at once, unless the fault switch keeps it pending.
    mController->SetReadHook(kRegisterModeSwitch, [this](const RegisterMapDevice::Bytes& stored) {
        RegisterMapDevice::Bytes value = stored.empty() ? RegisterMapDevice::Bytes{0} : stored;
        if (mFaults.sensorModeSwitchPending) {
            value[0] &= 0x7F;
        } else {
            value[0] |= 0x80;
        }
        return value;
    });
    mController->SetWriteHook(kRegisterCooler, [this](std::span<const uint8_t> written) {
        mThermal.SetCoolerOn((written.front() & 0x01) != 0);
    });
    mController->SetReadHook(kRegisterCooler, [this](const RegisterMapDevice::Bytes&) {
        const uint8_t trip = mThermal.IsTripped() ? 0x80 : 0x00;
        const uint8_t on = mThermal.IsCoolerOn() ? 0x01 : 0x00;
        return RegisterMapDevice::Bytes{static_cast<uint8_t>(trip | on)};
    });
    if (mDescription.frontEndModeByte != 0) {
        const uint8_t modeByte = mDescription.frontEndModeByte;
        mController->SetReadHook(kRegisterFrontEndMode,
                                 [modeByte](const RegisterMapDevice::Bytes&) {
                                     return RegisterMapDevice::Bytes{modeByte};
                                 });
    }
    if (!mDescription.scratchRegisters) {
        RemoveScratchRegisters(*mController);
    }
    mAnalogFrontEnds = std::make_unique<AfeSerialPort>(*mController);
    mPhotonCounting = std::make_unique<PhotonCountingRegisters>(*mController);
    constexpr int32_t kUSBIntensifiedCCD = 9;
    if (mDescription.productId == kUSBIntensifiedCCD) {
        mVezArar = std::make_unique<VezArarBoard>(*mController);
    }
    constexpr int32_t kUSBIntensifiedCamera = 15;
    if (mDescription.productId == kUSBIntensifiedCamera) {
        mT564 = std::make_unique<T564DelayGenerator>(*mController);
    }
    AttachDevice(kControllerAddress, mController);
}

// Devices 12 and 13 are always there (vertical-shift and EM DAC, compensation and LED DAC);
// the EM gain DAC is whichever the description names.
void SimulatedHead::AttachDacs() {
    mVerticalShiftDac = std::make_shared<DacDevice>();
    mLedAndCompensationDac = std::make_shared<DacDevice>();
    AttachDevice(kVerticalShiftDacAddress, mVerticalShiftDac);
    AttachDevice(kLedDacAddress, mLedAndCompensationDac);
    const uint8_t emAddress = mDescription.emDac.address;
    if (emAddress == kVerticalShiftDacAddress) {
        mEmDac = mVerticalShiftDac;
    } else if (emAddress == kLedDacAddress) {
        mEmDac = mLedAndCompensationDac;
    } else {
        mEmDac = std::make_shared<DacDevice>();
        AttachDevice(emAddress, mEmDac);
    }
}

// The voltage DACs take [channel, value] writes like register maps; register 0 of 47 (0x2F)
// also sets and releases the EEPROM write protection.
void SimulatedHead::AttachVoltageDacs() {
    for (const uint8_t address : kVoltageDacAddresses) {
        auto device = std::make_shared<RegisterMapDevice>();
        if (address == kWriteProtectAddress) {
            device->SetWriteHook(0, [latch = mWriteProtect](std::span<const uint8_t> written) {
                latch->ApplyRegisterValue(written.front());
            });
        }
        if (address == kVerticalShiftLevelAddress) {
            mDevice44 = device;
        }
        AttachDevice(address, std::move(device));
    }
}

void SimulatedHead::AttachTemperatureDevices() {
    const TemperatureParameters& temperature = mDescription.temperature;
    switch (temperature.path) {
        case TemperaturePath::Mailbox:
            return;
        case TemperaturePath::Register8Bit: {
            const uint8_t base = mDescription.productId >= 13
                                     ? TemperatureController8Bit::kBaseRegister +
                                           TemperatureController8Bit::kHighBankOffset
                                     : TemperatureController8Bit::kBaseRegister;
            AttachDevice(TemperatureController8Bit::kAddress,
                         std::make_shared<TemperatureController8Bit>(
                             mThermal, Register8ScaleOf(mDescription), base));
            return;
        }
        case TemperaturePath::Adc12Bit:
            AttachDevice(0x50,
                         std::make_shared<TemperatureSensorDevice>(mThermal, temperature.codec));
            AttachDevice(0x60, std::make_shared<TemperatureSetPointDevice>(
                                   mThermal, temperature.codec, 0, SetPointCoolerSwitch::None));
            return;
        case TemperaturePath::Adc16Bit:
            AttachDevice(IsVexaUltra(mDescription.productId) ? 0x14 : 0x18,
                         std::make_shared<TemperatureSensorDevice>(mThermal, temperature.codec));
            AttachSetPoint16Bit();
            return;
        case TemperaturePath::Equation:
            AttachDevice(kEquationSensorAddress,
                         std::make_shared<TemperatureSensorDevice>(mThermal, temperature.codec,
                                                                   kEquationSensorCodeShift));
            AttachSetPoint16Bit();
            return;
    }
}

// Vexa Ultra heads switch their cooler with the set point (code 0 = off); the other heads with a
// cooler switch at device 112 do not; heads without one cool whenever they have a set point.
void SimulatedHead::AttachSetPoint16Bit() {
    const TemperatureParameters& temperature = mDescription.temperature;
    const int32_t productId = mDescription.productId;
    SetPointCoolerSwitch coolerSwitch = SetPointCoolerSwitch::None;
    if (IsVexaUltra(productId)) {
        coolerSwitch = SetPointCoolerSwitch::OffAtCodeZero;
    } else if (!HasI2CCooler(productId) && temperature.path == TemperaturePath::Equation) {
        coolerSwitch = SetPointCoolerSwitch::OnWithEveryCode;
    }
    AttachDevice(
        kSetPointAddress16Bit,
        std::make_shared<TemperatureSetPointDevice>(
            mThermal, temperature.setPointCodec.value_or(temperature.codec), 1, coolerSwitch));
}

// PCI structure EEPROMs accept writes while register 251 of the controller holds 1; the USB
// medium and the additional-data EEPROMs while the write protection is released.
void SimulatedHead::AttachEeproms() {
    const auto controller = mController;
    const auto writeEnabled = [controller] {
        return controller->RegisterByte(kRegisterEepromWriteEnable) == 1;
    };
    const auto unprotected = [latch = mWriteProtect] { return !latch->IsSet(); };

    switch (mDescription.eepromMedium) {
        case EepromMedium::Device80Pages:
            mStructure = std::make_shared<EepromMemory>(kPagedMediumPages * kPageBytes, mFaults);
            mStructure->SetWriteGate(writeEnabled);
            for (size_t page = 0; page < kPagedMediumPages; ++page) {
                AttachDevice(
                    static_cast<uint8_t>(80 + page),
                    std::make_shared<EepromDevice>(mStructure, page * kPageBytes, kPageBytes, 1));
            }
            break;
        case EepromMedium::Device81Wide:
            mStructure = std::make_shared<EepromMemory>(mDescription.eepromSize, mFaults);
            mStructure->SetWriteGate(writeEnabled);
            AttachDevice(81, std::make_shared<EepromDevice>(mStructure, 0, mStructure->Size(), 2));
            break;
        case EepromMedium::IntensifierPages:
            AttachIntensifierRecordEeprom();
            break;
        case EepromMedium::Usb81:
        case EepromMedium::Usb82:
            mStructure = std::make_shared<EepromMemory>(mDescription.eepromSize, mFaults);
            mStructure->SetWriteGate(unprotected);
            AttachDevice(mDescription.eepromMedium == EepromMedium::Usb81 ? 81 : 82,
                         std::make_shared<EepromDevice>(mStructure, 0, mStructure->Size(), 1));
            break;
    }
    for (const uint8_t address : mDescription.additionalDataEeproms) {
        auto memory = std::make_shared<EepromMemory>(kAdditionalDataBytes, mFaults);
        memory->SetWriteGate(unprotected);
        AttachDevice(address, std::make_shared<EepromDevice>(memory, 0, memory->Size(), 2));
        mAdditionalData[address] = std::move(memory);
    }
    if (!mDescription.storedFiles.empty()) {
        WriteStoredFiles(*mAdditionalData.at(mDescription.additionalDataEeproms.front()),
                         mDescription.storedFiles);
    }
    if (!mDescription.sensorCompensation.temperatures.empty()) {
        mSensorCompensation =
            SensorCompensationImage::MakeMemory(mDescription.sensorCompensation, mFaults);
        AttachDevice(
            kSensorCompensationAddress,
            std::make_shared<EepromDevice>(mSensorCompensation, 0, mSensorCompensation->Size(), 2));
    }
}

// The record's pages stand where other PCI heads keep their structure; the control device takes
// the host's two set-up writes before each reading.
void SimulatedHead::AttachIntensifierRecordEeprom() {
    constexpr size_t kPageBytes = IntensifierRecordImage::kPageBytes;
    mStructure =
        std::make_shared<EepromMemory>(IntensifierRecordImage::kPages * kPageBytes, mFaults);
    for (size_t page = 0; page < IntensifierRecordImage::kPages; ++page) {
        AttachDevice(static_cast<uint8_t>(IntensifierRecordImage::kBaseDevice + page),
                     std::make_shared<EepromDevice>(mStructure, page * kPageBytes, kPageBytes, 1));
    }
    AttachDevice(IntensifierRecordImage::kControlDevice, std::make_shared<RegisterMapDevice>());
}

size_t SimulatedHead::StructureOffset() const {
    const bool usb = mDescription.eepromMedium == EepromMedium::Usb81 ||
                     mDescription.eepromMedium == EepromMedium::Usb82;
    return usb ? kUsbStructureOffset : 0;
}

void SimulatedHead::LoadStructureImage(std::span<const uint8_t> image) {
    mStructure->Load(image, StructureOffset());
}

// An image file of the description wins; otherwise the structure is built from the description
// with the SDK's own page encoders.
void SimulatedHead::LoadInitialStructure() {
    if (!mDescription.eepromImage.empty()) {
        LoadStructureImage(mDescription.eepromImage);
        return;
    }
    if (mDescription.eepromMedium == EepromMedium::IntensifierPages) {
        // Without the description's record the EEPROM stays blank: the head has none.
        if (!mDescription.intensifierRecord.empty()) {
            IntensifierRecordImage image(*mStructure);
            image.Blank();
            for (const HeadStructureEntry& entry : mDescription.intensifierRecord) {
                image.Apply(entry);
            }
        }
        return;
    }
    BuiltHeadStructure built = HeadStructureImageBuilder::BuildFrom(mDescription);
    mSensitivities = std::move(built.sensitivities);
    mPatternClockMicroseconds = built.patternClockMicroseconds;
    LoadStructureImage(built.image);
}

std::shared_ptr<EepromMemory> SimulatedHead::AdditionalDataEeprom(uint8_t address) const {
    const auto found = mAdditionalData.find(address);
    return found == mAdditionalData.end() ? nullptr : found->second;
}

// The EM DAC value the host wrote, on the 0..4095 scale of the gain law. 8-bit hosts write
// their code into the top 8 bits of the DAC; it is scaled up to the full range.
uint32_t SimulatedHead::EmRegisterValue() const {
    const EmDacParameters& dac = mDescription.emDac;
    if (dac.enableChannel) {
        const DacDevice::Channel enable = mEmDac->ChannelState(*dac.enableChannel);
        if (!enable.written || enable.value == 0) {
            return 0;
        }
    }
    const DacDevice::Channel value = mEmDac->ChannelState(dac.valueChannel);
    if (!value.written) {
        return 0;
    }
    const uint32_t maximum = (1u << dac.gainDacBits) - 1;
    const uint32_t code =
        std::min<uint32_t>(dac.gainDacBits == 8 ? value.value >> 4 : value.value, maximum);
    const uint32_t setting = dac.inverted ? maximum - code : code;
    return static_cast<uint32_t>(
        std::lround(static_cast<double>(setting) * EmGainLaw::kMaximumRegisterValue / maximum));
}

// Device 12: channel 2 minus channel 1. Device 44: the 8-bit level of register 3, scaled to
// the 12-bit range and counted negative (a higher level lowers the charge, as on channel 1).
int32_t SimulatedHead::VerticalShiftDifference() const {
    if (mDescription.verticalShiftSource == VerticalShiftSource::Device44Register3) {
        const int32_t level = mDevice44->RegisterByte(kVerticalShiftRegister);
        return -static_cast<int32_t>(std::lround(level * 4095.0 / 255.0));
    }
    return static_cast<int32_t>(mVerticalShiftDac->Value(kVerticalShiftChannelB)) -
           static_cast<int32_t>(mVerticalShiftDac->Value(kVerticalShiftChannelA));
}

// Command 22 says what the head does with its shutter: its low three bits are 0 only when the
// shutter stays closed (7 keeps it open, 1 or 5 opens it for each exposure). Heads that take no
// command 22 (USB) drive the line from register 54 of the controller: its low three bits give the
// line's level while exposing (2 and 0 high, 1 and 4 low), which opens the shutter when it is the
// level the camera's shutter opens on. A head never told anything has no shutter in the way.
bool SimulatedHead::ShutterOpenDuringExposure() const {
    if (const std::optional<ShutterSettings> shutter = mCommands.LastShutterSettings()) {
        return (shutter->control & 7u) != 0;
    }
    const RegisterMapDevice::Bytes control = mController->Register(kRegisterShutter);
    if (control.empty()) {
        return true;
    }
    const uint8_t line = control.front() & 7u;
    const bool high = line == 2 || line == 0;
    return high == mDescription.shutterOpensOnHighLine;
}

SensorConditions SimulatedHead::CurrentConditions() const {
    SensorConditions conditions;
    conditions.celsius = mThermal.Temperature();
    conditions.emRegisterValue = EmRegisterValue();
    if (mDescription.hasLeds) {
        conditions.ledBrightness = mController->RegisterByte(kRegisterLedBrightness);
        conditions.ledDac = mLedAndCompensationDac->Value(kLedDacChannel);
    }
    conditions.verticalShiftDifference = VerticalShiftDifference();
    conditions.shutterOpen = ShutterOpenDuringExposure();
    conditions.electronsPerCount = ChainElectronsPerCount();
    conditions.baselineShiftCounts = CompensationShift();
    return conditions;
}

std::optional<int32_t> SimulatedHead::PreAmpGainIndex() const {
    if (HeadProducts::HasPerSpeedPreAmpGains(mDescription.productId)) {
        return std::nullopt;
    }
    const RegisterMapDevice::Bytes first = mController->Register(kRegisterPreAmpGainFirst);
    const RegisterMapDevice::Bytes second = mController->Register(kRegisterPreAmpGainSecond);
    if (first.empty() || second.empty()) {
        return std::nullopt;
    }
    if (first.front() == 2) {
        return second.front() == 2 ? 2 : 1;
    }
    return 0;
}

double SimulatedHead::ChainElectronsPerCount() const {
    const std::optional<int32_t> gain = PreAmpGainIndex();
    if (!mSensitivities || !gain) {
        return 0.0;
    }
    const int32_t amplifier = ConventionalOutputSelected() ? 1 : 0;
    return mSensitivities->GetSensitivity(0, *gain, amplifier);
}

double SimulatedHead::CompensationShift() const {
    const CompensationDacParameters& dac = mDescription.compensationDac;
    if (dac.countsPerStep == 0.0) {
        return 0.0;
    }
    constexpr uint8_t kRaise = 1;
    constexpr uint8_t kLower = 2;
    const DacDevice::Channel raise = mLedAndCompensationDac->ChannelState(kRaise);
    const DacDevice::Channel lower = mLedAndCompensationDac->ChannelState(kLower);
    if (!raise.written && !lower.written) {
        return 0.0;
    }
    const double code = static_cast<double>(raise.value) - static_cast<double>(lower.value);
    return dac.countsPerStep * (code - dac.zero);
}

// The amplifier restore DAC shifts the EM output's level from its zero point for the readout's
// speed and the EM register value; until the host writes it the level is the sensor's own.
double SimulatedHead::AmpRestoreOffset(uint32_t emRegisterValue,
                                       double serialClockMegahertz) const {
    const AmpRestoreParameters& ampRestore = mDescription.ampRestore;
    if (!ampRestore.channel) {
        return 0.0;
    }
    const DacDevice::Channel dac = mVerticalShiftDac->ChannelState(*ampRestore.channel);
    if (!dac.written) {
        return 0.0;
    }
    return ampRestore.countsPerStep *
           (dac.value - ampRestore.ZeroPoint(emRegisterValue, serialClockMegahertz));
}

SensorConditions SimulatedHead::ExposureConditions(const ExposureRequest& request) const {
    SensorConditions conditions = CurrentConditions();
    conditions.emOutputOffsetCounts =
        AmpRestoreOffset(conditions.emRegisterValue, request.serialClockMegahertz);
    return conditions;
}

bool SimulatedHead::ConventionalOutputSelected() const {
    return mController->RegisterByte(kRegisterAmplifierKind) == 1;
}

// The conventional output sits at the other end of the serial register from the EM output: a
// readout through it counts the columns from the sensor's last one, so the columns it reads lie
// mirrored about the sensor's middle, and their charge does not pass the EM register. The
// simulated heads keep their EM output at the first column.
ExposureRequest SimulatedHead::ThroughConventionalOutput(ExposureRequest request) const {
    const int32_t width = mDescription.sensor.width;
    const FrameGeometry counted = request.area;
    request.area.left = width - counted.right + 1;
    request.area.right = width - counted.left + 1;
    request.emOutput = false;
    return request;
}

// Each row leaves through the conventional output last column first.
void SimulatedHead::ReverseRows(const FrameGeometry& area, std::vector<uint32_t>& pixels) {
    const auto width = static_cast<size_t>(std::max(area.BinnedWidth(), 1));
    for (size_t row = 0; row + width <= pixels.size(); row += width) {
        std::reverse(pixels.begin() + static_cast<std::ptrdiff_t>(row),
                     pixels.begin() + static_cast<std::ptrdiff_t>(row + width));
    }
}

std::vector<uint32_t> SimulatedHead::Expose(const ExposureRequest& request) {
    if (!ConventionalOutputSelected()) {
        return mSensor.Expose(request, ExposureConditions(request));
    }
    const ExposureRequest read = ThroughConventionalOutput(request);
    std::vector<uint32_t> pixels = mSensor.Expose(read, ExposureConditions(read));
    ReverseRows(read.area, pixels);
    return pixels;
}

SensorModel::SummedExposure SimulatedHead::ExposeSum(const ExposureRequest& request) {
    if (!ConventionalOutputSelected()) {
        return mSensor.ExposeSum(request, ExposureConditions(request));
    }
    const ExposureRequest read = ThroughConventionalOutput(request);
    SensorModel::SummedExposure exposure = mSensor.ExposeSum(read, ExposureConditions(read));
    ReverseRows(read.area, exposure.pixels);
    return exposure;
}

void SimulatedHead::StampFrameCounter(std::vector<uint32_t>& frame, uint64_t counter) const {
    if (!mStampFrameCounter.load()) {
        return;
    }
    const uint32_t halves[] = {static_cast<uint32_t>(counter & 0xFFFF),
                               static_cast<uint32_t>((counter >> 16) & 0xFFFF)};
    for (size_t k = 0; k < frame.size() && k < std::size(halves); ++k) {
        frame[k] = halves[k];
    }
}

void SimulatedHead::SetFrameSpike(std::set<uint64_t> frames, size_t pixel, uint32_t counts) {
    std::lock_guard lock(mSpikeMutex);
    mSpikeFrames = std::move(frames);
    mSpikePixel = pixel;
    mSpikeCounts = counts;
}

void SimulatedHead::AddFrameSpike(std::vector<uint32_t>& frame, uint64_t counter) const {
    std::lock_guard lock(mSpikeMutex);
    if (mSpikePixel < frame.size() && mSpikeFrames.contains(counter)) {
        frame[mSpikePixel] += mSpikeCounts;
    }
}

bool SimulatedHead::MarksFrames() const {
    if (mStampFrameCounter.load()) {
        return true;
    }
    std::lock_guard lock(mSpikeMutex);
    return !mSpikeFrames.empty();
}

}  // namespace OrvelSim
