// The description part of a head record: every value a head's EEPROM structure or head INI file
// can carry, with the defaults a head gets for every group its source does not carry. Fields are
// named after the head INI keys that fill them.
#pragma once

#include <cstdint>
#include <memory>

#include "head/FixedStringArray.h"
#include "settings/CCDVoltageAdjust.h"
#include "settings/TemperatureRateControl.h"
#include "settings/USBQuellDDGSettings.h"

// Texts are NUL-terminated and always keep room for their terminator, also those the structure
// stores at full width without one (szCameraFriendlyName, the STA texts, CameraHeadConfiguration).
struct THeadDescription {
    static constexpr int kPreAmpGains = 3;
    static constexpr int kChannels = 4;
    static constexpr int kSpeeds = 8;

    THeadDescription();

    // The description owns its voltage-adjust strategy; it is never copied.
    THeadDescription(const THeadDescription&) = delete;
    THeadDescription& operator=(const THeadDescription&) = delete;

    TUSBQuellDDGSettings USBQuellDDGSettings;

    // --- Identity and head flags ---
    char Manufacturer[11] = {};
    char InstrumentVersionInfo[9] = {};
    char Operator[5] = {};
    char DateManufacture[11] = {};
    char LastModified[11] = {};
    char HeadModelPrefix[6] = {};
    char HeadModelNumber[6] = {};
    char HeadModelSuffix[6] = {};
    char Grade[4] = {};
    char SpecialFeatures[11] = {};
    char CCDSerialNumber[16] = {};
    char Headboard[6] = {};
    char SystemConfig[3] = {};
    int32_t DDGAddress = 0;
    char RMA[11] = {};
    int32_t EPROMVersion = 0;  // head structure version
    int32_t Cooling = 2;       // 0 single, 1 three, 2 vacuum, 3 unknown, 4 four, 5 unlimited
    uint8_t EngineVersion = 0;
    uint8_t EngineRevision = 0;
    int32_t HeadType = 8;
    int32_t InternalShutter = 0;
    int32_t InternalFan = 1;
    int32_t Fortify = 0;

    // --- Sensor geometry, vertical speeds and EM gain fit ---
    float Pixel[2] = {16.0f, 16.0f};  // micrometres: width, height
    float SpeedPar[16][5];            // -1.0 each: no fit
    int8_t EMFitTemp = -50;
    uint8_t BrixelWrites[2] = {};
    int32_t Format[2] = {512, 512};  // columns, rows
    int32_t NoDarkColumnsLeft = 12;
    int32_t NoDarkColumnsRight = 12;
    int32_t NoDarkRowsTop = 8;
    int32_t NoDarkRowsBottom = 8;
    int32_t NoOverScanLeft = 16;
    int32_t NoOverScanRight = 16;
    int32_t FTStorageRows = 528;
    int32_t EMCCDRegisterSize = 552;
    int32_t BaselineCorrection = 128;
    float DataVSSpeed2 = 1.0f;
    float NormalVSSpeed = 3.4f;
    float DataVSSpeed = 13.0f;
    int32_t EdgeChange = 130;
    float CrystalSpeed = 25.0f;  // pattern clock period, nanoseconds
    int8_t TemperatureOffset[2] = {};
    uint8_t NoSensorOutputs = 2;

    // --- AD channels and horizontal speeds ---
    float MaxLSSpeed = 11.0f;  // MHz
    float MaxHRSpeed = 3.4f;
    float MaxHSSpeed = 11.0f;
    char ADChannelType[4][2] = {"", "A", "", ""};
    uint8_t ADPipeLine[4] = {0, 3, 0, 0};
    int32_t ADFilter[4] = {};
    uint8_t AvailableSpeed[16] = {1, 1, 1, 1, 1, 1, 1, 1};

    // --- Channel calibration tables [pre-amp gain][AD channel][speed] ---
    int32_t ChNormal[kPreAmpGains][kChannels][kSpeeds];
    int32_t ChMin[kPreAmpGains][kChannels][kSpeeds];
    int32_t ChMax[kPreAmpGains][kChannels][kSpeeds];
    int32_t ChRange[kPreAmpGains][kChannels][kSpeeds];
    int16_t ChHROffset[kPreAmpGains][kChannels][kSpeeds];
    int16_t ChHRRange[kPreAmpGains][kChannels][kSpeeds];
    int32_t ChNormalADC2[kPreAmpGains][kChannels][kSpeeds];
    int32_t ChMinADC2[kPreAmpGains][kChannels][kSpeeds];
    int32_t ChMaxADC2[kPreAmpGains][kChannels][kSpeeds];
    int32_t ChRangeADC2[kPreAmpGains][kChannels][kSpeeds];
    int16_t ChHROffsetADC2[kPreAmpGains][kChannels][kSpeeds];
    // [first index][AD channel][third index]
    int16_t ChVGA[2][kChannels][4];
    int16_t ChPxGA[2][kChannels][4];
    int16_t ChClamp[2][kChannels][4];

    // --- Pots voltages ---
    uint8_t PotsVoltagesEnabled = 0;  // the whole stored byte; the flag is bit 0
    uint8_t HighSensitivity[16][3] = {};
    uint8_t HighCapacity[16][3] = {};

    // --- Electronics and model numbers ---
    int32_t Baseline = 1000;
    int32_t BaselineClampLevel = 1000;
    int32_t MinSoftwareVersion = 0x024A0000;
    uint8_t AssemblyRevision = 1;
    uint8_t MapRevision = 1;
    uint16_t amp_rst_v = 0;
    uint16_t cds_bias_v = 0;
    uint16_t r2hv_dr_v = 0;
    uint16_t TempCal = 0;
    float BaselineTempCalibration = 0.0f;
    float SpeedPAGState[4][3][2] = {};
    uint16_t MaxGain = 255;
    uint8_t GainDAC = 8;
    uint8_t ext_cds_cap = 0;
    uint8_t byModelTypeMajor = 0;
    uint8_t byModelTypeMinor = 0;
    uint8_t byModelTypeRevision = 0;
    char szCameraFriendlyName[31] = {};
    int32_t nSerialNumber = 0;
    int32_t nSpareWord = 0;  // filled by no source; only item access reads and writes it
    float ChHRSensitivity[4] = {2.0f, 2.0f, 2.0f, 2.0f};
    float ChLSSensitivity[4] = {15.0f, 15.0f, 15.0f, 15.0f};
    float PreAmpMult[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    // --- Readout pattern names ---
    char PatternPrefix[4][7] = {"PAT", "PAT", "PAT", "PAT"};
    char HellMaster[29] = "master.txt";  // master pattern file name
    bool HellLoopMode = false;
    uint8_t OffsetRangeAdjust = 0;
    uint8_t CompensationRiseDelay = 200;
    uint8_t CompensationRiseWidth = 220;
    uint8_t CompensationFallDelay = 200;
    uint8_t CompensationFallWidth = 220;

    // --- Sensor voltages and reference offsets ---
    uint8_t CCDManufacturer = 0;
    uint8_t BrentaHCGLow = 0;
    uint8_t BrentaHCGHigh = 0;
    uint8_t BrentaRegisterBits = 0;
    uint8_t BrentaReferenceOffset[4] = {};
    uint8_t BrentaVoltages[80] = {};
    uint8_t BrentaCDSSamples[4] = {};
    int16_t BrentaCDSSamples16[4] = {};
    std::unique_ptr<TCCDVoltageAdjust> VoltageAdjust;  // null for heads without one

    // --- Extended CDS and digital pre-amp tables ---
    uint8_t XCDSControl[16] = {};
    uint16_t XCDSSamples[16] = {};
    uint16_t XDigitalPAGDivider[64] = {};
    uint16_t XDigitalPAGOffset[64] = {};
    uint16_t XDigitalBinPAGOffset[64] = {};
    uint16_t XDigitalPAGDynamicOffsetMin[64] = {};
    uint16_t XDigitalPAGDynamicOffsetMax[64] = {};
    uint16_t XDigitalPAGDynamicOffsetRange[64] = {};
    uint16_t DynamicCDSOffsetEnabled = 0;
    uint16_t Standard[64] = {};  // high-capacity PAG offsets
    uint16_t Bin[64] = {};
    uint8_t LowFreqNoiseSuppression = 0xFF;  // eight enable bits

    // --- CDS, digital pre-amp and temperature range ---
    uint16_t CDSSamples[4] = {};
    uint16_t DigitalPAGDivider[16] = {};
    uint8_t DigitalPAGOffset[16] = {};
    uint8_t DigitalBinPAGOffset[16] = {};
    int16_t MinTemp = -60;
    int16_t MaxTemp = -20;
    char STALot[17] = {};
    char STAWafer[17] = {};
    char STAPosition[17] = {};

    // --- Intensifier ---
    char IntensifierTypeNo[9] = {};
    char IntensifierSerialNo[8] = {};
    char ANVISPowerSupply[9] = {};
    uint8_t LowByteTempOffset = 0;
    uint8_t HighByteTempOffset = 32;
    uint8_t MinMCPDAC = 0;
    uint8_t MaxMCPDAC = 255;
    int32_t MinMCPPot = 0;
    int32_t MaxMCPPot = 1;
    int32_t Gain[10] = {};
    float PhotoElectrons[10] = {};
    uint16_t TempTripHigh = 0x1400;
    uint16_t TempTripHyst = 0x0300;
    uint16_t TempTripLow = 0xF340;
    TTemperatureRateControl TemperatureRateControl;
    TFixedStringArray GateTable;

    // --- Front end, colour chip and automatic EM gain ---
    int32_t DeltaX = 0;
    int32_t DeltaY = 0;
    uint8_t Options = 6;
    uint16_t AutoEMGainLevel = 0;
    uint16_t AutoEMGainWindow = 1000;
    uint8_t AutoEMGainControl = 128;

    // --- Camera configuration ---
    char InterfaceType = 0;
    char CameraHeadConfiguration[5] = {};
    uint8_t TemperatureNumDecimalPoints = 2;
    float TempDACGetM = 0.0f;
    float TempDACGetC = 0.0f;
    float TempDACSetM = 0.0f;
    float TempDACSetC = 0.0f;
    uint16_t ColumnCorrection[16];  // 0xFFFF each
    uint16_t ColumnCorrectionEnabled = 0;
    uint8_t AnaloguePreAmpSetting[48] = {};
    uint16_t TopoutValueEM = 0xFFFF;
    uint16_t TopoutValueConventional = 0xFFFF;
    uint16_t AdditionalDataEnabled = 0;
    uint16_t TemperatureCircuitVersion = 0;
    float MetadataTickInterval = 25.0f;
    uint8_t FanSpeedLow = 140;
    uint8_t FanSpeedHigh = 68;
    uint8_t PortsAvailablePerSensorHalf = 2;
    uint8_t PortsDirection = 2;
    uint8_t SensorHighCapacityConfig = 3;

    // --- Timing chip, R2HV and clock configurations [amplifier][speed][pre-amp gain]... ---
    uint16_t TimingChipEnabled = 0;
    uint32_t TimingChipRegister[2][8][3][9] = {};
    uint8_t TimingChipShortenConfig[2][8][3][5] = {};
    uint16_t R2HVEnabled = 0;
    uint8_t R2HVConfig[2][8][3][4] = {};
    uint16_t PreHClockEnabled = 0;
    uint16_t PreHClockConfig[2][8][12] = {};
    uint16_t ClockConfigsEnabled = 0;
    uint8_t VClockConfig[18] = {};
    uint8_t HClockConfig[10] = {};
};
