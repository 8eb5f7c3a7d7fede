// The acquisition set-up sequence: one pass that brings a camera head in line with the whole
// settings record, step by step, at initialisation, before acquisitions and after the head data
// was reloaded.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "head/Micro.h"
#include "head/ReadoutCapabilityProbe.h"
#include "head/SchemeExposures.h"
#include "pattern/PatternGeneratorProgram.h"
#include "settings/AcqData.h"
#include "settings/AcqTimingCalculator.h"
#include "settings/PatternGeneratorTimings.h"
#include "settings/PhotonCounting.h"
#include "settings/ReadoutSchemeSelector.h"
#include "settings/SelectedSpeed.h"
#include "settings/SensorCodes.h"
#include "util/Clock.h"
#include "util/CriticalSection.h"
#include "util/GlobalSDKLockSource.h"

namespace {

// Brings a camera head into line with one settings record through a fixed run of register writes,
// pattern building and pattern loading. SetupAcquisition drives the run under the global SDK lock;
// its stages hand results on through the settings record, the pattern generator and a few
// controller members, not through return values. Capability flags must be decided before the
// readout scheme is chosen, the pattern built before timings are calculated, and the pattern
// loaded before the series length is put back. A head without mbEMCCDHead leaves early, after its
// sensor compensation.
constexpr uint8_t kControl = Micro::kControlDevice;
constexpr uint8_t kDac13 = 13;
constexpr uint8_t kVoltageDac46 = 46;
constexpr uint8_t kRegisterShutter = 54;
constexpr uint8_t kRegisterTrigger = 60;
constexpr uint8_t kRegisterSecondTrigger = 61;
constexpr uint8_t kRegisterExposureControl = 249;
constexpr uint8_t kRegisterVerticalEdge = 47;
constexpr uint8_t kRegisterSpeedClass = 254;
constexpr uint8_t kRegisterOutputAmplifier = 46;
constexpr uint8_t kRegisterHighCapacity = 196;
constexpr uint8_t kRegisterModeControl = 128;
constexpr uint8_t kRegisterControllerMajor = 0;
constexpr uint8_t kRegisterControllerMinor = 255;
constexpr uint8_t kFirstSchemeRegister = 0xF4;
constexpr uint8_t kLastSchemeRegister = 0xF7;
constexpr int32_t kSpeedClassParameter = 8;
constexpr int32_t kExternalImageScheme = 3;
constexpr uint32_t kSettleMs = 50;
constexpr const char* kHighResolutionSuffix = "-HR";
constexpr const char* kSensor4240 = "4240";

// Keeps the settings' number in series and puts it back on every way out of the sequence.
class TSeriesLengthGuard {
public:
    explicit TSeriesLengthGuard(TAcqData& settings)
        : mSettings(settings), mSeries(settings.number_in_series) {}
    ~TSeriesLengthGuard() { Restore(); }
    TSeriesLengthGuard(const TSeriesLengthGuard&) = delete;
    TSeriesLengthGuard& operator=(const TSeriesLengthGuard&) = delete;

    // May be called early, and the destructor then stores the same number again. A change made to
    // number_in_series between an early call and the end of the scope is therefore lost.
    void Restore() { mSettings.number_in_series = mSeries; }

private:
    TAcqData& mSettings;
    const int32_t mSeries;
};

// Controller version major.minor above `major`.`minorLimit - 1`.
bool VersionAbove(uint8_t major, uint8_t minor, uint8_t majorLimit, uint8_t minorLimit) {
    // Inclusive at the limit: with limits 2 and 7, versions 2.7 and 3.0 pass and 2.6 does not. The
    // minor number counts just when the majors are equal.
    return major > majorLimit || (major == majorLimit && minor >= minorLimit);
}

// Line bits of the store-type-1 rule: 1 for type 1 in modes 3, 0, 1 and for other types in the
// other modes; else 2.
uint8_t StoreTypeOneLineBits(uint8_t mode, uint8_t type) {
    // The answer is 1 when both tests agree: type 1 in mode 0 gives 1, type 0 in mode 0 gives 2,
    // type 0 in mode 4 gives 1.
    const bool closingModes = mode == 3 || mode == 0 || mode == 1;
    return (type == 1) == closingModes ? 1 : 2;
}

// Bounds are inclusive and tested from the top down, so 54 gives 5, 40 gives 3, 30 gives 1 and 20
// gives 0. The order matters because a speed of 60 would pass the lower tests too.
int32_t SpeedClassOf(float speedMHz) {
    if (speedMHz >= 54.0f) {
        return 5;
    }
    if (speedMHz >= 35.0f) {
        return 3;
    }
    return speedMHz >= 27.0f ? 1 : 0;
}

// A 12-bit-style voltage code of device 13: [channel, 32 | high nibble, low nibble << 4].
std::array<uint8_t, 3> VoltageCodeBlock(uint8_t channel, int32_t code) {
    // The code is cut to its low eight bits before it is split. For channel 4, code 165 (0xA5)
    // becomes {4, 42, 80}: 32 | 10, then 5 << 4. Code 300 goes out as 44.
    const auto value = static_cast<uint8_t>(code);
    return {channel, static_cast<uint8_t>(32 | ((value >> 4) & 15)),
            static_cast<uint8_t>((value & 15) << 4)};
}

}  // namespace

// Decides by the second letter of the selected channel's readout code, in either case. Without a
// selected speed, on a USB head or with a code shorter than two characters the answer is false.
bool Micro::IsJKChannel(const TAcqData& settings) const {
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    if (!selected || IsUSB()) {
        return false;
    }
    const std::string code = ReadoutCodeOf(settings, selected->channel);
    if (code.size() < 2) {
        return false;
    }
    const char letter = code[1];
    return letter == 'j' || letter == 'J' || letter == 'k' || letter == 'K';
}

// Null when there is no generator, since dynamic_cast passes null through, and also when the
// generator does not implement the timings interface. Callers have to allow for both.
IPatternGeneratorTimings* Micro::GetPatternTimings() {
    return dynamic_cast<IPatternGeneratorTimings*>(GetPatternGenerator());
}

void Micro::SetupAcquisition(TAcqData& settings) {
    // The head-data reload path runs this without the API's lock; taking it here keeps API calls
    // on other threads out while the settings and head registers are rewritten.
    OrvelUtility::TAutoOrvelCriticalSection globalLock(InstalledGlobalSDKLock());
    // Must stand before WriteShutterControlByte, which sets number_in_series to 1 for store type
    // 1. The caller gets its own number back even if a later step throws.
    TSeriesLengthGuard seriesLength(settings);

    if (IsUSBQuell() || IsVexaUltra() || IsKolmL() || IsKolmXL()) {
        WritePhotonCountingRegisters(settings);
    }
    // These heads skip the shutter, pattern, trigger and voltage steps; the compensation is the
    // one write they share with the full run.
    if (!mbEMCCDHead) {
        WriteSensorCompensation(settings);
        return;
    }
    ApplyHeadIdentity(settings);
    WriteShutterControlByte(settings);
    if (IPatternGeneratorProgram* const generator = GetPatternGenerator()) {
        generator->SetAcquisitionMode(settings.mode);
    }

    const bool jkChannel = IsJKChannel(settings);
    const bool usbPlatform = IsUSBPlatformProduct();
    settings.mFrontEndBoardId = GetFrontEndBoardId();
    settings.mFrontEndRevision = GetFrontEndRevision();
    // WriteAnalogueSettings reads mbUSBPlatformProduct later in this run, so the flag has to be
    // set by now.
    if (usbPlatform) {
        settings.mbUSBPlatformProduct = true;
        CopySensorCode(settings.mSensorName, settings.mHeadModel);
    }
    ApplyCropArea(settings);
    // The probe object doubles as the "already decided" mark: while it exists, later set-ups keep
    // the flags the first one stored in the settings.
    if (!mp_readoutProbe) {
        DecideReadoutSchemeFlags(settings);
    }

    // A local copy is remapped for the selector and settings.mode stays as it is. Mode 3 with the
    // dump capability set is judged as mode 5; mode 6 with trigger source 0 is judged as mode 7,
    // with trigger source 1 it stays 6.
    int32_t schemeMode = settings.mode;
    if ((schemeMode == 3 || schemeMode == 2) && settings.mSRDumpCapability != 0) {
        schemeMode = 5;
    } else if (schemeMode == 6 && settings.trigger_source != 1) {
        schemeMode = 7;
    }
    const TReadoutSchemeSelector selector(
        settings.mSRDumpCapability != 0, settings.mSRNSupportLevel, schemeMode,
        settings.trigger_source, settings.readout_mode, settings.mSRNPermitted,
        settings.mSRDump != 0, settings.IsCropFrameTransferMode());

    // Has to run before the trigger branches below: it zeroes the second trigger register, which
    // some of them then set, and it builds the pattern that the timing calculation asks about.
    BuildPattern(settings);

    const bool externalScheme = selector.UsesExternalImageScheme();
    const bool srnScheme = selector.UsesSRNScheme();
    // With neither scheme in use, the exposure control register and registers 0xF4 to 0xF7 are
    // zeroed so that nothing from an earlier scheme run stays active. The trigger branch for
    // sources 7 and 11 sets exposure control to 1 again, so this must come first.
    if (!externalScheme && !srnScheme) {
        ClearMemoryBuffers();
        I2CWrite(kControl, kRegisterExposureControl, 0);
        for (int reg = kFirstSchemeRegister; reg <= kLastSchemeRegister; ++reg) {
            const std::array<uint8_t, 2> block{static_cast<uint8_t>(reg), 0};
            I2CBlockWrite(kControl, block);
        }
    }

    const uint8_t trigger = settings.trigger_source;
    const bool clearsExposureControl = jkChannel || IsTirelOrPemrin();
    // The order of the branches is the precedence. Trigger sources 7 and 11 win over the external
    // image scheme but not over the SRN scheme.
    if (!srnScheme && (trigger == 7 || trigger == 11)) {
        I2CWrite(kControl, kRegisterTrigger, 2);
        I2CWrite(kControl, kRegisterExposureControl, 1);
    } else if (externalScheme) {
        // Created on first use and kept, so later set-ups refill the same object.
        if (!mTimings) {
            mTimings = std::make_unique<TAcqTimings>();
        }
        TAcqTimingCalculator(settings, GetPatternTimings()).Calculate(*mTimings);
        NoteAcquisitionTimings(*mTimings);
        I2CWrite(kControl, kRegisterTrigger, 1);
        // Both spans hold one element: the single exposure time goes in, and the first slot of
        // mRingExposureTimes2 is the matching output.
        WriteSchemeExposures(*this, settings, selector, kExternalImageScheme,
                             std::span<const float>(&settings.exposure_time, 1),
                             std::span<float>(&settings.mRingExposureTimes2[0], 1),
                             selector.GetSRNSupportLevel());
    } else if (srnScheme) {
        I2CWrite(kControl, kRegisterTrigger, 1);
        WriteSRNExposures(*this, settings, selector, selector.GetSRNSupportLevel());
    } else if (trigger == 0) {
        I2CWrite(kControl, kRegisterTrigger, 0);
        I2CWrite(kControl, kRegisterSecondTrigger, IsUSBQuell() ? 2 : 1);
        if (clearsExposureControl) {
            I2CWrite(kControl, kRegisterExposureControl, 0);
        }
    } else {
        // A USB Quell head whose IOC trigger source is 1 gets trigger code 3; other heads and
        // sources reaching this branch get 1.
        const bool iocTrigger =
            IsUSBQuell() && settings.mDDGSettings.GetIOC().GetTriggerSource() == 1;
        I2CWrite(kControl, kRegisterTrigger, iocTrigger ? 3 : 1);
        if (IsUSBQuell() && trigger == 6) {
            I2CWrite(kControl, kRegisterSecondTrigger, 2);
        }
        if (clearsExposureControl) {
            I2CWrite(kControl, kRegisterExposureControl, 0);
        }
    }

    // The shift time is scaled by a million, and the 0.01 keeps rounding from making equal values
    // look greater. A shift speed of 0.000002 gives 2.01, so an EdgeChange of 2 writes 0 and one
    // of 3 writes 1.
    const double periodMicroseconds =
        static_cast<double>(settings.data_v_shift_speed) * 1000000.0 + 0.01;
    const uint8_t edge = static_cast<double>(settings.EdgeChange) > periodMicroseconds ? 1 : 0;
    const std::array<uint8_t, 2> edgeBlock{kRegisterVerticalEdge, edge};
    const uint32_t edgeResult = I2CBlockWrite(kControl, edgeBlock);

    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    // The class travels twice, as a head parameter and as a register value. A selected speed of 40
    // sends 3 by both routes.
    if (jkChannel && selected) {
        const int32_t speedClass = SpeedClassOf(selected->speed);
        SendHeadParameter(kSpeedClassParameter, speedClass);
        I2CWrite(kControl, kRegisterSpeedClass, static_cast<uint8_t>(speedClass));
    }
    if (!IsKolmXL()) {
        WriteVSAmplitude(settings);
    }
    // Analogue values are written only if the edge write above was acknowledged, and not while bit
    // 0 of mbHellLoopMode asks for a fixed pattern.
    const bool fixedPattern = (settings.mbHellLoopMode & 1) != 0;
    if (edgeResult == kSuccess && !fixedPattern) {
        WriteAnalogueSettings(settings, jkChannel);
    }

    // The same register is driven by different settings: the amplifier choice on a Kolm XL, the
    // high-capacity choice on a Kolm L from structure version 42. In both, 0 switches the
    // configuration off.
    if (IsKolmXL()) {
        I2CWrite(kControl, kRegisterHighCapacity,
                 settings.mAmplifier > 0 ? settings.mSensorHighCapacityConfig : 0);
    } else if (IsKolmL() && mHeadStructureVersion >= 42) {
        I2CWrite(kControl, kRegisterHighCapacity,
                 settings.mHighCapacity > 0 ? settings.mSensorHighCapacityConfig : 0);
    }
    if (jkChannel && mHeadStructureVersion > 7) {
        I2CBlockWrite(kDac13, VoltageCodeBlock(4, settings.mAmpRstV));
        I2CBlockWrite(kDac13, VoltageCodeBlock(8, settings.mCdsBiasV));
    }

    WriteBaselineClamp(settings.mBaselineClamp, settings.mBaselineClampLevel);
    ApplyEMCCDGain(settings);
    // Loads the pattern while number_in_series still holds the value it was built with, which is 1
    // for store type 1. Restoring the number any earlier would let the load see a different series
    // length from the build.
    LoadReadoutPatternToHead(true);
    seriesLength.Restore();

    if (usbPlatform) {
        WriteUSBPlatformSettings(settings);
    }
    WriteTimingChipSettings(settings);
    WriteR2HVConfig(settings);
    WritePreHClockConfig(settings);
    WriteSensorPortRegisters(settings);
    WriteConfigRegisterTriples(settings);
    // Shifts the selected speed's bit down to bit 0, and WriteKolmLSpeedBit masks off the rest:
    // mask 4 with index 2 gives 1. Indexes of 8 and above are left out.
    if (mHeadStructureVersion >= 42 && selected && selected->index < 8) {
        WriteKolmLSpeedBit(static_cast<uint8_t>(settings.mKolmLSpeedMask >> selected->index));
    }
    // Gives the head at least 50 ms after the register writes before the compensation follows as
    // the last step.
    SleepAtLeast(kSettleMs);
    WriteSensorCompensation(settings);
}

// Builds one byte from two shutter lines and, as a side effect, sets the generator's shutter
// times. Store types 0 and 2 take their bits from ShutterLineBits, type 1 from
// StoreTypeOneLineBits, and other types give 0.
void Micro::WriteShutterControlByte(TAcqData& settings) {
    const TShutterSettings& shutter = settings.shutter;
    IPatternGeneratorProgram* const generator = GetPatternGenerator();
    const auto setTimes = [generator](float opening, float closing) {
        if (generator != nullptr) {
            generator->SetShutterTimes(opening, closing);
        }
    };
    const int16_t storeType = settings.store_type;
    const bool timesApply = storeType == 0 || storeType == 2;
    // Modes 4 and 5 zero the generator's times; mode 0 and modes above 5 set the real ones unless
    // readout_mode is 0. Modes 1 to 3 leave the times as the previous call set them.
    const auto lineBits = [&](uint8_t mode, uint8_t type) -> uint8_t {
        if (timesApply) {
            if (mode == 4 || mode == 5) {
                setTimes(0.0f, 0.0f);
            } else if ((mode < 1 || mode > 5) && settings.readout_mode != 0) {
                setTimes(shutter.opening_time, shutter.closing_time);
            }
            return ShutterLineBits(mode, type, settings.readout_mode);
        }
        return storeType == 1 ? StoreTypeOneLineBits(mode, type) : uint8_t{0};
    };

    // Zero times are the starting point, so opening and closing times from an earlier set-up
    // cannot survive a mode that sets none.
    if (timesApply) {
        setTimes(0.0f, 0.0f);
    } else if (storeType == 1) {
        settings.number_in_series = 1;
    }
    uint8_t control = lineBits(shutter.mode, shutter.type);
    // The external line uses the upper half of the byte, with bit 7 marking it as enabled.
    // Internal bits 1 and external bits 2 give 1 | 128 | 32 = 161. Its lineBits call runs second,
    // so its choice of shutter times is the one that stays.
    if ((settings.mbExternalShutterControl & 1) != 0) {
        control = static_cast<uint8_t>(control | 128 |
                                       (lineBits(shutter.ext_mode, shutter.ext_type) << 4));
    }
    I2CWrite(kControl, kRegisterShutter, control);
}

// The firmware version must be read first because the probe is built with its second part.
void Micro::DecideReadoutSchemeFlags(TAcqData& settings) {
    GetHeadFirmwareVersion(maSetupFirmwareVersion[0], maSetupFirmwareVersion[1]);
    mp_readoutProbe = std::make_unique<TReadoutCapabilityProbe>(
        GetI2CInterface(), settings.bVexa != 0, maSetupFirmwareVersion[1], !IsUSB(),
        settings.mMasterPatternFile.c_str(), maIniPath.data(), nullptr);
    settings.SetSRNSupport(mp_readoutProbe->GetSupportLevel());
    // The timing generator's layout is the newer one exactly when the scratch registers took
    // the probe's test byte.
    settings.SetTimingLayoutFlag(mp_readoutProbe->GetRegistersWritable() ? 1 : 0);

    uint8_t major = 0;
    uint8_t minor = 0;
    // A failed read counts as 0. A lost major number then passes none of the limits below, and a
    // lost minor one passes only if the major is above its limit.
    if (I2CRead(kControl, kRegisterControllerMajor, major) != kSuccess) {
        major = 0;
    }
    if (I2CRead(kControl, kRegisterControllerMinor, minor) != kSuccess) {
        minor = 0;
    }
    settings.mSRDumpCapability =
        settings.mSRNSupportLevel != 0 && VersionAbove(major, minor, 2, 7) ? 1 : 0;
    // Stays false for heads other than these two kinds, which need at least 9.128 and 10.128
    // respectively.
    bool frameTransferSRN = false;
    if (IsProductID17()) {
        frameTransferSRN = VersionAbove(major, minor, 9, 128);
    } else if (IsVexaUltra()) {
        frameTransferSRN = VersionAbove(major, minor, 10, 128);
    }
    settings.mSRDump = frameTransferSRN ? 1 : 0;
}

// Hands the generator its inputs first and builds afterwards, then reads back the times that
// depend on the built pattern. Without a generator only the second trigger register is cleared,
// and the stored times keep their old values.
void Micro::BuildPattern(TAcqData& settings) {
    I2CWrite(kControl, kRegisterSecondTrigger, 0);
    IPatternGeneratorProgram* const generator = GetPatternGenerator();
    if (generator == nullptr) {
        return;
    }
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    const bool fixedPattern = (settings.mbHellLoopMode & 1) != 0;
    std::string key;
    std::string suffix;
    // With a fixed pattern or no selected speed no key is formed, though a selected speed is still
    // passed on as the horizontal speed below.
    if (!fixedPattern && selected) {
        key = FormatSpeedKeyText(ReadoutCodeOf(settings, selected->channel), selected->speed);
        suffix = settings.mAmplifier != 0 ? kHighResolutionSuffix : "";
    }
    generator->SetSpeedKey(key.c_str());
    generator->SetHorizontalSpeed(selected ? selected->speed : 0.0f);
    generator->SetSpeedKeySuffix(suffix.c_str());
    // The index counts from the smallest offered one: a minimum of 2 and an index of 3 give timing
    // code 5.
    generator->SetVSTimingCode(settings.min_v_readout_index + settings.v_readout_index);
    generator->Build(settings);
    generator->BuildLoopPrograms();
    IPatternGeneratorTimings* const timings = GetPatternTimings();
    mKeepCleanTime = timings != nullptr ? timings->GetKeepCleanTime(0, "") : 0.0f;
    // Asked for before the mutex is taken, so the lock covers just the store.
    const std::optional<float> startUpTime = ReadoutStartUpTime();
    const std::lock_guard lock(mShutterMutex);
    mStartUpTime = startUpTime;
}

void Micro::WriteAnalogueSettings(TAcqData& settings, bool /*jkChannel*/) {
    WriteSpeedRegisterBlock(settings);
    WriteAmplifierSpeedSelect(settings);

    uint8_t amplifier = static_cast<uint8_t>(settings.mAmplifier);
    // USB platform heads without exactly two amplifiers ignore the amplifier setting: an EM sensor
    // code forces 0, other codes force 1.
    if (settings.mbUSBPlatformProduct && settings.mNumAmplifiers != 2) {
        amplifier = IsEMSensorCode(settings.mSensorName) ? 0 : 1;
    }
    I2CWrite(kControl, kRegisterOutputAmplifier, amplifier);

    if (mp_headModelText && std::strstr(mp_headModelText.get(), kSensor4240) != nullptr) {
        const std::array<uint8_t, 3> block = settings.mHighCapacity == 1
                                                 ? std::array<uint8_t, 3>{4, 47, 225}
                                                 : std::array<uint8_t, 3>{4, 32, 15};
        I2CBlockWrite(kDac13, block);
    }
    if ((IsBrenta() || IsKolm()) && IsLargeSensorCode(settings.mSensorName) &&
        IsVoltageWriteEnabled()) {
        // Up to structure version 13 only the low output gate voltage is written, picked by the
        // high-capacity setting. Later heads get the whole voltage table.
        if (mHeadStructureVersion <= 13) {
            const std::array<uint8_t, 2> block{
                3, settings.mLowOutputGateVoltage[settings.mHighCapacity == 1 ? 1 : 0]};
            I2CBlockWrite(kVoltageDac46, block);
        } else {
            WriteSensorVoltages(settings);
        }
    }
    WriteAdjustedCCDVoltage(settings);
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    const int32_t channel = selected ? selected->channel : 0;
    // Skipped for heads whose pre-amp gains go by channel but not by speed. With no selected
    // speed, channel 0 is asked about.
    if (!(HasPerChannelPreAmpGains(channel) && !HasPerSpeedPreAmpGains())) {
        WritePreAmpAndOutputMode(settings);
    }
}

void Micro::WriteUSBPlatformSettings(TAcqData& settings) {
    if (!HasI2CCooler()) {
        ApplySensorReadoutMode(settings, false);
    } else {
        const TPhotonCounting* const counting = settings.GetPhotonCounting();
        const bool divisionMode = counting != nullptr && counting->IsDivisionMode();
        // Pulses bit 3 of the mode control register and leaves its other bits alone: a read of
        // 0x41 writes 0x49 and then 0x41. Photon counting in division mode suppresses the pulse.
        if (!divisionMode && settings.mSensorModeWord == 3 && settings.mSensorModeRequest == 1) {
            // A failed read skips the rewrite: a byte made up from nothing would restart the
            // sensor in an unknown configuration. The restart request stays for the next set-up.
            uint8_t control = 0;
            if (I2CRead(kControl, kRegisterModeControl, control) == kSuccess) {
                I2CWrite(kControl, kRegisterModeControl, static_cast<uint8_t>(control | 0x08));
                I2CWrite(kControl, kRegisterModeControl, static_cast<uint8_t>(control & ~0x08));
                settings.mSensorModeRequest = 0;
            }
        }
    }
    const std::array<uint8_t, 16> descriptor = mHeadDescriptor;
    WriteReadoutGainCode(descriptor, settings);
    // Three exclusive cases: no I2C cooler selects codes by speed, a cooler without extended
    // tables uses table entries plus a register code, and extended tables add the readout gain
    // value instead of that code.
    if (!HasI2CCooler()) {
        WritePreAmpGainRegisterBySpeed(mDescriptorCodesA, settings);
        WriteSpeedGainRegisters(mDescriptorCodesB, mDescriptorWords, settings);
    } else if (!HasExtendedGainTables()) {
        WriteGainTableEntry(settings);
        WriteExtendedGainTableEntry(settings);
        // More than one subimage switches these heads to the B codes above structure version 24.
        // That writer has its own condition and writes nothing for miEPROMVersion below 15.
        const bool severalRegions = settings.no_subimages > 1;
        if (severalRegions && (IsYsolt() || IsYsoltCCD() || IsUSBQuell()) &&
            mHeadStructureVersion > 24) {
            WritePreAmpGainRegisterExtended(mReadoutCodesB, settings);
        } else {
            WritePreAmpGainRegister(mReadoutCodesA, settings);
        }
    } else {
        WriteGainTableEntry(settings);
        WriteExtendedGainTableEntry(settings);
        WriteReadoutGainValue(settings);
    }
    WritePreAmpGainToHead(settings);
}
