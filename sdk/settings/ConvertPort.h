// Port converters rewrite the settings' readout geometry to that of one port of a multi-port
// sensor while they live and restore it when destroyed, so the pattern generator builds a
// port's program from ordinary geometry. No pixel data passes through them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "settings/PortMode.h"
#include "settings/SensorPort.h"
#include "settings/TrackArea.h"

// What a converter works on, filled by the settings record just before it creates one.
struct TConvertPortData {
    int32_t numberOfSubImages = 0;
    TSubImageArea* subImages = nullptr;  // the settings' own areas, edited in place
    TPortMode portMode;
    TSensorPort sensorPort;
};

// Every converter does its work in its constructor (validate, save, apply when the port mode is
// its own) and undoes it in its destructor. The record, the areas and the detector-size fields
// given to a converter must outlive it, and the areas must not be replaced while it lives.
class IConvertPort {
public:
    virtual ~IConvertPort() = default;
    IConvertPort(const IConvertPort&) = delete;
    IConvertPort& operator=(const IConvertPort&) = delete;

protected:
    explicit IConvertPort(const TConvertPortData& portData) : data(portData) {}

    const TConvertPortData& data;
};

// Common part of the all-ports and dual-port converters: both need exactly one area, save it
// with the detector size, and restore the area and the width.
class TConvertOneAreaPort : public IConvertPort {
public:
    ~TConvertOneAreaPort() override;

protected:
    // Throws TOrvelException code 100, naming `converterName`, when the areas are missing, there
    // is not exactly one, or a detector-size pointer is null; nothing is changed then.
    TConvertOneAreaPort(const TConvertPortData& portData, int32_t* detectorWidth,
                        int32_t* detectorHeight, const char* converterName);

    TSubImageArea& FirstArea() { return *firstArea; }

    int32_t* const width;
    int32_t* const height;
    int32_t savedWidth = 0;
    int32_t savedHeight = 0;

private:
    void validateData(const char* converterName) const;

    TSubImageArea* firstArea = nullptr;  // the area pointer taken at creation
    TSubImageArea savedSubImages{};      // the first (only) area as it was
};

// Port mode 1: each port reads a quarter of the sensor, half its width and half its height.
class TConvertAllPorts final : public TConvertOneAreaPort {
public:
    TConvertAllPorts(const TConvertPortData& portData, int32_t* detectorWidth,
                     int32_t* detectorHeight);
    ~TConvertAllPorts() override;
};

// Port mode 2: each port reads half the width of the sensor at its full height.
class TConvertDualPort final : public TConvertOneAreaPort {
public:
    TConvertDualPort(const TConvertPortData& portData, int32_t* detectorWidth,
                     int32_t* detectorHeight);
};

// Port mode 0: one port reads the whole sensor, seen mirrored from ports 1 to 3: columns for
// ports 1 and 3, rows (and so the order of the areas) for ports 2 and 3.
class TConvertSinglePort final : public IConvertPort {
public:
    // Throws TOrvelException code 100 when the areas are missing or their count is negative;
    // nothing is changed then. Any number of areas from 0 is converted.
    TConvertSinglePort(const TConvertPortData& portData, int32_t detectorWidth,
                       int32_t detectorHeight);
    ~TConvertSinglePort() override;

private:
    void validateData() const;
    void MirrorColumns();
    void MirrorRows();
    void ReverseOrder();

    const int32_t width;
    const int32_t height;
    std::span<TSubImageArea> areas;  // the areas taken at creation
    std::vector<TSubImageArea> savedSubImages;
};
