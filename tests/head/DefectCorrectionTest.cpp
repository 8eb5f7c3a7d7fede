// Defect-column correction on simulated heads: the enable register and the 33-byte defect block
// as they arrive in the controller (device 112), translated by mirror, window and binning, and
// the per-camera upload cache that skips repeats.
#include "head/DefectCorrection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/AcqData.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/SimulatedHead.h"
#include "support/FileContents.h"
#include "support/ResultCodes.h"
#include "support/SimulatedHeadController.h"
#include "support/TempDirectory.h"
#include "util/Log.h"

namespace {

using Bytes = std::vector<uint8_t>;
using DefectList = TDefectCorrection::DefectList;

// Sends defect lists through TDefectCorrection to simulated heads and compares the I2C log with
// the expected blocks. Settings builds the acquisition data, Camera pairs a head with its
// controller, and Block gives the bytes that should arrive. WriteDefectCorrectionToFPGA translates
// the list and uploads it unless the same block went out before; PrepareHeadAcquisition first
// writes the enable register and uploads only if the binning allows the correction. The memory of
// the last upload belongs to the TDefectCorrection object, so each test makes its own.
constexpr uint8_t kController = TDefectCorrection::kControlDevice;
constexpr uint16_t kNone = TDefectCorrection::kEmpty;

// Builds the camera from INI text, as a simulation file would. The USB head needs its product id
// spelled out, while the PCI head takes the reader's default; at(0) throws if the text yields no
// camera.
OrvelSim::CameraDescription Head(const char* transport) {
    const std::string product = std::string(transport) == "usb" ? "ProductId=26\n" : "";
    return OrvelSim::SimulationDescriptionReader::ReadText(
               std::string("[Camera1]\nTransport=") + transport + "\n" + product,
               std::filesystem::temp_directory_path())
        .cameras.at(0);
}

// The defect block for `words`: register 99, then each word least significant byte first.
Bytes Block(const DefectList& words) {
    // The register number and 16 words of two bytes make the 33 bytes. Column 1013 is 0x03F5 and
    // goes out as 0xF5, 0x03.
    Bytes block{99};
    for (const uint16_t word : words) {
        block.push_back(static_cast<uint8_t>(word));
        block.push_back(static_cast<uint8_t>(word >> 8));
    }
    return block;
}

// The words are column and row in turn, up to eight pairs, and unused places hold kNone. The copy
// is not bounded by the array, so a longer list would write past its end.
DefectList Defects(std::initializer_list<uint16_t> pairs) {
    DefectList list;
    list.fill(kNone);
    std::copy(pairs.begin(), pairs.end(), list.begin());
    return list;
}

// One simulated camera (a USB Kolm-L head unless told otherwise) with its head controller.
struct Camera {
    // The body runs after both members are built, so clearing the log here drops the traffic of
    // their construction and the tests see only what the correction sends.
    explicit Camera(const char* transport = "usb") : head(Head(transport)) {
        head.Bus().Log().Clear();
    }

    // The blocks and enable values written to the controller, in order.
    std::vector<Bytes> BlocksSent() { return Writes(TDefectCorrection::kDefectRegister); }
    std::vector<Bytes> EnablesSent() { return Writes(TDefectCorrection::kEnableRegister); }

    // The register is the first byte of a write. The check for an empty transfer must come before
    // front(), which is undefined on an empty vector.
    std::vector<Bytes> Writes(uint8_t reg) {
        std::vector<Bytes> writes;
        for (const OrvelSim::I2CTransfer& transfer : head.Bus().Log().Transfers()) {
            if (transfer.address == kController &&
                transfer.direction == OrvelSim::I2CTransfer::Direction::Write &&
                !transfer.bytes.empty() && transfer.bytes.front() == reg) {
                writes.push_back(transfer.bytes);
            }
        }
        return writes;
    }

    // The controller refers to the head, so the head must be declared first.
    OrvelSim::SimulatedHead head;
    OrvelTest::SimulatedHeadController controller{head};
};

// Settings of a 1024-column, 512-row sensor with two amplifiers: amplifier 0 reads the columns in
// natural order, amplifier 1 mirrored. Image read mode over the whole sensor, correction on.
std::unique_ptr<TAcqData> Settings(const DefectList& defects) {
    auto settings = std::make_unique<TAcqData>();
    settings->no_horizontal_pixels = 1024;
    settings->no_vertical_pixels = 512;
    settings->crop.SetOriginalCCDXSize(1024);
    settings->mNumAmplifiers = 2;
    settings->mAmplifier = 0;
    settings->readout_mode = 4;
    settings->FullImageHStart = 1;
    settings->FullImageHEnd = 1024;
    settings->FullImageVStart = 1;
    settings->FullImageVEnd = 512;
    std::copy(defects.begin(), defects.end(), settings->mColumnCorrection);
    settings->mColumnCorrectionEnabled = 1;
    return settings;
}

// A new correction has sent nothing, which must not be mistaken for having sent an empty list. The
// FPGA may still hold old defects, and only an upload of empty entries clears them.
TEST(DefectCorrection, FirstUploadGoesOutEvenForAnEmptyList) {
    Camera camera;
    TDefectCorrection correction;
    const auto settings = Settings(Defects({}));
    EXPECT_EQ(correction.WriteDefectCorrectionToFPGA(*settings, camera.controller), kSuccess);
    const Bytes expected = Block(Defects({}));
    EXPECT_EQ(camera.BlocksSent(), std::vector<Bytes>{expected});
    // The head keeps the payload without the register number, hence the comparison from the second
    // byte.
    EXPECT_EQ(camera.head.Controller().Register(99), Bytes(expected.begin() + 1, expected.end()));
}

TEST(DefectCorrection, UnchangedSettingsSendNothingAndStillLogTheResult) {
    const OrvelTest::TempDirectory directory("orvel-defects-");
    const std::filesystem::path log = directory / "sdk.log";
    // Logging has to be running before the first upload so that both results are recorded.
    OrvelLog::Initialise(OrvelLog::Severity::debug, log, 104857600, 0);
    Camera camera;
    TDefectCorrection correction;
    const auto settings = Settings(Defects({10, 20}));
    EXPECT_EQ(correction.WriteDefectCorrectionToFPGA(*settings, camera.controller), kSuccess);
    EXPECT_EQ(correction.WriteDefectCorrectionToFPGA(*settings, camera.controller), kSuccess);
    // The log is closed before it is read back, so that both records are in the file.
    OrvelLog::Shutdown();

    // One block but two log records: the skipped upload also logs 20002, so a log line is no sign
    // of bus traffic.
    EXPECT_EQ(camera.BlocksSent().size(), 1u);
    const std::vector<std::string> lines = OrvelTest::ReadLines(log);
    const auto records = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("[WriteDefectCorrectionToFPGA@") != std::string::npos &&
               line.find("Column Correction I2C Write ReturnCode[ 20002 ]") != std::string::npos;
    });
    EXPECT_EQ(records, 2);
}

// The list itself doesn't change, but the translated columns do, so the upload has to follow the
// amplifier. The third call repeats the second and sends nothing, which leaves two blocks.
TEST(DefectCorrection, AmplifierOfAnotherDirectionForcesAnUpload) {
    Camera camera;
    TDefectCorrection correction;
    const auto settings = Settings(Defects({10, 5}));
    correction.WriteDefectCorrectionToFPGA(*settings, camera.controller);
    settings->mAmplifier = 1;
    correction.WriteDefectCorrectionToFPGA(*settings, camera.controller);
    correction.WriteDefectCorrectionToFPGA(*settings, camera.controller);

    // Width 1024 mirrored: column 10 is read as column 1013; the window stays 0 to 1023.
    const std::vector<Bytes> expected{Block(Defects({10, 5})), Block(Defects({1013, 5}))};
    EXPECT_EQ(camera.BlocksSent(), expected);
}

// The window covers columns 100 to 299 and rows 10 to 99 counted from 0. Column 299 becomes (299 -
// 100) / 4 = 49, column 150 becomes 12, and row 20 becomes (20 - 10) / 2 = 5. A defect outside
// loses both its words but keeps its place in the list, so the later pairs don't move up.
TEST(DefectCorrection, DefectsAreTranslatedIntoTheReadoutWindowAndBinning) {
    Camera camera;
    TDefectCorrection correction;
    const auto settings = Settings(Defects({
        99, 20,    // left of the window
        100, 20,   // first column
        299, 20,   // last column
        150, 3,    // above the first row: lands on row 0
        150, 200,  // below the last row
        300, 20,   // right of the window
    }));
    settings->FullImageHStart = 101;
    settings->FullImageHEnd = 300;
    settings->FullImageHBin = 4;
    settings->FullImageVStart = 11;
    settings->FullImageVEnd = 100;
    settings->FullImageVBin = 2;

    EXPECT_EQ(correction.WriteDefectCorrectionToFPGA(*settings, camera.controller), kSuccess);
    const DefectList expected = Defects({
        kNone,
        kNone,  //
        0,
        5,  //
        49,
        5,  //
        12,
        0,  //
        kNone,
        kNone,  //
        kNone,
        kNone,
    });
    EXPECT_EQ(camera.BlocksSent(), std::vector<Bytes>{Block(expected)});
}

// With the mirrored amplifier the offset counts from the window's right edge: 199 - 100 = 99, and
// 99 / 2 = 49. Mirroring over the whole sensor first and then applying the unmirrored window would
// drop this defect.
TEST(DefectCorrection, MirroredWindowKeepsTheDefectsItCovers) {
    Camera camera;
    TDefectCorrection correction;
    // Sensor columns 0 to 199 come out of the mirrored amplifier last column first: column 100
    // is the 100th read (offset 99, binned 49); column 1000 lies outside the window.
    const auto settings = Settings(Defects({1000, 7, 100, 7}));
    settings->mAmplifier = 1;
    settings->FullImageHEnd = 200;
    settings->FullImageHBin = 2;
    correction.WriteDefectCorrectionToFPGA(*settings, camera.controller);
    EXPECT_EQ(camera.BlocksSent(), std::vector<Bytes>{Block(Defects({kNone, kNone, 49, 7}))});
}

// The defect at column 8, row 8 is divided by the binning of the readout in use, so each expected
// pair shows which field was read: image binning of 2 by 4 gives 4 and 2. Track readouts and full
// vertical binning leave the row at 8, since they have only a horizontal binning here. Readout
// mode 5 needs mode 4 as well before the fast-kinetics binning applies.
TEST(DefectCorrection, BinningComesFromTheReadoutInUse) {
    struct Case {
        const char* readout;
        std::function<void(TAcqData&)> select;
        uint16_t column;
        uint16_t row;
    };
    const std::vector<Case> cases{
        {"image",
         [](TAcqData& s) {
             s.FullImageHBin = 2;
             s.FullImageVBin = 4;
         },
         4, 2},
        {"single track",
         [](TAcqData& s) {
             s.readout_mode = 3;
             s.SingleTrackHBin = 4;
         },
         2, 8},
        {"multi-track",
         [](TAcqData& s) {
             s.readout_mode = 1;
             s.MultiTrackHBin = 8;
         },
         1, 8},
        {"random track",
         [](TAcqData& s) {
             s.readout_mode = 2;
             s.CustomTrackHBin = 2;
         },
         4, 8},
        {"full vertical binning",
         [](TAcqData& s) {
             s.readout_mode = 0;
             s.mFVBHBin = 8;
         },
         1, 8},
        {"read mode 6",
         [](TAcqData& s) {
             s.readout_mode = 6;
             s.mReadMode6Tracks.mHorizontalBinning = 2;
             s.mReadMode6Tracks.mVerticalBinning = 4;
         },
         4, 2},
        {"fast kinetics",
         [](TAcqData& s) {
             s.readout_mode = 5;
             s.mode = 4;
             s.FKHBin = 4;
             s.FKVBin = 2;
         },
         2, 4},
        {"crop",
         [](TAcqData& s) {
             s.readout_mode = 5;
             s.crop.SetCropModeEnabled(true);
         },
         8, 8},
        {"none of them", [](TAcqData& s) { s.readout_mode = 5; }, 8, 8},
        {"binning 0 counts as 1",
         [](TAcqData& s) {
             s.FullImageHBin = 0;
             s.FullImageVBin = 0;
         },
         8, 8},
    };
    for (const Case& c : cases) {
        Camera camera;
        TDefectCorrection correction;
        const auto settings = Settings(Defects({8, 8}));
        c.select(*settings);
        EXPECT_EQ(correction.WriteDefectCorrectionToFPGA(*settings, camera.controller), kSuccess);
        EXPECT_EQ(camera.BlocksSent(), std::vector<Bytes>{Block(Defects({c.column, c.row}))})
            << c.readout;
    }
}

// At 26 the enable register is still written, with 0, so a correction left on earlier is turned
// off, but no block follows. Back at 25 the block goes out, since the skipped call had not
// recorded it as sent.
TEST(DefectCorrection, HorizontalBinningAbove25SwitchesTheCorrectionOff) {
    Camera camera;
    TDefectCorrection correction;
    const auto settings = Settings(Defects({8, 8}));
    // Both bytes are set so that the test can tell the full word, which GetEnable keeps, from the
    // low byte that reaches register 239.
    settings->mColumnCorrectionEnabled = 0x0101;
    settings->FullImageHBin = 26;
    EXPECT_EQ(correction.PrepareHeadAcquisition(*settings, camera.controller), kSuccess);
    EXPECT_EQ(correction.GetEnable(), 0);
    EXPECT_TRUE(camera.BlocksSent().empty());

    settings->FullImageHBin = 25;
    EXPECT_EQ(correction.PrepareHeadAcquisition(*settings, camera.controller), kSuccess);
    EXPECT_EQ(correction.GetEnable(), 0x0101);
    EXPECT_EQ(camera.BlocksSent().size(), 1u);
    // The enable register takes the low byte of the enable word.
    const std::vector<Bytes> enables{{239, 0}, {239, 1}};
    EXPECT_EQ(camera.EnablesSent(), enables);
}

// Only the horizontal binning of the readout in use counts: 25 passes, 26 doesn't, and a vertical
// binning of 100 is no obstacle. A 26 left in the settings of an unused readout is ignored. Fast
// kinetics is recognised by mode 4 even when the read mode is image, so its binning can fail the
// check there too.
TEST(DefectCorrection, EachReadoutsBinningIsLimitedOnItsOwn) {
    struct Case {
        const char* setting;
        std::function<void(TAcqData&)> apply;
        bool within;
    };
    const std::vector<Case> cases{
        {"image binning 25", [](TAcqData& s) { s.FullImageHBin = 25; }, true},
        {"image binning 26", [](TAcqData& s) { s.FullImageHBin = 26; }, false},
        {"image vertical binning 100", [](TAcqData& s) { s.FullImageVBin = 100; }, true},
        {"single-track binning 26 in image mode", [](TAcqData& s) { s.SingleTrackHBin = 26; },
         true},
        {"single-track binning 26",
         [](TAcqData& s) {
             s.readout_mode = 3;
             s.SingleTrackHBin = 26;
         },
         false},
        {"multi-track binning 26",
         [](TAcqData& s) {
             s.readout_mode = 1;
             s.MultiTrackHBin = 26;
         },
         false},
        {"random-track binning 26",
         [](TAcqData& s) {
             s.readout_mode = 2;
             s.CustomTrackHBin = 26;
         },
         false},
        {"full vertical binning 26",
         [](TAcqData& s) {
             s.readout_mode = 0;
             s.mFVBHBin = 26;
         },
         false},
        {"read mode 6 binning 26",
         [](TAcqData& s) {
             s.readout_mode = 6;
             s.mReadMode6Tracks.mHorizontalBinning = 26;
         },
         false},
        {"fast-kinetics binning 26 outside fast kinetics", [](TAcqData& s) { s.FKHBin = 26; },
         true},
        {"fast-kinetics binning 26 in image read mode",
         [](TAcqData& s) {
             s.mode = 4;
             s.FKHBin = 26;
         },
         false},
    };
    for (const Case& c : cases) {
        const auto settings = Settings(Defects({}));
        c.apply(*settings);
        EXPECT_EQ(TDefectCorrection::IsWithinLimits(*settings), c.within) << c.setting;
    }
}

// Each camera's FPGA gets its own upload: a list one camera received is still sent to another,
// and to a camera whose head controller was made anew.
TEST(DefectCorrection, EachCameraKeepsItsOwnUploadCache) {
    Camera first;
    Camera second;
    TDefectCorrection firstCorrection;
    TDefectCorrection secondCorrection;
    const auto settings = Settings(Defects({10, 20}));
    firstCorrection.WriteDefectCorrectionToFPGA(*settings, first.controller);
    secondCorrection.WriteDefectCorrectionToFPGA(*settings, second.controller);
    EXPECT_EQ(first.BlocksSent().size(), 1u);
    EXPECT_EQ(second.BlocksSent().size(), 1u);

    // A new correction object knows nothing of the earlier upload, so the first camera gets the
    // same list a second time.
    TDefectCorrection reopened;
    reopened.WriteDefectCorrectionToFPGA(*settings, first.controller);
    EXPECT_EQ(first.BlocksSent().size(), 2u);
}

// A failed upload must not be remembered as sent, or the retry with unchanged settings would be
// skipped and the FPGA would keep its old list.
TEST(DefectCorrection, FailedUploadIsReportedAndTriedAgain) {
    Camera camera;
    TDefectCorrection correction;
    const auto settings = Settings(Defects({10, 20}));
    // The fault covers the whole controller device, so neither the enable write nor the block can
    // get through until it is lifted.
    camera.head.Faults().SetI2CNack(kController, true);
    EXPECT_EQ(correction.PrepareHeadAcquisition(*settings, camera.controller),
              OrvelTest::SimulatedHeadController::kI2CFailure);

    camera.head.Faults().SetI2CNack(kController, false);
    EXPECT_EQ(correction.PrepareHeadAcquisition(*settings, camera.controller), kSuccess);
    const Bytes block = Block(Defects({10, 20}));
    EXPECT_EQ(camera.head.Controller().Register(99), Bytes(block.begin() + 1, block.end()));
}

TEST(DefectCorrection, UploadReachesAPciHeadThroughTheMailbox) {
    Camera camera("pci");
    TDefectCorrection correction;
    // Column 1023 and row 511 are the sensor's last ones and need both bytes of their words, so a
    // mailbox path that dropped or swapped bytes would show.
    const auto settings = Settings(Defects({3, 4, 1023, 511}));
    EXPECT_EQ(correction.PrepareHeadAcquisition(*settings, camera.controller), kSuccess);
    const std::vector<uint32_t> commands{27, 29};  // enable write, then the block
    EXPECT_EQ(camera.controller.mailboxCommands, commands);
    const Bytes block = Block(Defects({3, 4, 1023, 511}));
    EXPECT_EQ(camera.head.Controller().Register(99), Bytes(block.begin() + 1, block.end()));
    EXPECT_EQ(camera.head.Controller().RegisterByte(239), 1);
}

}  // namespace
