// What a simulation description file says: the attached cameras with their identity, sensor,
// EEPROM, EM gain law, light sources, temperature path, noise seed and fault switches. Read by
// SimulationDescriptionReader; turned into hardware by SimulatedHead.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/config/FaultSwitches.h"
#include "sim/head/TemperatureCodec.h"
#include "sim/sensor/EmGainLaw.h"
#include "sim/sensor/SensorModel.h"

namespace OrvelSim {

enum class Transport : uint8_t { Pci, Usb };

// Where the head structure EEPROM sits: PCI devices 80..87 one 256-byte page each; PCI device 81
// with a two-byte address; USB device 81 or 82 (reached by the device's requests, one address
// byte on the bus). An intensified PCI head instead keeps its intensifier head record on devices
// 80..86, one page each, beside the record's control device 87, and carries no head structure.
enum class EepromMedium : uint8_t { Device80Pages, Device81Wide, Usb81, Usb82, IntensifierPages };

// How the host reads the sensor temperature and sets the target: head commands 17 / 16; the
// 8-bit controller at 0x4C; the 12-bit converters 0x50 / 0x60; the 16-bit converters
// 0x14 or 0x18 / 0x41; the temperature device of heads with temperature circuit version 1
// (sensor 24 with a 12-bit code in its top bits, set point 65).
enum class TemperaturePath : uint8_t { Mailbox, Register8Bit, Adc12Bit, Adc16Bit, Equation };

// Which DAC difference drives the clock-induced charge: device 12 channels 2 - 1, or the level
// in register 3 of device 44 (single-channel heads).
enum class VerticalShiftSource : uint8_t { Device12Channels, Device44Register3 };

struct EmDacParameters {
    uint32_t gainDacBits = 12;  // 8 or 12: width of the host's EM gain codes
    uint8_t address = 12;       // 13 on heads that swap the EM and compensation DACs
    uint8_t valueChannel = 4;
    std::optional<uint8_t> enableChannel = 12;  // none: the register is always enabled
    bool inverted = true;                       // the host writes 2^bits - 1 - value
};

// The amplifier restore DAC of heads that have one (a channel of device 12): it shifts the level of
// every pixel read through the EM output by `countsPerStep` for each DAC step above a zero point
// that moves with the EM register value and the serial clock rate of the readout.
struct AmpRestoreParameters {
    std::optional<uint8_t> channel;  // none: the head has no amplifier restore DAC
    double countsPerStep = 8.0;
    double zeroDac = 2000.0;        // zero point at EM register 0 and a 0 MHz serial clock
    double zeroPerRegister = 0.0;   // DAC steps per EM register step
    double zeroPerMegahertz = 0.0;  // DAC steps per MHz of the serial clock

    // The DAC value at which the level is not shifted.
    double ZeroPoint(uint32_t emRegisterValue, double serialClockMegahertz) const {
        return zeroDac + zeroPerRegister * emRegisterValue +
               zeroPerMegahertz * serialClockMegahertz;
    }
};

// The offset compensation DAC of PCI EM heads without LEDs (channels 1 and 2 of device 13): the
// host aims it at its target baseline; every pixel's level moves by `countsPerStep` for each step
// of channel 1 minus channel 2 above `zero`. Until the host writes it the level is the sensor's
// own.
struct CompensationDacParameters {
    double countsPerStep = 0.0;  // 0: the head has no such DAC
    double zero = 0.0;
};

struct TemperatureParameters {
    TemperaturePath path = TemperaturePath::Mailbox;
    double scaleMaximum = 20.0;    // mailbox scale: code 0
    double scaleMinimum = -120.0;  // mailbox scale: code 255
    TemperatureCodec codec;        // the register paths' conversion
    // The set point's own conversion (16-bit and equation paths); none: `codec`.
    std::optional<TemperatureCodec> setPointCodec;
    double ambientCelsius = 20.0;
    double timeConstantSeconds = 60.0;
    double readingNoiseCelsius = 0.03;
    double coolingFloorCelsius = -273.0;
};

// One key of the camera's head structure section: a field of the head record in readable form,
// turned into EEPROM bytes by the SDK's page encoders (sim/head/HeadStructureImageBuilder.h).
struct HeadStructureEntry {
    std::string key;
    std::string value;

    bool operator==(const HeadStructureEntry&) const = default;
};

// The sensor compensation EEPROM of Kolm-XL heads (device 84), built from its temperature points
// and block count (sim/i2c/SensorCompensationImage.h); absent without temperature points.
struct SensorCompensationParameters {
    std::vector<int8_t> temperatures;
    uint8_t blockCount = 1;
};

// A file the head keeps in its additional-data EEPROM under `name` (its file name and extension).
struct StoredFile {
    std::string name;
    std::vector<uint8_t> content;

    bool operator==(const StoredFile&) const = default;
};

// The bus events a USB camera meets at times of the camera's clock, in ms from the moment its
// machine plugs its USB cameras in (-1: never), whether or not a series runs. Each happens once.
struct UsbEventSettings {
    bool pluggedInAtStart = true;  // false: the cable is out until something plugs it in
    int32_t plugInAfterMs = -1;    // the cable goes in at the camera's place (nothing if it is in)
    // The cable comes out; it goes back in usbReplugAfterMs (the fault switch) later, having lost
    // power meanwhile with usbReplugPowerLost, at the replug place when one is given.
    int32_t unplugAfterMs = -1;
    int32_t powerLostAfterMs = -1;  // the camera loses power; plugged in, it re-enumerates
    int32_t linkBlipAfterMs = -1;   // the link drops and comes back at once
    // Where the cable goes back in after the timed unplug; unset: where it came out.
    bool replugElsewhere = false;
    int32_t replugBus = 1;
    std::vector<uint8_t> replugHubPorts;
    int32_t replugPort = 0;  // 0: the next free port there
};

struct CameraDescription {
    std::string section;  // the description section that declared it
    Transport transport = Transport::Pci;
    int32_t cardIndex = 0;  // PCI
    int32_t usbPort = 0;    // USB: the camera's port (0: the next free one)
    int32_t usbBus = 1;     // USB: its bus
    // USB: the ports of the hubs between the bus's root hub and the camera (none: the camera is on
    // the root hub); the camera's port path is these followed by usbPort.
    std::vector<uint8_t> usbHubPorts;
    int32_t productId = -1;
    std::string headModel;
    std::string deviceText;
    uint32_t serialNumber = 0;
    std::string headIniFile;
    std::string masterFile;
    std::string patternFile;

    EepromMedium eepromMedium = EepromMedium::Device80Pages;
    uint32_t eepromSize = 65536;  // wide and USB media; the page medium has 8 x 256 bytes
    uint8_t structureVersion = 0;
    std::vector<uint8_t> eepromImage;           // empty: the structure built from `structure`
    std::vector<HeadStructureEntry> structure;  // in file order
    // The intensifier head record's fields ([<section>.Intensifier], in file order) on the
    // intensifier medium; none: a blank EEPROM, so the head has no record.
    std::vector<HeadStructureEntry> intensifierRecord;
    std::vector<uint8_t> additionalDataEeproms;
    std::vector<StoredFile> storedFiles;   // in the first additional-data EEPROM, in order
    std::vector<uint8_t> registerDevices;  // further plain register-map devices

    std::array<uint16_t, 4> hardwareVersion{1, 38, 0, 178};
    uint16_t firmwareVersion = 3;
    uint16_t firmwareBuild = 163;
    uint8_t boardId = 20;
    uint8_t boardRevision = 25;
    // A front-end gater's mode byte, answered at register 1 of device 112 whatever was written
    // there (the gater reports its own mode after set-up); 0: register 1 keeps what is written.
    uint8_t frontEndModeByte = 0;
    bool scratchRegisters = true;  // registers 0xF6 and 0xF7 of device 112 keep what is written
    SensorCompensationParameters sensorCompensation;

    // The PCI card as its driver reports it (unset: the driver stand-in's defaults): card type
    // (0 classic, 1 high speed, 2 "KCB-33"), the driver's build number, and the card
    // configuration byte, item 69 (64 a card with an EMCCD head, 66 one on a 66 MHz bus).
    std::optional<uint32_t> cardType;
    std::optional<uint16_t> driverBuild;
    std::optional<uint8_t> cardConfiguration;
    // The USB camera: whether its firmware runs from power-up (else it waits for a download, as
    // real cameras do), whether it shows its own ids before that (an FX2 with a boot EEPROM;
    // else the controller's), and the packet size of its pipes once it runs (64 on a full-speed
    // link).
    bool usbFirmwareLoaded = false;
    bool usbIdsBeforeFirmware = false;
    uint16_t usbMaxPacketSize = 512;
    UsbEventSettings usbEvents;

    SensorParameters sensor;
    EmGainParameters emGain;
    EmDacParameters emDac;
    AmpRestoreParameters ampRestore;
    CompensationDacParameters compensationDac;
    bool hasLeds = false;
    // The level of the head's shutter line that opens the camera's shutter (the USB heads' control
    // register gives only the line's level).
    bool shutterOpensOnHighLine = true;
    // The intensifier's combined read (request 0xBD): temperature byte, MCP DAC high and low
    // byte. Unset: the thermal model's temperature and a DAC of 0.
    std::optional<std::array<uint8_t, 3>> combinedRead;
    VerticalShiftSource verticalShiftSource = VerticalShiftSource::Device12Channels;
    TemperatureParameters temperature;
    uint64_t noiseSeed = 1;
    FaultSettings faults;
};

struct SimulationDescription {
    double timeScale = 0.0;  // 0: leave the SDK clock's scale alone
    std::vector<CameraDescription> cameras;
};

}  // namespace OrvelSim
