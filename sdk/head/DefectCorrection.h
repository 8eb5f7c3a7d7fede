// Defect-column correction in the FPGA of Vexa Ultra and Kolm-L heads: switches the correction
// on or off and uploads the head's defect list translated into the coordinates of the current
// readout, skipping the upload when the camera's FPGA already holds exactly that list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class IHeadController;
class TAcqData;

// One per camera, owned with its head controller: the upload cache describes what that
// camera's FPGA last received, so it must neither be shared nor outlive the camera.
class TDefectCorrection {
public:
    static constexpr uint8_t kControlDevice = 112;
    static constexpr uint8_t kEnableRegister = 239;
    static constexpr uint8_t kDefectRegister = 99;
    static constexpr int32_t kMaxHorizontalBinning = 25;
    static constexpr std::size_t kDefectWords = 16;  // eight (column, row) pairs
    static constexpr std::size_t kDefectBlockBytes = 1 + 2 * kDefectWords;
    static constexpr uint16_t kEmpty = 0xFFFF;

    using DefectList = std::array<uint16_t, kDefectWords>;

    TDefectCorrection();

    // Before each acquisition of a Vexa Ultra or Kolm-L head, once the amplifier's direction
    // code reached the FPGA: the settings' correction enable word (0 when the binning is beyond
    // what the FPGA corrects) goes to the enable register, and when it is not 0 the list is
    // uploaded. Returns 20002 or the failed upload's result code.
    uint32_t PrepareHeadAcquisition(const TAcqData& settings, IHeadController& head);

    // Remembers `enable` and writes its low byte to the enable register; the write's result is
    // not needed (a missed enable shows in the next preparation's write).
    void SetEnable(uint16_t enable, IHeadController& head);
    uint16_t GetEnable() const { return mEnable; }

    // False when the horizontal binning of any readout the settings hold is above
    // kMaxHorizontalBinning; vertical binning is not limited.
    static bool IsWithinLimits(const TAcqData& settings);

    // Translates the settings' defect list to the current readout and sends it in one 33-byte
    // block, unless list, amplifier direction and window equal the last successful upload.
    // Returns 20002 when nothing had to be sent or the block went out, else the block write's
    // code (the cache is then left as it was, so the next call tries again). Logs the result.
    uint32_t WriteDefectCorrectionToFPGA(const TAcqData& settings, IHeadController& head);

private:
    // Zero-based window of the readout, columns mirrored like the defects.
    struct TWindow {
        uint16_t firstColumn = 0;
        uint16_t firstRow = 0;
        uint16_t lastColumn = 0;
        uint16_t lastRow = 0;
        uint16_t horizontalBinning = 0;
        uint16_t verticalBinning = 0;

        bool operator==(const TWindow&) const = default;
    };
    struct TBinning {
        int32_t horizontal = 1;
        int32_t vertical = 1;
    };

    static TBinning GetBinning(const TAcqData& settings);
    static int32_t DetectorWidth(const TAcqData& settings);
    static TWindow ReadoutWindow(const TAcqData& settings);
    static void MirrorColumns(const DefectList& defects, int32_t width, DefectList& work,
                              TWindow& window);
    bool HasChanged(const DefectList& defects, const TWindow& window) const;
    static void MapToReadout(const TWindow& window, uint16_t& column, uint16_t& row);
    static std::array<uint8_t, kDefectBlockBytes> BuildBlock(const DefectList& work,
                                                             const TWindow& window);

    uint16_t mEnable = 0;
    int32_t mCurrentDirection = 0;
    // The cache starts impossible to match, so a camera's first upload always goes out.
    int32_t mUploadedDirection = -1;
    DefectList mUploadedList{};
    TWindow mUploadedWindow;
};
