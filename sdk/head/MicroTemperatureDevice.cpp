// The head controller's equation temperature device: the chain of equations, converters, I2C
// reader and writer behind it, built once and owned here, and the coefficients it converts with.
#include <memory>

#include "head/Converter.h"
#include "head/Equation.h"
#include "head/I2CEquationReader.h"
#include "head/I2CEquationWriter.h"
#include "head/Micro.h"
#include "head/TemperatureIndependentReaderWriter.h"

namespace {

constexpr uint32_t kDeviceExists = 20991;
// Sensor 24 is configured once and then sends its 12-bit code in the top bits of two bytes.
constexpr uint8_t kSensorDevice = 24;
constexpr uint8_t kSensorConfiguration = 0x88;
constexpr uint8_t kSensorCodeShift = 4;
constexpr uint16_t kSensorReadDelayMs = 0;
// The set point goes to 65 after its register byte, as a 16-bit value.
constexpr uint8_t kSetPointDevice = 65;
constexpr uint8_t kSetPointRegister = 48;
constexpr uint8_t kSetPointBits = 16;
constexpr uint8_t kDataBytes = 2;
constexpr int32_t kTransferDone = 0;

}  // namespace

// The objects are made before any is kept, so a failure leaves no half-built chain.
uint32_t Micro::CreateEquationTemperatureDevice() {
    if (mp_temperatureDevice) {
        return kDeviceExists;
    }
    const uint8_t configuration[] = {kSensorConfiguration};
    I2CBlockWrite(kSensorDevice, configuration);

    auto readEquation = std::make_unique<TEquationLinear>();
    auto writeEquation = std::make_unique<TEquationLinear>();
    readEquation->SetCoefficients(mTemperatureReadGain, mTemperatureReadOffset);
    writeEquation->SetCoefficients(mTemperatureWriteGain, mTemperatureWriteOffset);
    auto readConverter = std::make_unique<TConverterShiftRight>(kSensorCodeShift);
    auto writeConverter = std::make_unique<TConverterRangeCheck>(kSetPointBits);
    auto reader = std::make_unique<TI2CEquationReader>(GetI2CInterface(), readEquation.get(),
                                                       readConverter.get(), kSensorDevice,
                                                       kSensorReadDelayMs, kDataBytes);
    auto writer = std::make_unique<TI2CEquationWriter>(GetI2CInterface(), writeEquation.get(),
                                                       writeConverter.get(), kSetPointDevice, true,
                                                       kSetPointRegister, kDataBytes);
    auto device = std::make_unique<TTemperatureIndependentReaderWriter>(reader.get(), writer.get());

    mp_temperatureReadEquation = std::move(readEquation);
    mp_temperatureWriteEquation = std::move(writeEquation);
    mp_temperatureReadConverter = std::move(readConverter);
    mp_temperatureWriteConverter = std::move(writeConverter);
    mp_temperatureReader = std::move(reader);
    mp_temperatureWriter = std::move(writer);
    mp_temperatureDevice = std::move(device);
    return kSuccess;
}

void Micro::SetEquationCoefficients(float readGain, float readOffset, float writeGain,
                                    float writeOffset) {
    mTemperatureReadGain = readGain;
    mTemperatureReadOffset = readOffset;
    mTemperatureWriteGain = writeGain;
    mTemperatureWriteOffset = writeOffset;
    if (mp_temperatureReadEquation) {
        mp_temperatureReadEquation->SetCoefficients(readGain, readOffset);
    }
    if (mp_temperatureWriteEquation) {
        mp_temperatureWriteEquation->SetCoefficients(writeGain, writeOffset);
    }
}

uint32_t Micro::WriteTemperatureDeviceTarget(double temperature) {
    if (!mp_temperatureDevice) {
        return kNoTemperaturePath;
    }
    return mp_temperatureDevice->SetTemperature(temperature) == kTransferDone ? kSuccess
                                                                              : kNoTemperaturePath;
}
