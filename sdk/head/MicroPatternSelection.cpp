// Choosing among the blocks of the camera's readout pattern file: crop-mode support, the FIHCDN
// variant and the random-track check, and the rebuild and reload of the readout pattern.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "head/Micro.h"
#include "pattern/PatternFile.h"
#include "pattern/PatternGeneratorProgram.h"
#include "pattern/PatternName.h"
#include "pattern/RandomTrackCheck.h"
#include "settings/AcqData.h"
#include "settings/HeadProducts.h"
#include "util/Clock.h"

namespace {

constexpr uint32_t kNoRandomTrackPattern = 20094;
constexpr uint32_t kMasterFileUnreadable = 20006;
constexpr uint8_t kRegisterPatternLoad = 35;
constexpr uint8_t kMinimumCropBoardId = 3;
constexpr int32_t kRandomTrackReadMode = 2;
constexpr std::array<std::string_view, 4> kCropBlocks{"VIHFIN", "VEHFIN", "SIHFIN", "SEHFIN"};

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool IsFrameTransferMode(int32_t mode) {
    return mode == 6 || mode == 7;
}

}  // namespace

// The caller's name keeps its letter case: the "ingaas" test reads a lower-cased copy.
bool Micro::UpdateCropModeSupport(std::string_view patternFile) {
    mbCropModeSupported = false;
    const int32_t productId = ProductId();
    const bool boardFamily =
        productId == HeadProducts::kBrenta || productId == HeadProducts::kKolm ||
        productId == HeadProducts::kYsolt || productId == HeadProducts::kYsoltCCD;
    if ((boardFamily && GetFrontEndBoardId() >= kMinimumCropBoardId) ||
        productId == HeadProducts::kOvida || productId == HeadProducts::kUSBQuell ||
        productId == HeadProducts::kKolmL) {
        mbCropModeSupported = true;
    }
    if (productId == 1 && LowerCase(patternFile).find("ingaas") == std::string::npos) {
        mbCropModeSupported = true;
    }
    const std::string name(patternFile);
    const TPatternFile file(name.c_str(), GetIniPath(), nullptr, true);
    if (file.GetError() == kPatternFileOK &&
        std::ranges::all_of(kCropBlocks, [&file](std::string_view block) {
            return file.HasPattern(block) == kPatternFileOK;
        })) {
        mbCropModeSupported = true;
    }
    return mbCropModeSupported;
}

bool Micro::DetectFinPatternSupport(std::string_view patternFilePath) {
    return UpdateCropModeSupport(patternFilePath);
}

bool Micro::GetCropFlag() const {
    return mbCropModeSupported;
}

bool Micro::HasFIHCDNPattern(const TAcqData& acqData) {
    if (!acqData.GetSettingsOptionFlag()) {
        return false;
    }
    // Without a detector width there is no register-to-width ratio to test.
    const int32_t width = acqData.no_horizontal_pixels;
    if (width <= 0 || acqData.EMCCDRegisterSize / width != 1) {
        return false;
    }
    const TPatternFile file(acqData.mMasterPatternFile.c_str(), GetIniPath(), nullptr, true);
    return file.HasPattern("FIHCDN") == kPatternFileOK;
}

uint32_t Micro::CheckRandomTrackPattern(TAcqData& settings, std::span<const TTrackRows> tracks) {
    if (tracks.empty()) {
        return kNoRandomTrackPattern;
    }
    const bool frameTransfer = IsFrameTransferMode(settings.mode);
    // The block the program builder will compose for these settings: a USB head of an older
    // engine builds the "N" blocks like any other, and a master without them cannot read its
    // tracks (the build would find no block and the head would read whole frames).
    const bool highSpeed = IsNewerController(settings);
    const bool dVariant =
        !IsVexaUltra() && settings.mbHasFIHCDNPattern != 0 && settings.mAmplifier == 0;
    const TPatternName pattern(kRandomTrackReadMode, settings.trigger_source,
                               settings.CustomTrackHBin, frameTransfer ? 1 : 0, highSpeed ? 1 : 0,
                               settings.mbInGaAsSensor != 0, dVariant);
    std::string name;
    if (pattern.GetName(name)) {
        return kNoRandomTrackPattern;
    }
    const TRandomTrackCheck check(settings, nullptr, tracks, highSpeed, name, frameTransfer);
    switch (check.GetStatus()) {
        case TRandomTrackCheck::kTracksFit:
            return kSuccess;
        case TRandomTrackCheck::kMasterFileUnreadable:
            return kMasterFileUnreadable;
        default:
            return kNoRandomTrackPattern;
    }
}

// USB heads hold their sequencer while the pattern is replaced (register 35 := 0, then 1).
void Micro::ReloadReadoutPattern(TAcqData& settings) {
    if (!mbEMCCDHead) {
        return;
    }
    if (IsUSB()) {
        I2CWrite(kControlDevice, kRegisterPatternLoad, 0);
    }
    if (IPatternGeneratorProgram* const generator = GetPatternGenerator()) {
        generator->Build(settings);
        generator->BuildLoopPrograms();
    }
    LoadReadoutPatternToHead(true);
    if (IsUSB()) {
        I2CWrite(kControlDevice, kRegisterPatternLoad, 1);
        SleepMilliseconds(1);
    }
}
