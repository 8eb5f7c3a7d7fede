// Test-only reader of one SIF image as the image model writes it: the acquisition header record
// with its nested records, the calibration record and the image-structure record with its pixels,
// read by position into plain structs. It shares no code with the writers, so a test that
// round-trips through it checks the layout, not the writer against itself.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace SifReader {

struct Shutter {
    uint32_t tag = 0;
    std::array<uint8_t, 4> modes{};  // type, mode, custom background mode, fourth mode byte
    double closingTime = 0;
    double openingTime = 0;
};

struct CalvorSpectrograph {
    uint32_t tag = 0;
    int32_t present = 0, integer1 = 0;
    double float1 = 0;
    int32_t integer2 = 0, integer3 = 0;
    double float2 = 0;
    std::string text1, text2, model;
    std::array<int32_t, 4> pairFlags{};
    std::array<double, 4> pairValues{};
    std::array<int32_t, 12> integers4To15{};
};

struct Spectrograph {
    uint32_t tag = 0;
    int32_t present = 0;
    std::array<double, 4> floats{};
    std::string name;
};

struct DelayGenerator {
    uint32_t tag = 0;
    int32_t valid = 0, gateMode = 0;
    uint32_t mcpGain = 0;
    int32_t insertionDelay = 0, gatingOption = 0;
    uint64_t gateDelay = 0, gateWidth = 0;
    int32_t iocEnabled = 0;
    uint64_t iocPeriod = 0;
    uint32_t iocPulses = 0;
    int32_t delayStepMode = 0;
    std::array<double, 2> delayStep{};
    int32_t widthStepMode = 0;
    std::array<double, 2> widthStep{};
    std::array<int32_t, 3> outputEnabled{}, outputPolarity{};
    std::array<uint64_t, 3> outputDelay{}, outputWidth{};
    double settingsFloat = 0;
    int32_t triggerMode = 0, settingsFlag = 0;
};

struct Crop {
    uint32_t tag = 0;
    std::array<int32_t, 9> values{};  // enabled, sensor w/h, crop w/h, two binnings, start x/y
};

struct Header {
    uint32_t tag = 0;
    std::array<uint32_t, 3> words{};
    int32_t timeStamp = 0;
    double temperature = 0;
    std::array<uint8_t, 3> bytes1To3{};
    uint8_t acquisitionMode = 0, triggerMode = 0;
    double float1 = 0, exposureTime = 0, delay = 0, accumulateCycleTime = 0;
    int32_t accumulations = 0;
    uint8_t byte4 = 0;
    double kineticCycleTime = 0, pixelReadoutTime = 0;
    int32_t integer1 = 0, fastKineticsHeight = 0, gain = 0;
    double gateDelay = 0, gateWidth = 0, gateStep = 0;
    int32_t integer2 = 0, integer3 = 0;
    uint8_t readMode = 0, byte5 = 0;
    int32_t centreRow = 0, trackOffset = 0, typeOfSystem = 0;
    std::array<int32_t, 4> flipsAndRotations{};
    int32_t gatingOption = 0, insertionDelay = 0, iocEnabled = 0;
    double iocFrequency = 0;
    int32_t verticalClockAmplitude = 0;
    double verticalShiftSpeed = 0;
    int32_t outputAmplifier = 0;
    double preAmpGain = 0;
    int32_t serialNumber = 0, iocPulses = 0, kineticSeriesFlag = 0;
    double unstabilisedTemperature = 0;
    int32_t baselineClamp = 0, prescans = 0, emTrueMultGain = 0, baselineOffset = 0;
    uint32_t spoolerWord = 0;
    int32_t gateMode = 0;
    std::array<uint32_t, 4> softwareVersion{};
    int32_t readMode6Parameter1 = 0, readMode6Parameter2 = 0, integer4 = 0;
    uint32_t countConvert = 0;
    int32_t countConvertMode = 0;
    double sensitivity = 0, detectionWavelength = 0;
    uint32_t noiseFilterMode = 0;
    double noiseFilterThreshold = 0;
    int32_t photonCounting = 0, photonCountingThresholdCount = 0;
    std::array<double, 4> photonCountingThresholds{};
    int32_t averagingFilterMode = 0, averagingFactor = 0, averagingFrameCount = 0;
    std::string headModel;
    int32_t imageWidth = 0, imageHeight = 0;
    std::string title;
    uint32_t userTextTag = 0;
    std::string userText;  // all 2048 bytes
    Shutter shutter;
    CalvorSpectrograph calvor;
    Spectrograph spectrograph;
    DelayGenerator delayGenerator;
    int32_t preCropValue = 0;
    Crop crop;
};

struct Calibration {
    uint32_t tag = 0;
    std::array<uint8_t, 6> codes{};
    std::array<double, 4> x{}, data{}, thirdAxis{};
    double spare = 0, pixelWidth = 0, pixelHeight = 0;
    int32_t spareFlag = 0;
    std::string xText, dataText, thirdAxisText;
};

struct SubImage {
    uint32_t tag = 0;
    std::array<int32_t, 6> area{};  // left, top, right, bottom, vertical bin, horizontal bin
    uint32_t offset = 0;
};

struct Structure {
    uint32_t tag = 0;
    std::array<int32_t, 4> imageArea{};
    uint32_t frameCount = 0, subImageCount = 0, totalPixels = 0, pixelsPerFrame = 0;
    std::vector<SubImage> subImages;
    std::size_t paddingBytes = 0;
    std::vector<uint32_t> frameTimes;
    int32_t metadataPresent = 0;
    std::vector<uint64_t> timeStamps;
    std::vector<std::vector<float>> frames;  // empty when the record carries no pixels
};

struct Image {
    Header header;
    Calibration calibration;
    Structure structure;
    std::size_t headerEnd = 0;  // offset of the first pixel byte (or of what follows)
    std::size_t end = 0;        // offset just past the image
};

struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads one image starting at `offset` of `bytes`; with `withPixels` the pixel block follows the
// per-frame values. Throws FormatError naming the offset where the bytes differ from the layout.
Image ReadImage(std::string_view bytes, std::size_t offset = 0, bool withPixels = true);

}  // namespace SifReader
