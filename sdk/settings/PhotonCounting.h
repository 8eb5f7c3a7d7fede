// Photon-counting strategies of a camera: whether the next acquisition counts photons, the
// threshold levels that bound its signal bands, the division mode and count, and how they reach
// the camera (the device's photon-counting request, or the threshold registers of the newer
// heads). The settings record owns one per camera, made by TPhotonCounting::Create.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "settings/PhotonCountingCamera.h"

// With n divisions, thresholds 0 to n bound the n signal bands, threshold 0 the lowest level.
class TPhotonCounting {
public:
    static constexpr std::size_t kThresholdSlots = 4;
    static constexpr std::size_t kNameLength = 254;
    static constexpr int32_t kLowestThreshold = 1000;
    static constexpr int32_t kHighestThreshold = 65535;
    // ApplyToHead of a strategy that does not reach the camera.
    static constexpr uint32_t kNotApplied = 1;

    // A TVexaUltraPhotonCounting for the USB Quell, Vexa Ultra and Kolm-L heads (15, 17, 18,
    // 26), a TGenericPhotonCounting for every other id; reset with `name` (may be null).
    static std::unique_ptr<TPhotonCounting> Create(uint32_t productId, const char* name);

    virtual ~TPhotonCounting() = default;

    // Back to the start: changed (not yet handed to the camera), not enabled, division mode
    // off, one division with thresholds 1000 and 65535; takes `name` when it is not null.
    virtual void Reset(const char* name);
    // Hands the settings to the camera; the result is the strategy's (see the subclasses). The
    // base alone reaches no camera and returns kNotApplied.
    virtual uint32_t ApplyToHead(IPhotonCountingCamera& camera);

    // Copies at most 254 characters of `name`; false for null.
    bool SetName(const char* name);
    const char* GetName() const { return maName.data(); }
    // A different value marks the settings changed; the same value changes nothing.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return mbEnabled; }
    // True while the head counts photons by the threshold divisions; count conversion is then
    // unavailable.
    bool IsDivisionMode() const { return mbDivisionMode; }
    int32_t GetNumberThresholds() const { return miDivisionCount; }
    // The threshold in slot `index` up to the maximum division count, 0 beyond it.
    int32_t GetThreshold(uint32_t index) const;

protected:
    TPhotonCounting() = default;
    TPhotonCounting(const TPhotonCounting&) = default;
    TPhotonCounting& operator=(const TPhotonCounting&) = default;

    // One division with the lowest and highest threshold, at most `maxDivisionCount` divisions.
    void ResetDivisions(int32_t maxDivisionCount);

    bool mbEnabled = false;
    bool mbChanged = true;
    std::array<char, kNameLength + 1> maName{};
    bool mbDivisionMode = false;
    int32_t miDivisionCount = 1;
    // Slots above the division count keep the highest level until a division count uses them.
    std::array<int32_t, kThresholdSlots> maThresholds{kLowestThreshold, kHighestThreshold,
                                                      kHighestThreshold, kHighestThreshold};
    int32_t miMaxDivisionCount = 1;
};

// Heads that count photons in their camera device: every ApplyToHead passes the settings on.
class TGenericPhotonCounting : public TPhotonCounting {
public:
    static constexpr int32_t kMaxDivisionCount = 1;

    explicit TGenericPhotonCounting(const char* name = nullptr);

    void Reset(const char* name) override;
    // The device's photon counting: flag 1 when enabled in division mode, else 0, with
    // thresholds 0 and 1. Returns the device request's result code; the changed mark stays.
    uint32_t ApplyToHead(IPhotonCountingCamera& camera) override;
};

// Heads that hold the thresholds in registers 102 to 105 and the division setting in register
// 106 of their control device (I2C device 112).
class TVexaUltraPhotonCounting : public TPhotonCounting {
public:
    static constexpr int32_t kMaxDivisionCount = 3;
    static constexpr uint8_t kControlDevice = 112;
    static constexpr uint8_t kFirstThresholdRegister = 102;
    static constexpr uint8_t kDivisionRegister = 106;
    static constexpr uint8_t kDivisionsOn = 0x80;
    static constexpr uint32_t kHeadHoldsSettings = 0;
    static constexpr uint32_t kHeadDiffers = 1;

    explicit TVexaUltraPhotonCounting(const char* name = nullptr);

    void Reset(const char* name) override;
    // Nothing to do (kHeadHoldsSettings) unless the settings changed. Otherwise switches the
    // device's own photon counting off, writes the four threshold registers and the division
    // register on the head's own bus and reads the thresholds back: kHeadHoldsSettings when the
    // head holds them, kHeadDiffers when a transfer failed or a threshold reads back otherwise.
    // Only a confirmed write clears the changed mark, so a failed one is written again by the
    // next call. An external I2C bus selection is suspended for the transfers and restored.
    uint32_t ApplyToHead(IPhotonCountingCamera& camera) override;

private:
    // The threshold slot that threshold register `index` (0 to 3) takes.
    uint32_t SlotOfRegister(uint32_t index) const;
    uint8_t DivisionRegisterValue() const;
    bool WriteThresholds(IPhotonCountingCamera& camera) const;
    bool HeadHoldsThresholds(IPhotonCountingCamera& camera) const;
};
