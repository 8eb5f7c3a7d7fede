// Noise filter of a camera, one strategy per camera family: the filter's mode and threshold, the
// names of the five modes and which of them the head supports, and, on Vexa Ultra heads, the
// programming of the head's own filter. The pixel algorithms belong to acquisition memory.
#pragma once

#include <cstdint>
#include <memory>

#include "settings/CameraI2CEntryPoints.h"

// The base of the strategies; the families made by Create say which modes the head supports and
// whether it filters itself. The base supports no mode and leaves filtering to the host.
class TNoiseFilter {
public:
    static constexpr int32_t kModeNone = 0;
    static constexpr int32_t kModeMedian = 1;
    static constexpr int32_t kModeLevelAbove = 2;
    static constexpr int32_t kModeInterquartileRange = 3;
    static constexpr int32_t kModeNoiseThreshold = 4;
    // ApplyToHead's answer when the head leaves filtering to the host (not a success code).
    static constexpr uint32_t kHeadDoesNotFilter = 0;

    // A TVexaUltraFilter for product ids 17 and 18, a TGenericFilter for every other id; the
    // generic filter keeps `headModelText` (the settings record's model text, may be null)
    // without copying it, so the text must outlive it and changes to it are seen. The caller
    // owns the filter.
    static std::unique_ptr<TNoiseFilter> Create(uint32_t productId, const char* headModelText);

    virtual ~TNoiseFilter() = default;
    TNoiseFilter(const TNoiseFilter&) = delete;
    TNoiseFilter& operator=(const TNoiseFilter&) = delete;

    // Mode 0 ("None") and threshold 0.0.
    void Reset();

    // Choose the filter: false (nothing changes) for a mode outside 0 to 4 or a threshold that
    // is not a finite number.
    bool SetMode(int32_t mode);
    bool SetThreshold(float threshold);
    // Copy the mode or the threshold out; false (nothing written) for a null pointer.
    bool GetMode(int32_t* mode) const;
    bool GetThreshold(float* threshold) const;

    // The number of filter modes (5) and the name of one; the empty text outside 0 to 4.
    static uint32_t GetNumberModes();
    static const char* GetModeName(uint32_t mode);
    // True for the modes 0 to 4.
    static bool IsModeValid(uint32_t mode) { return mode < GetNumberModes(); }
    // True when the head's family supports the mode.
    virtual bool IsModeSupported(uint32_t /*mode*/) const { return false; }
    // Has the head filter with the current mode and threshold when it can: 20002 when it now
    // filters, an I2C write's code, or kHeadDoesNotFilter when filtering stays with the host.
    virtual uint32_t ApplyToHead(ICameraI2CEntryPoints& /*camera*/) { return kHeadDoesNotFilter; }

protected:
    TNoiseFilter() = default;

private:
    int32_t mMode = kModeNone;
    float mThreshold = 0.0f;
};

// Every head but the Vexa Ultra: modes 0 to 2, none at all on a head whose model text contains
// "8285"; the host filters.
class TGenericFilter final : public TNoiseFilter {
public:
    explicit TGenericFilter(const char* headModelText) : mpHeadModelText(headModelText) {}

    bool IsModeSupported(uint32_t mode) const override;

private:
    const char* mpHeadModelText;  // not owned
};

// Vexa Ultra heads: modes 0 to 3, and the head filters itself. Its registers on head device 112
// are written only when the mode or threshold changed since the last successful write.
class TVexaUltraFilter final : public TNoiseFilter {
public:
    static constexpr uint8_t kHeadDevice = 112;
    static constexpr uint8_t kRegisterEnable = 187;  // 1 filter on, 2 off
    static constexpr uint8_t kRegisterMode = 240;
    static constexpr uint8_t kRegisterMedianThreshold = 112;
    static constexpr uint8_t kRegisterLevelAboveThreshold = 111;
    static constexpr uint8_t kRegisterOtherThreshold = 116;
    static constexpr uint8_t kEnableOn = 1;
    static constexpr uint8_t kEnableOff = 2;

    TVexaUltraFilter() = default;

    bool IsModeSupported(uint32_t mode) const override;

    // Writes the mode registers when the mode changed and, while the mode is not 0, the
    // threshold register when the threshold changed, on the head's own bus. Returns 20002 or the
    // first failed write's code; what failed is written again next time.
    uint32_t ApplyToHead(ICameraI2CEntryPoints& camera) override;

    // The enable register (1, or 2 for mode 0), then, when that succeeded, the mode register
    // (low 8 bits of the mode). The last write's code.
    uint32_t WriteModeRegisters(ICameraI2CEntryPoints& camera, int32_t mode);
    // The mode's threshold register with the threshold truncated toward zero, low 8 bits.
    uint32_t WriteThresholdRegister(ICameraI2CEntryPoints& camera, int32_t mode, float threshold);
    // 112 for mode 1, 111 for mode 2, 116 for every other mode.
    static uint8_t GetThresholdRegister(int32_t mode);
    // The byte a threshold is written as: truncated toward zero, low 8 bits (0 for a threshold
    // that is not a number; infinite ones saturate first).
    static uint8_t ThresholdByte(float threshold);

private:
    int32_t miLastMode = -1;
    float mLastThreshold = -1.0f;
};
