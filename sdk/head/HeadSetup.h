// What the settings derivation hands to the camera's head controller beyond its bus, and asks of
// it: the head tables and values the controller keeps for acquisitions and temperature control,
// its one-time head set-ups, its EM gain conversion and pattern checks, and its slot's readout
// pattern generator. Micro implements it; IHeadController::GetHeadSetup gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

class IPatternGeneratorProgram;
class TAcqData;

// The head descriptor of Micro::SetHeadDescriptor: at most four reference offsets, one per
// horizontal speed of the unique list.
struct THeadDescriptorTables {
    static constexpr std::size_t kMaxReferenceOffsets = 4;

    std::span<const uint8_t, 16> control;
    std::span<const uint8_t> referenceOffsets;  // at most kMaxReferenceOffsets
    std::span<const uint8_t, 4> cdsSamples;
    std::span<const int16_t, 4> cdsSamples16;
};

// The gain tables of Micro::SetGainTables. Heads with extended tables hand 16 CDS samples and 64
// dividers; the others 4 CDS samples and 16 dividers.
struct THeadGainTables {
    std::span<const uint8_t, 16> control;
    std::span<const uint16_t> cdsSamples;
    std::span<const uint16_t> dividers;
    std::span<const uint8_t, 16> offsets;
    std::span<const uint8_t, 16> binOffsets;
    std::span<const uint16_t, 64> extendedOffsets;
    std::span<const uint16_t, 64> extendedBinOffsets;
    std::span<const uint16_t, 64> highCapacityOffsets;
    std::span<const uint16_t, 64> highCapacityBinOffsets;
};

class IHeadSetup {
public:
    virtual ~IHeadSetup() = default;

    // The camera slot (0 to 7) of the controller.
    virtual int32_t GetCameraIndex() const = 0;
    // The readout pattern generator of the controller's slot, or null when the slot has none.
    virtual IPatternGeneratorProgram* GetPatternGenerator() = 0;

    // Stored as the camera serial number that GetCameraSerialNumber returns.
    virtual void SetCameraSerialNumber(int32_t serialNumber) = 0;
    // The signed offset the raw temperature conversion adds.
    virtual void SetTemperatureOffset(int8_t offset) = 0;
    virtual void SetHeadDescriptor(const THeadDescriptorTables& descriptor) = 0;
    virtual void SetGainTables(const THeadGainTables& tables) = 0;
    // Rebuilds the controller's EEPROM additional-data chain (it reads mAdditionalDataEnabled of
    // the current camera's settings record).
    virtual void InitialiseAdditionalData() = 0;
    // The two linear temperature-DAC equations: read (getM, getC) and set (setM, setC).
    virtual void SetEquationCoefficients(float getM, float getC, float setM, float setC) = 0;
    // The number of decimal places of the temperature.
    virtual void SetHeadOptionByte(uint8_t decimalPlaces) = 0;
    // The Tirel and Pemrin heads' one-time set-up; acts once per controller, failures unreported.
    virtual void InitialiseTirelHead(bool sensor285, uint8_t frontEndOptions) = 0;

    // The EM gain register value for the calibrated `gain` from the record's fit of the selected
    // horizontal speed: 1 when the value is positive, 0 when not, -1 speed index out of range,
    // -2 gain not positive, -3 a fit coefficient not positive.
    virtual int32_t ConvertEMGainToDAC(const TAcqData& acqData, int32_t gain,
                                       int32_t& registerValue) = 0;
    // Sets and returns the controller's flag for the "...FIN" pattern blocks, from the product,
    // the front-end board and the pattern file `patternFilePath` (never changed: letter case is
    // compared on a copy).
    virtual bool DetectFinPatternSupport(std::string_view patternFilePath) = 0;
    // Derives miNumberVSAmplitudes from a head value (products 5 and 12 only).
    virtual void UpdateVerticalClockVoltageCount(TAcqData& acqData) = 0;
    // True when the record is of a photon-counting camera, its EM register is one sensor row and
    // its master pattern file holds block "FIHCDN".
    virtual bool HasFIHCDNPattern(const TAcqData& acqData) = 0;
    // The head firmware's version and build; both 0 when the head does not report them.
    virtual uint32_t GetHeadFirmwareVersion(uint16_t& version, uint16_t& build) = 0;
    // Keeps and sends the temperature rate control: rate per check interval, shutdown
    // temperature and enable.
    virtual uint32_t WriteTemperatureSetPoint(float ratePerInterval, int32_t shutdownTemperature,
                                              bool enable) = 0;
};
