// Program, FPGA image, card model and controller clock of a PCI controller card.
#include "api/ControllerFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "head/Micro.h"
#include "settings/AcqData.h"
#include "util/ProfileReader.h"
#include "util/ResultCodes.h"

namespace {

// INI texts are read into buffers of this size (48 characters and the terminator).
constexpr std::size_t kNameSize = 49;
constexpr std::size_t kCardModelSize = 10;
constexpr uint32_t kCardConfigurationItem = 69;
constexpr uint8_t kCardOn66MHzBus = 66;
constexpr uint16_t kNewerControllerWord = 38;
constexpr uint32_t kProgramNameRefused = 1;

constexpr const char* kClassicProgram = "pcii29k.cof";
constexpr const char* kProgram = "vexa.cof";
constexpr const char* kClassicFpga = "pciifpga.rbf";
constexpr const char* kClassicFpga66 = "pciifpga_66.rbf";
constexpr const char* kNewerControllerFpga = "vexa40.rbf";
constexpr const char* kShiftedTimingFpga = "vexa10.rbf";
constexpr const char* kFpga = "vexa.rbf";

// `size` is capped at the buffer, so a caller can shorten the text but not overrun it. The buffer
// starts zeroed, so it reads as empty text if nothing is written.
std::string ReadIniText(const char* section, const char* key, const char* defaultValue,
                        std::size_t size, const char* iniPath) {
    std::array<char, kNameSize> buffer{};
    OrvelPlatform::ProfileReader::ReadString(section, key, defaultValue, buffer.data(),
                                             std::min(size, buffer.size()), iniPath);
    return buffer.data();
}

bool EqualsIgnoringCase(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right, [](char a, char b) {
        // The casts are needed because tolower is undefined for negative char values other than
        // EOF.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

// `name` in the folder of the detector INI file.
std::string BesideIniFile(const char* iniPath, const std::string& name) {
    // An INI path without a folder gives just `name`, relative to the working directory; an
    // absolute `name` replaces the folder altogether.
    return (std::filesystem::path(iniPath).parent_path() / name).string();
}

// Does one set-up: construct it, then call Run once. The steps share mFiles, whose result decides
// whether a later load still runs, and mNewerController, which steers the image, model and clock
// choices. It only borrows the head controller, settings and path, so they must outlive it.
class TControllerCardSetUp {
public:
    TControllerCardSetUp(Micro& micro, TAcqData& settings, const char* iniPath)
        : mMicro(micro), mSettings(settings), mIniPath(iniPath) {
        // The value is itself a section name, under which the file names are looked up later.
        // Without a head entry the lookups go to a section called "ERROR".
        mHeadSection = ReadIniText("System", "Head", "ERROR", kNameSize, mIniPath);
    }

    // The order matters: the hardware version must be read before ChooseFpga and
    // ChooseCardModelAndClock, which both test mNewerController. A failed program load does not
    // end the run; it only keeps the image from loading, and the names, model and clock are still
    // filled in.
    TControllerFiles Run(uint32_t result) {
        mFiles.result = result;
        LoadProgram();
        Micro::THardwareVersion hardware;
        mMicro.GetHardwareVersion(hardware);
        mNewerController = hardware.words[1] == kNewerControllerWord;
        ChooseFpga();
        ChooseCardModelAndClock();
        mFiles.fpgaPath = BesideIniFile(mIniPath, mFpgaName);
        if (mFiles.result == kResultSuccess && !mMicro.HasHighSpeedOption()) {
            mFiles.result = mMicro.LoadFlexFile(mFiles.fpgaPath.c_str());
        }
        // The newer controller reads out fast once its image is in (a high-speed card carries
        // its own and is given none).
        if (mNewerController && mFiles.result == kResultSuccess) {
            mMicro.SetFastReadout(true);
        }
        return mFiles;
    }

private:
    void LoadProgram() {
        // Only the classic controller takes its program name from the INI file; the others get the
        // fixed one.
        const std::string name = mMicro.IsClassicPCIController()
                                     ? ReadIniText(mHeadSection.c_str(), "CodeFile",
                                                   kClassicProgram, kNameSize, mIniPath)
                                     : std::string(kProgram);
        if (mMicro.IsUSB() && name.find("ERROR") != std::string::npos) {
            mFiles.result = kProgramNameRefused;
        }
        // The path is filled in even when the load is skipped, so the caller can see what was
        // chosen.
        mFiles.programPath = BesideIniFile(mIniPath, name);
        if (mFiles.result == kResultSuccess && !mMicro.HasHighSpeedOption()) {
            mFiles.result = mMicro.LoadCodeFile(mFiles.programPath.c_str());
        }
    }

    // The first matching branch wins. The newer controller is tested before the timing shift
    // because its own branch sets the shift to 1; in the other order a second set-up would find
    // that 1 and pick "vexa10.rbf" instead of "vexa40.rbf".
    void ChooseFpga() {
        if (mNewerController) {
            mFpgaName = kNewerControllerFpga;
            mMicro.SetTimingShift(1);
        } else if (mMicro.GetTimingShift() == 1) {
            mFpgaName = kShiftedTimingFpga;
        } else if (mMicro.IsClassicPCIController()) {
            mFpgaName =
                ReadIniText(mHeadSection.c_str(), "FlexFile", kClassicFpga, kNameSize, mIniPath);
            // Starts at 0, so a query that writes nothing leaves the name from the INI file in
            // place.
            uint8_t configuration = 0;
            mMicro.QueryDeviceItem(kCardConfigurationItem, configuration);
            // Only the standard image is swapped for its 66 variant, in whatever case the INI file
            // spells it: "PCIIFPGA.RBF" with byte 66 becomes "pciifpga_66.rbf", while a
            // differently named image is kept.
            if (EqualsIgnoringCase(mFpgaName, kClassicFpga) && configuration == kCardOn66MHzBus) {
                mFpgaName = kClassicFpga66;
            }
        } else {
            mFpgaName = kFpga;
        }
    }

    void ChooseCardModelAndClock() {
        // Tested ahead of the newer controller, so a card that is both gets a KCB-32 or KCB-33
        // model and 35 MHz, although ChooseFpga still names "vexa40.rbf" for it.
        if (mMicro.HasHighSpeedOption()) {
            mFiles.cardModel = mMicro.IsKCB33Controller() ? "KCB-33" : "KCB-32";
            mFiles.controllerClock = 35000000;
        } else if (mNewerController) {
            mFiles.cardModel = "KCB-31";
            mFiles.controllerClock = 27000000;
        } else if (mMicro.IsClassicPCIController()) {
            // Read into a buffer of 10 bytes: at most nine characters of the INI value.
            mFiles.cardModel =
                ReadIniText("System", "Controller", "KCB-019", kCardModelSize, mIniPath);
            mFiles.controllerClock = 1000000;
        } else {
            mFiles.cardModel = "KCB-29";
            mFiles.controllerClock = 10000000;
        }
        mSettings.mControllerClock = mFiles.controllerClock;
        mMicro.SetControllerCardModel(mFiles.cardModel.c_str());
    }

    Micro& mMicro;
    TAcqData& mSettings;
    const char* mIniPath;
    std::string mHeadSection;
    bool mNewerController = false;
    std::string mFpgaName;
    TControllerFiles mFiles;
};

}  // namespace

TControllerFiles SetUpControllerCard(Micro& micro, TAcqData& settings, const char* iniPath,
                                     uint32_t result) {
    return TControllerCardSetUp(micro, settings, iniPath).Run(result);
}
