// Composing the detector INI path and reading detector.ini into a camera slot. Numbers inside
// texts are read in order with the gaps the file has always had between them, each number
// through a checked conversion.
#include "api/DetectorIni.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "api/CameraSlots.h"
#include "head/Micro.h"
#include "settings/AcqData.h"
#include "settings/AcqTimingCalculator.h"
#include "util/Clock.h"
#include "util/ProfileReader.h"
#include "util/SafeString.h"
#include "util/UserNotice.h"

namespace {

constexpr const char* kIniFileName = "detector.ini";
constexpr const char* kMissing = "ERROR";
constexpr const char* kSystem = "System";
constexpr float kMicroseconds = 0.000001f;
constexpr float kPresetShiftTime = 0.000016f;
constexpr int32_t kSpeedEntries = 4;
constexpr uint32_t kEMCCDSettleMs = 4000;
constexpr int32_t kGatedMode = 5;

std::string gDetectorIniPath;

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(".") : program.parent_path();
}

std::string WithFileName(std::string folder) {
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder + kIniFileName;
}

// The extension of the last path component: from its last "." on, or empty.
std::string_view ExtensionOf(std::string_view text) {
    const std::size_t slash = text.find_last_of('/');
    const std::string_view component =
        slash == std::string_view::npos ? text : text.substr(slash + 1);
    const std::size_t dot = component.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : component.substr(dot);
}

bool Contains(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}

// Number of leading entries that satisfy `counts`.
template <class Value, class Predicate>
int32_t LeadingCount(const Value* values, int32_t count, Predicate counts) {
    int32_t leading = 0;
    while (leading < count && counts(values[leading])) {
        ++leading;
    }
    return leading;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void SkipBlanks(std::string_view& text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
}

// One number: blanks, an optional sign, then the number. A number outside its type's range is
// refused like a malformed one, so a field never takes a value the text does not hold.
template <class Value>
bool ReadNumber(std::string_view& text, Value& value) {
    std::string_view rest = text;
    SkipBlanks(rest);
    if (!rest.empty() && rest.front() == '+' && (rest.size() == 1 || rest[1] != '-')) {
        rest.remove_prefix(1);
    }
    Value number{};
    const char* const end = rest.data() + rest.size();
    std::from_chars_result result{};
    if constexpr (std::is_floating_point_v<Value>) {
        result = std::from_chars(rest.data(), end, number, std::chars_format::general);
    } else {
        result = std::from_chars(rest.data(), end, number, 10);
    }
    if (result.ec != std::errc{}) {
        return false;
    }
    value = number;
    text = rest.substr(static_cast<std::size_t>(result.ptr - rest.data()));
    return true;
}

// What stands between two numbers of a value.
enum class TGap {
    // Characters that cannot be part of a number, at least one of them not a blank ("1 x 2",
    // "1, 2"; not "1 2").
    notBlanksAlone,
    // Characters that cannot be part of a number, blanks alone too ("1 2", "1,2").
    blanksAloneToo,
    // A comma right after the number ("1,2", "1, 2").
    comma,
};

// Takes the gap off the front of `text`; false when the text has none there.
bool SkipGap(std::string_view& text, TGap gap) {
    constexpr std::string_view kNumberCharacters = "0123456789.-";
    if (gap == TGap::comma) {
        if (text.empty() || text.front() != ',') {
            return false;
        }
        text.remove_prefix(1);
        return true;
    }
    if (gap == TGap::notBlanksAlone) {
        SkipBlanks(text);
    }
    const std::size_t run = std::min(text.find_first_of(kNumberCharacters), text.size());
    if (run == 0) {
        return false;
    }
    text.remove_prefix(run);
    SkipBlanks(text);
    return true;
}

// Reads the numbers of `text` into `numbers` in order, `firstGap` between the first two and
// `laterGap` between later ones. Returns how many it read: it stops at the first number or gap the
// text does not hold, leaving that number and the ones after it as they were.
template <class Value, std::size_t Extent>
std::size_t ReadNumbers(std::string_view text, std::span<Value, Extent> numbers, TGap firstGap,
                        TGap laterGap) {
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        if (index > 0 && !SkipGap(text, index == 1 ? firstGap : laterGap)) {
            return index;
        }
        if (!ReadNumber(text, numbers[index])) {
            return index;
        }
    }
    return numbers.size();
}

template <class Value, std::size_t Extent>
std::size_t ReadNumbers(std::string_view text, std::span<Value, Extent> numbers,
                        TGap gap = TGap::notBlanksAlone) {
    return ReadNumbers(text, numbers, gap, gap);
}

// Leading white space, an optional sign, decimal digits; no number gives 0.
int32_t LeadingInteger(const char* text) {
    int32_t value = 0;
    ReadNumbers(text, std::span(&value, 1));
    return value;
}

// The nine EMCCD geometry keys with their defaults.
struct TEMCCDGeometryKey {
    const char* key;
    const char* defaultValue;
    int32_t TAcqData::*field;
};

constexpr TEMCCDGeometryKey kEMCCDGeometryKeys[] = {
    {"EMCCDRegisterSize", "0", &TAcqData::EMCCDRegisterSize},
    {"FTStorageRows", "0", &TAcqData::FTStorageRows},
    {"BaselineCorrection", "128", &TAcqData::BaselineCorrection},
    {"NoDarkColumnsLeft", "0", &TAcqData::NoDarkColumnsLeft},
    {"NoDarkColumnsRight", "0", &TAcqData::NoDarkColumnsRight},
    {"NoDarkRowsTop", "0", &TAcqData::NoDarkRowsTop},
    {"NoDarkRowsBottom", "0", &TAcqData::NoDarkRowsBottom},
    {"NoOverScanLeft", "0", &TAcqData::NoOverScanLeft},
    {"NoOverScanRight", "0", &TAcqData::NoOverScanRight},
};

}  // namespace

void ComposeDetectorIniPath(const char* directory) {
    if (directory == nullptr || *directory == '\0') {
        gDetectorIniPath = WithFileName(ProgramFolder().string());
        return;
    }
    const std::string text(directory);
    const std::string_view extension = ExtensionOf(text);
    if (!extension.empty() && extension.find(".ini") != std::string_view::npos) {
        gDetectorIniPath = text;
        return;
    }
    gDetectorIniPath = WithFileName(text);
}

const char* GetDetectorIniPath() {
    return gDetectorIniPath.c_str();
}

void TellIfDetectorIniMissing() {
    std::error_code error;
    if (std::filesystem::is_regular_file(gDetectorIniPath, error)) {
        return;
    }
    OrvelUtility::TellUser(
        "Initialize finds no detector.ini at '" + gDetectorIniPath +
        "', so the camera comes up with default settings (head model "
        "\"ERROR\", no EM gain): pass Initialize the folder that holds the file");
}

int32_t ReadDetectorIni() {
    const std::size_t slot = CurrentSlotIndex();
    TAcqData* acqData = gSlotAcqData[slot].get();
    Micro* micro = gSlotMicro[slot].get();
    if (acqData == nullptr || micro == nullptr) {
        return 1;
    }
    TMicroDetectorIniHead controller(*micro);
    return TDetectorIniReader(GetDetectorIniPath(), *acqData, controller, gSlotTemperature[slot])
        .Read();
}

bool TMicroDetectorIniHead::IsUSB() const {
    return mMicro.IsUSB();
}

bool TMicroDetectorIniHead::IsDemoMode() const {
    return mMicro.IsDemoMode();
}

bool TMicroDetectorIniHead::HasHighSpeedOption() const {
    return mMicro.HasHighSpeedOption();
}

void TMicroDetectorIniHead::OpenDriverHandle() {
    mMicro.OpenDriverHandle();
}

bool TMicroDetectorIniHead::IsClassicPCIController() const {
    return mMicro.IsClassicPCIController();
}

void TMicroDetectorIniHead::SetClassicPCIController(bool classic) {
    mMicro.SetClassicPCIController(classic);
}

void TMicroDetectorIniHead::SetEMCCDHead(bool emccdHead) {
    mMicro.SetEMCCDHead(emccdHead);
}

int32_t TDetectorIniReader::Read() {
    mIncomplete = 0;
    ApplyPresets();
    ReadOperationAndHead();
    ReadIOCResetCompensationTime();
    ReadSensorGeometry();
    ReadControllerKind();
    ReadEMCCDGeometry();
    ReadDummyPixels();
    ResetSpeeds();
    DecideHeadFamily();
    if (mAcqData.bVexa == 0) {
        ReadSpeedKeys();
    }
    HandOverHeadFamily();
    mAcqData.FullImageVEnd = mAcqData.no_vertical_pixels;
    mAcqData.FullImageHEnd = mAcqData.no_horizontal_pixels;
    mAcqData.FakeSlowVerticalSpeedFactor = ReadInteger(mHead, "SlowVerticalSpeedFactor", 1);
    ReadTemperatureSettings();
    ReadCooling();
    return mIncomplete;
}

bool TDetectorIniReader::ReadRequired(const char* section, const char* key, char* value) {
    ReadText(section, key, kMissing, value);
    return !Contains(value, kMissing);
}

void TDetectorIniReader::ReadText(const char* section, const char* key, const char* defaultValue,
                                  char* value) {
    OrvelPlatform::ProfileReader::ReadString(section, key, defaultValue, value, kValueSize,
                                             mIniPath);
}

int32_t TDetectorIniReader::ReadInteger(const char* section, const char* key,
                                        int32_t defaultValue) {
    return OrvelPlatform::ProfileReader::ReadInt(section, key, defaultValue, mIniPath);
}

void TDetectorIniReader::ApplyPresets() {
    mAcqData.set_temperature = -999;
    mAcqData.store_type = 0;
    mAcqData.data_type = 1;
    mAcqData.pixel_width = 26.0f;
    mAcqData.pixel_height = 26.0f;
    mAcqData.no_horizontal_pixels = 1024;
    mAcqData.no_vertical_pixels = 256;
    mAcqData.right_dummy_pixels = 8;
    mAcqData.left_dummy_pixels = 8;
    mAcqData.top_dummy_pixels = 0;
    mAcqData.bottom_dummy_pixels = 0;
    mAcqData.number_readout_speeds = kSpeedEntries;
}

void TDetectorIniReader::ReadOperationAndHead() {
    mAcqData.SystemOperation = ReadInteger(kSystem, "Operation", 1);
    if (mAcqData.SystemOperation == 1) {
        MarkIncomplete();
    }
    if (!ReadRequired(kSystem, "Head", mHead)) {
        MarkIncomplete();
    }
    // Both head-name fields of the record carry the name: the settings derivation extends
    // szHead, the capability rules read mHeadModel.
    SafeStrCpy(mAcqData.szHead, mHead);
    mAcqData.mHeadModel = mHead;
    // A head section that gives the EM register's size is a head whose amplifier is the EM one.
    char registerSize[kValueSize] = {};
    mAcqData.mbEMCCD = ReadRequired(mHead, "EMCCDRegisterSize", registerSize) ? 1 : 0;
}

void TDetectorIniReader::ReadIOCResetCompensationTime() {
    char value[kValueSize] = {};
    ReadText(mHead, "IOCResetCompensationTimeMS", "5", value);
    float milliseconds = 0.0f;
    // An unreadable value keeps the time the calculator has.
    if (ReadNumbers(value, std::span(&milliseconds, 1)) == 1) {
        TAcqTimingCalculator::SetIOCResetCompensationTime(milliseconds);
    }
}

void TDetectorIniReader::ReadSensorGeometry() {
    char value[kValueSize] = {};
    if (ReadRequired(mHead, "Pixel", value)) {
        std::array<float, 2> pixel{mAcqData.pixel_width, mAcqData.pixel_height};
        ReadNumbers(value, std::span(pixel));
        mAcqData.pixel_width = pixel[0];
        mAcqData.pixel_height = pixel[1];
    } else {
        MarkIncomplete();
    }
    if (ReadRequired(mHead, "Format", value)) {
        std::array<int32_t, 2> format{mAcqData.no_horizontal_pixels, mAcqData.no_vertical_pixels};
        ReadNumbers(value, std::span(format));
        mAcqData.no_horizontal_pixels = format[0];
        mAcqData.no_vertical_pixels = format[1];
    } else {
        MarkIncomplete();
    }
    mAcqData.MultiTrackHEnd = mAcqData.no_horizontal_pixels;

    ReadText(mHead, "Type", "0", value);
    ReadNumbers(value, std::span(&mAcqData.ChipType, 1));
}

void TDetectorIniReader::ReadControllerKind() {
    if (!mController.IsUSB()) {
        mController.OpenDriverHandle();
    }
    mClassic = mController.IsClassicPCIController();
    if (mClassic) {
        char value[kValueSize] = {};
        ReadText(mHead, "Quell", "0", value);
        ReadNumbers(value, std::span(&mAcqData.Quell, 1));
    }
    if (mAcqData.Quell != 0) {
        mAcqData.mDDGSettings.SetGateMode(kGatedMode);
    }
    char value[kValueSize] = {};
    ReadText(mHead, "PhotonCountingCCD", "0", value);
    ReadNumbers(value, std::span(&mAcqData.PhotonCountingCCD, 1));
}

void TDetectorIniReader::ReadEMCCDGeometry() {
    if (mAcqData.PhotonCountingCCD == 0) {
        mAcqData.EMCCDRegisterSize = 0;
        mAcqData.mbEMCCDGeometry = 0;
        return;
    }
    for (const TEMCCDGeometryKey& geometry : kEMCCDGeometryKeys) {
        char value[kValueSize] = {};
        ReadText(mHead, geometry.key, geometry.defaultValue, value);
        ReadNumbers(value, std::span(&(mAcqData.*geometry.field), 1));
    }
    mAcqData.mbEMCCDGeometry = 1;
}

void TDetectorIniReader::ReadDummyPixels() {
    // Both groups get the same four values; each read of a missing key marks it again.
    int32_t* const groups[2][4] = {
        {&mAcqData.mInitialRightDummyPixels, &mAcqData.mInitialLeftDummyPixels,
         &mAcqData.mInitialTopDummyPixels, &mAcqData.mInitialBottomDummyPixels},
        {&mAcqData.right_dummy_pixels, &mAcqData.left_dummy_pixels, &mAcqData.top_dummy_pixels,
         &mAcqData.bottom_dummy_pixels}};
    for (int32_t* const* group : groups) {
        char value[kValueSize] = {};
        if (!ReadRequired(mHead, "DummyPixels", value)) {
            MarkIncomplete();
            continue;
        }
        std::array<int32_t, 4> pixels{*group[0], *group[1], *group[2], *group[3]};
        ReadNumbers(value, std::span(pixels));
        for (std::size_t side = 0; side < pixels.size(); ++side) {
            *group[side] = pixels[side];
        }
    }
    char value[kValueSize] = {};
    ReadText(mHead, "EdgeChange", "13", value);
    mAcqData.EdgeChange = LeadingInteger(value);
}

void TDetectorIniReader::ResetSpeeds() {
    std::fill_n(mAcqData.readout_speed, kSpeedEntries, 0.0f);
    // The counts as the record holds them, kept inside the lists.
    const int32_t vertical = std::clamp(mAcqData.number_v_readout_speeds, 0, 16);
    std::fill_n(mAcqData.v_readout_speed, vertical, 0.0f);
    const int32_t fastKinetics = std::clamp(mAcqData.number_fkv_readout_speeds, 0, 16);
    std::fill_n(mAcqData.fkv_readout_speed, fastKinetics, 0.0f);
    mAcqData.mNumChannels = TAcqData::kChannels;
    mAcqData.data_h_shift_speed = kPresetShiftTime;
    mAcqData.data_v_shift_speed = kPresetShiftTime;
    mAcqData.FKVerticalShift = kPresetShiftTime;
    mAcqData.dummy_h_shift_speed = mAcqData.data_h_shift_speed;
    mAcqData.dummy_v_shift_speed = mAcqData.data_v_shift_speed;
    mAcqData.vertical_horizontal_time = mAcqData.data_v_shift_speed;
    mAcqData.mMasterPatternFile = kMissing;
}

void TDetectorIniReader::DecideHeadFamily() {
    std::error_code error;
    if (!std::filesystem::exists(mIniPath, error)) {
        mAcqData.PhotonCountingCCD = 1;
        mAcqData.ChipType = 1;
        mAcqData.bVexa = 1;
        mController.SetClassicPCIController(false);
        return;
    }
    if (mClassic) {
        mAcqData.bVexa = ReadInteger(mHead, "Vexa", 0) != 0 ? 1 : 0;
        mController.SetClassicPCIController(mAcqData.bVexa == 0);
        return;
    }
    mAcqData.bVexa = 1;
    mAcqData.PhotonCountingCCD = 1;
    mAcqData.ChipType = 1;
}

void TDetectorIniReader::ReadSpeedKeys() {
    ReadHorizontalSpeeds();
    mAcqData.mIntensifierGain = ReadInteger(mHead, "Gain", 0);
    mAcqData.mVudurezuviv = ReadInteger(mHead, "Strobex", 0);
    ReadVerticalSpeeds();
    ReadControllerSpeeds();
}

// Shift times in microseconds per pixel become speeds in MHz; the first number is the selected
// shift time. A first number that is missing or not positive keeps the preset shift time.
void TDetectorIniReader::ReadHorizontalSpeeds() {
    char value[kValueSize] = {};
    if (!ReadRequired(mHead, "DataHShiftSpeed", value)) {
        MarkIncomplete();
    }
    float* const speeds = mAcqData.readout_speed;
    std::fill_n(speeds, kSpeedEntries, 0.0f);
    // The selected shift time, then the speeds' shift times.
    std::array<float, 1 + kSpeedEntries> times{};
    ReadNumbers(value, std::span(times), TGap::comma);
    const float selected = times[0];
    std::copy_n(times.begin() + 1, kSpeedEntries, speeds);
    for (int32_t index = 0; index < kSpeedEntries; ++index) {
        if (speeds[index] > 0.0f) {
            speeds[index] = 1.0f / speeds[index];
        }
    }
    mAcqData.number_readout_speeds =
        LeadingCount(speeds, kSpeedEntries, [](float speed) { return speed != 0.0f; });
    if (!(selected > 0.0f)) {
        return;
    }
    const float selectedSpeed = 1.0f / selected;
    mAcqData.data_h_shift_speed = selected * kMicroseconds;
    for (int32_t index = 0; index < mAcqData.number_readout_speeds; ++index) {
        if (speeds[index] == selectedSpeed) {
            mAcqData.readout_index = index;
            break;
        }
    }
}

// The five-number keys: the first number is a shift time in microseconds; DataVShiftSpeed's
// other four are the vertical speeds offered. A key whose first number does not parse keeps
// the shift time it would have set.
void TDetectorIniReader::ReadVerticalSpeeds() {
    float numbers[5] = {};
    char value[kValueSize] = {};
    if (!ReadRequired(mHead, "DataVShiftSpeed", value)) {
        MarkIncomplete();
    }
    if (ReadNumbers(value, std::span(numbers)) >= 1) {
        mAcqData.data_v_shift_speed = numbers[0] * kMicroseconds;
    }
    const int32_t vertical = LeadingCount(numbers + 1, kSpeedEntries,
                                          [](float speed) { return speed >= kMicroseconds; });
    mAcqData.number_v_readout_speeds = vertical;
    std::copy_n(numbers + 1, vertical, mAcqData.v_readout_speed);
    mAcqData.vertical_horizontal_time = mAcqData.data_v_shift_speed;

    if (!ReadRequired(mHead, "DummyVShiftSpeed", value)) {
        MarkIncomplete();
    }
    if (ReadNumbers(value, std::span(numbers)) >= 1) {
        mAcqData.dummy_v_shift_speed = numbers[0] * kMicroseconds;
    }

    // Present for completeness only: the dummy horizontal time follows the data one.
    if (!ReadRequired(mHead, "DummyHShiftSpeed", value)) {
        MarkIncomplete();
    }
    mAcqData.dummy_h_shift_speed = mAcqData.data_h_shift_speed;

    if (!ReadRequired(mHead, "FKVShiftSpeed", value)) {
        mAcqData.number_fkv_readout_speeds = 0;
        mAcqData.FKVerticalShift = mAcqData.data_v_shift_speed;
        return;
    }
    float* const fastKinetics = mAcqData.fkv_readout_speed;
    // The shift time, then the fast kinetics speeds.
    std::array<float, 1 + kSpeedEntries> times{};
    const std::size_t read = ReadNumbers(value, std::span(times));
    std::copy_n(times.begin() + 1, kSpeedEntries, fastKinetics);
    if (read >= 1) {
        mAcqData.FKVerticalShift = times[0] * kMicroseconds;
    }
    mAcqData.number_fkv_readout_speeds =
        LeadingCount(fastKinetics, kSpeedEntries, [](float speed) { return speed != 0.0f; });
}

// The controller card's readout speeds replace the head's list when there are fewer of them.
void TDetectorIniReader::ReadControllerSpeeds() {
    char controller[kValueSize] = {};
    if (!ReadRequired(kSystem, "Controller", controller)) {
        MarkIncomplete();
    }
    char value[kValueSize] = {};
    if (!ReadRequired(controller, "ReadOutSpeeds", value)) {
        MarkIncomplete();
    }
    int32_t controllerSpeeds[kSpeedEntries] = {};
    ReadNumbers(value, std::span(controllerSpeeds));
    const int32_t count =
        LeadingCount(controllerSpeeds, kSpeedEntries, [](int32_t speed) { return speed != 0; });

    if (!ReadRequired(controller, "PipeLine", value)) {
        SafeStrCpy(value, kValueSize,
                   count == kSpeedEntries ? "3,3,3,3,0,0,0,0" : "0,0,0,0,0,0,0,0");
    }
    int32_t pipeLine[8] = {};
    ReadNumbers(value, std::span(pipeLine));
    std::copy_n(pipeLine, 8, mAcqData.PipeLine);

    if (count < mAcqData.number_readout_speeds) {
        for (int32_t index = 0; index < count; ++index) {
            mAcqData.readout_speed[index] = 1.0f / static_cast<float>(controllerSpeeds[index]);
        }
        mAcqData.number_readout_speeds = count;
        // The head's selected speed may lie past the shorter list: the first speed is taken, as
        // when the selected shift time matches none of the head's speeds.
        if (mAcqData.readout_index >= count) {
            mAcqData.readout_index = 0;
        }
    }
    mAcqData.mNumChannels = 1;
    TChannelRecord& channel = mAcqData.mADChannel[0];
    channel.mNumSpeeds = mAcqData.number_readout_speeds;
    std::copy_n(mAcqData.readout_speed, mAcqData.number_readout_speeds, channel.mSpeeds);
}

// EMCCD-family heads behind a PCI card without the high-speed option need time to settle.
void TDetectorIniReader::HandOverHeadFamily() {
    if (mAcqData.bVexa == 0) {
        mController.SetEMCCDHead(false);
        return;
    }
    if (!mController.IsUSB() && !mController.HasHighSpeedOption() && !mController.IsDemoMode()) {
        OrvelUtility::SdkClock::Sleep(kEMCCDSettleMs);
    }
    mController.SetEMCCDHead(true);
}

void TDetectorIniReader::ReadTemperatureSettings() {
    const int32_t defaultShutdown = mAcqData.bVexa != 0 ? -50 : -20;
    mAcqData.TemperatureRateControl.TemperatureShutdown =
        std::clamp(ReadInteger(mHead, "TemperatureShutdown", defaultShutdown), -50, 10);
    mAcqData.TemperatureRateControl.TemperatureRate =
        static_cast<uint32_t>(std::clamp(ReadInteger(mHead, "TemperatureRate", 10), 1, 50));
}

void TDetectorIniReader::ReadCooling() {
    char kind[kValueSize] = {};
    ReadText(mHead, "Cooling", "Vacuum", kind);
    char limits[kValueSize] = {};
    ReadText("Cooling", kind, "20,-100,28,-100", limits);
    std::array<int32_t, 4> range{mTemperature.miMaxTemperature, mTemperature.miMinTemperature,
                                 mTemperature.miHeadMaxTemperature,
                                 mTemperature.miHeadMinTemperature};
    // Blanks alone part every number but the first two.
    ReadNumbers(limits, std::span(range), TGap::notBlanksAlone, TGap::blanksAloneToo);
    mTemperature.miMaxTemperature = range[0];
    mTemperature.miMinTemperature = range[1];
    mTemperature.miHeadMaxTemperature = range[2];
    mTemperature.miHeadMinTemperature = range[3];
}
