// The speed-register rows of the INI source: one head INI section per amplifier and readout
// speed ("<channel name><speed>", "-HR" after it for every amplifier but the first), one key per
// register byte from 64 on. Every row stays inside the settings record's table.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "head/HeadData.h"
#include "head/SpeedRegisterCount.h"
#include "head/SpeedRegisterRecords.h"
#include "settings/AcqData.h"
#include "settings/HeadIniReader.h"

namespace {

constexpr int32_t kFirstRegisterKey = 64;
constexpr int32_t kMissingRegister = 8;
constexpr char kNoModelLetter = 0;

// The speed as printf's "%g" writes it: at most six significant digits, no trailing zeros.
std::string SpeedText(float speed) {
    char text[32] = {};
    const auto result = std::to_chars(text, text + sizeof(text) - 1, static_cast<double>(speed),
                                      std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

}  // namespace

int32_t THeadData::ReadRegisterTables(const char* iniPath) {
    const int32_t version = Description.EPROMVersion;
    auto* counter = dynamic_cast<ISpeedRegisterCount*>(&HeadController);
    const TSpeedRegisterCount registers =
        counter != nullptr
            ? counter->GetRegisterCount(kNoModelLetter, version)
            : SpeedRegisterCountFor(ProductID, HeadController.IsUSB(), kNoModelLetter, version);
    const int32_t rowBytes = SpeedRegisterRecords::RegisterLimit(ProductID, version);
    if (registers.count <= 0 || iniPath == nullptr) {
        return 0;
    }
    int64_t wanted = registers.count;
    if (registers.perGain) {
        wanted *= std::max(AcqData.GetPreAmpGainCount(), 1);
    }
    // A row has room for rowBytes registers; the counts beyond it have no place in the table.
    const auto count = static_cast<int32_t>(std::min<int64_t>(wanted, rowBytes));

    const int32_t speeds =
        std::clamp(AcqData.number_readout_speeds, 0, TAcqData::kMaxCombinedSpeeds);
    if (speeds == 0) {
        return 0;
    }
    const THeadIniReader file(iniPath);
    std::string suffix;
    for (int32_t amplifier = 0; amplifier < AcqData.mNumAmplifiers; ++amplifier) {
        if (amplifier > 0) {
            suffix = "-HR";
        }
        for (int32_t speed = 0; speed < speeds; ++speed) {
            const auto row = SpeedRegisterRecords::RowOffset(amplifier, speed, speeds, rowBytes);
            if (!row) {
                return 0;  // later rows lie further on still
            }
            const int32_t channel = AcqData.readout_channel[speed];
            if (channel < 0 || channel >= TAcqData::kChannels) {
                continue;
            }
            const char* name = AcqData.mADChannel[channel].mChannelName;
            const std::string section =
                std::string(name, ::strnlen(name, sizeof(TChannelRecord::mChannelName))) +
                SpeedText(AcqData.readout_speed[speed]) + suffix;
            for (int32_t m = 0; m < count; ++m) {
                const int32_t value =
                    file.Int(section, std::to_string(kFirstRegisterKey + m), kMissingRegister);
                AcqData.SpeedRegisterTable[*row + static_cast<std::size_t>(m)] =
                    static_cast<uint8_t>(value);
            }
        }
    }
    return 0;
}
