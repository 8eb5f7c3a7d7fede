// The program builder over the archive's master and channel files: a whole image build with its
// loop programs, the readout code rules, the geometry values Z, Pad and Fill, and the builds that
// fail (no master block, no readout region, unresolved variables) leaving no program behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pattern/GeneratorWalk.h"
#include "pattern/PatternGenerator.h"
#include "settings/AcqData.h"
#include "sim/head/SequencerChargeModel.h"
#include "sim/head/SequencerWalk.h"

namespace {

// The simulated PCI EMCCD head's channel 2G at 10 MHz with its master file.
void LoadArchiveHead(TPatternGenerator& generator) {
    generator.Allocate(0);
    ASSERT_EQ(generator.LoadChannelPatterns(0, "PATC97_2G.txt", nullptr), 0);
    ASSERT_EQ(generator.LoadMasterFile("mstr+emccd512.mst", nullptr), 0);
    generator.SetSpeedKey("2G10");
    generator.SetSpeedKeySuffix("");
    generator.SetVSTimingCode(1);
    generator.SetSecondTimingCode(2);
    generator.SetAcquisitionMode(1);
}

// A 512 x 512 EMCCD image, single scan, internal trigger, on a newer controller.
void ImageSettings(TAcqData& settings) {
    settings.mode = 1;
    settings.trigger_source = 0;
    settings.readout_mode = 4;
    settings.no_horizontal_pixels = 512;
    settings.no_vertical_pixels = 512;
    settings.FullResolution = 1;
    settings.NoDarkColumnsLeft = 12;
    settings.NoDarkColumnsRight = 12;
    settings.NoDarkRowsTop = 8;
    settings.NoDarkRowsBottom = 8;
    settings.NoOverScanLeft = 8;
    settings.FTStorageRows = 524;
    settings.EMCCDRegisterSize = 568;
    settings.exposure_time = 1e-3f;
    settings.miEngineVersion = 101;
    settings.readout_index = 0;
    settings.readout_channel[0] = 0;
    settings.mMasterPatternFile = "mstr+emccd512.mst";
    std::strncpy(settings.szHead, "DU-897_BV", sizeof(settings.szHead) - 1);
}

int32_t Lines(std::string_view text) {
    int32_t lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

}  // namespace

TEST(ProgramBuilder, ImageBuildSelectsItsBlockResolvesItsVariablesAndWritesEveryLevel) {
    TPatternGenerator generator;
    LoadArchiveHead(generator);
    TAcqData settings;
    ImageSettings(settings);

    ASSERT_EQ(generator.Build(settings), 0);
    EXPECT_EQ(generator.GetReadoutKey(), "SIHSIN");
    ASSERT_EQ(settings.sub_images.size(), 1u);
    EXPECT_EQ(settings.sub_images[0].right, 512);
    EXPECT_TRUE(generator.HasMainProgram());

    // ROWSTART shifts one row at a time, ROW reads its 512 pixels of one column each, FRAME runs
    // ROW for 512 rows.
    const TLoopBlock& level0 = *generator.GetLoopBlocks()->At(0);
    const TLoopBlock& level1 = *generator.GetLoopBlocks()->At(1);
    const TBlock* rowStart = nullptr;
    const TBlock* pixel = nullptr;
    for (int32_t b = 1; b <= level0.GetBlockCount(); ++b) {
        const TBlock* block = level0.GetBlockPtr(b);
        rowStart = block->GetName() == "ROWSTART" ? block : rowStart;
        pixel = block->GetName() == "PIXEL" ? block : pixel;
    }
    ASSERT_NE(rowStart, nullptr);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(rowStart->GetInstructionPtr(1)->GetRepeatText(), "1");
    EXPECT_EQ(pixel->GetInstructionPtr(1)->GetRepeatText(), "1");
    const TBlock& row = *level1.GetBlockPtr(4);
    ASSERT_EQ(row.GetName(), "ROW");
    EXPECT_EQ(row.GetInstructionPtr(2)->GetRepeatText(), "512");
    const TBlock& frame = *generator.GetLoopBlocks()->At(2)->GetBlockPtr(1);
    ASSERT_EQ(frame.GetName(), "FRAME");
    EXPECT_EQ(frame.GetInstructionPtr(5)->GetRepeatText(), "512");

    ASSERT_EQ(generator.BuildLoopPrograms(), 0);
    ASSERT_TRUE(generator.HasLoopPrograms());
    for (int32_t level = 0; level < 4; ++level) {
        const std::string_view text = generator.GetLoopProgram(level);
        ASSERT_TRUE(text.ends_with("-1\n")) << level;
        int32_t instructions = 0;
        const TLoopBlock& loopBlock = *generator.GetLoopBlocks()->At(level);
        for (int32_t b = 1; b <= loopBlock.GetBlockCount(); ++b) {
            instructions += loopBlock.GetBlockPtr(b)->GetInstructionCount();
        }
        // One line per instruction: levels above address blocks by instruction counts.
        EXPECT_EQ(Lines(text), instructions + 1) << level;
    }
    // Level 0: SHUTTER's last two words and EXPOSE's count resolve to "0"; ACCWAIT, whose one
    // word is "0" without an accumulate wait, still ends itself (line 0f). SKIPROWS skips no
    // row (its "0" is a zero line after its end, line 12); ROWEND drains the 12 dark columns
    // right of the image.
    EXPECT_EQ(generator.GetLoopProgram(0),
              "00000000 00000010 11111111 00000001        00 00h 01ff\n"
              "00000100 00000010 00000000 00000000        01 04h 0000\n"
              "00000100 00000010 00000000 00000000        02 04h 0000\n"
              "00000110 00000010 00000000 00000000        03 06h 0000\n"
              "00001001 00000000 00000000 00000000        04 09h 0000\n"
              "00001001 00000010 00000000 00000000        05 09h 0000\n"
              "00000000 00000000 00000000 00000000        06 00h 0000\n"
              "00000000 00000000 00000000 00000000        07 00h 0000\n"
              "00001011 00000000 00000000 00000000        08 0bh 0000\n"
              "00001011 00000000 00010010 00110100        09 0bh 3412\n"
              "00000100 00000010 00000000 00000000        0a 04h 0000\n"
              "00001110 00000000 00000000 00000000        0b 0eh 0000\n"
              "00001110 00000010 00000000 00000000        0c 0eh 0000\n"
              "00000110 00000000 00000000 00000000        0d 06h 0000\n"
              "00000110 00000010 00000000 00000000        0e 06h 0000\n"
              "00000000 00000010 00000000 00000000        0f 00h 0000\n"
              "00000100 00000000 00000000 00000000        10 04h 0000\n"
              "00000100 00000010 00000000 00000000        11 04h 0000\n"
              "00000000 00000000 00000000 00000000        12 00h 0000\n"
              "00010101 00000000 00000000 00000000        13 15h 0000\n"
              "00011001 00000000 00000000 00000000        14 19h 0000\n"
              "00011011 00000010 00000000 00000000        15 1bh 0000\n"
              "00011101 00000000 00000000 00000000        16 1dh 0000\n"
              "00011110 00000010 00000000 00000000        17 1eh 0000\n"
              "00011111 00000000 00000000 00000000        18 1fh 0000\n"
              "00011011 00000010 00001011 00000000        19 1bh 000b\n"
              "00011011 00000010 00000000 00000000        1a 1bh 0000\n"
              "-1\n");
    // Level 1: PREPARE's SHUTTER ends it; EXPOSURE's second EXPOSE is "0" (a zero line after the
    // first, which ends it); AFTEREXP ends with SKIPROWS; ROW runs PIXEL 512 times; ACCUMULATE of
    // "0" only is one zero line carrying the end (line 0b).
    EXPECT_EQ(generator.GetLoopProgram(1),
              "00000000 00000000 00000000 00000000        00 00h 0000\n"
              "00000010 00000000 00000000 00000000        01 02h 0000\n"
              "10000100 00000000 00000000 00000000        02 84h 0000\n"
              "10001000 00000000 00000000 00000000        03 88h 0000\n"
              "00000000 00000000 00000000 00000000        04 00h 0000\n"
              "00001011 00000000 00000000 00000000        05 0bh 0000\n"
              "00001101 00000000 00000000 00000000        06 0dh 0000\n"
              "10010000 00000000 00000000 00000000        07 90h 0000\n"
              "00010011 00000000 00000000 00000000        08 13h 0000\n"
              "00010110 00000000 11111111 00000001        09 16h 01ff\n"
              "10011000 00000000 00000000 00000000        0a 98h 0000\n"
              "10000000 00000000 00000000 00000000        0b 80h 0000\n"
              "-1\n");
    // Level 2: FRAME runs PREPARE, EXPOSURE once (its second word "0", a zero line after the
    // block), AFTEREXP, then ROW for 512 rows.
    EXPECT_EQ(generator.GetLoopProgram(2),
              "00000000 00000000 00000000 00000000        00 00h 0000\n"
              "00000011 00000000 00000000 00000000        01 03h 0000\n"
              "00000101 00000000 00000000 00000000        02 05h 0000\n"
              "10001000 00000000 11111111 00000001        03 88h 01ff\n"
              "00000000 00000000 00000000 00000000        04 00h 0000\n"
              "10001011 00000000 00000000 00000000        05 8bh 0000\n"
              "10001000 00000000 11111111 00000001        06 88h 01ff\n"
              "-1\n");
    // SERIES runs FRAME (line 0 of level 2) once, then ACCUMULATE (line 5) as the block's end.
    EXPECT_EQ(generator.GetLoopProgram(3),
              "00000000 00000000 00000000 00000000        00 00h 0000\n"
              "10000101 00000000 00000000 00000000        01 85h 0000\n"
              "-1\n");
}

TEST(ProgramBuilder, ReadoutCodeFollowsTheRulesInOrder) {
    struct TCase {
        const char* name;
        std::function<void(TAcqData&, TPatternGenerator&)> change;
        const char* code;
    };
    const std::vector<TCase> cases{
        {"old controller", [](TAcqData& s, auto&) { s.miEngineVersion = 0; }, "SINSIN"},
        {"trigger 12", [](TAcqData& s, auto&) { s.trigger_source = 12; }, "SEHPSN"},
        {"trigger 9", [](TAcqData& s, auto&) { s.trigger_source = 9; }, "SEHPIN"},
        {"FVB only",
         [](TAcqData& s, auto&) {
             s.mbInGaAsSensor = 1;
             s.miEngineVersion = 0;
         },
         "VINSIN"},
        {"fast kinetics overlap 12",
         [](TAcqData& s, TPatternGenerator& g) {
             s.mode = 4;
             g.SetAcquisitionMode(4);
             s.miEngineVersion = 0;
             s.mSchemeValues.mOverlap = 12;
         },
         "KIN12"},
        {"overlap of seven digits", [](TAcqData& s, auto&) { s.mSchemeValues.mOverlap = 1234567; },
         "KIH12345"},
        {"frame transfer",
         [](TAcqData& s, TPatternGenerator& g) {
             s.mode = 6;
             g.SetAcquisitionMode(6);
         },
         "FIHSIN"},
        {"external trigger without NK", [](TAcqData& s, auto&) { s.trigger_source = 1; }, "SEHSNK"},
        {"head reset", [](TAcqData& s, auto&) { s.mSchemeValues.mbHeadReset = 1; }, "CANSIN"},
        {"track series", [](TAcqData& s, auto&) { s.readout_mode = 6; }, "CINCDN"},
    };
    for (const TCase& c : cases) {
        TPatternGenerator generator;
        LoadArchiveHead(generator);
        TAcqData settings;
        ImageSettings(settings);
        c.change(settings, generator);
        generator.Build(settings);
        const std::string& code = generator.GetComposedCode();
        // A code past nine characters is cut and cannot name a block.
        EXPECT_EQ(code.substr(0, std::strlen(c.code)), c.code) << c.name;
        EXPECT_LE(code.size(), 9u) << c.name;
    }
}

TEST(ProgramBuilder, GeometryGivesTheRegisterMultipleAndTheStoragePadding) {
    struct TCase {
        int32_t width;
        int32_t registerSize;
        bool crop;
        int32_t Z;
    };
    // A + B + C + H = 12 + 12 + C + 8.
    const std::vector<TCase> cases{
        {668, 536, false, 0},  {668, 700, false, 1}, {668, 1399, false, 1},
        {668, 1400, false, 4}, {68, 536, true, 4},   {668, 536, true, 0},
    };
    for (const TCase& c : cases) {
        TPatternGenerator generator;
        LoadArchiveHead(generator);
        TAcqData settings;
        ImageSettings(settings);
        settings.mbPhotonCountingCamera = 1;  // EM output: conventional readout off
        settings.no_horizontal_pixels = c.width;
        settings.EMCCDRegisterSize = c.registerSize;
        if (c.crop) {
            settings.crop.SetCropModeEnabled(true);
        }
        generator.Build(settings);
        EXPECT_EQ(generator.BuildSettings().Z, c.Z) << c.width << " " << c.registerSize;
    }

    TPatternGenerator generator;
    LoadArchiveHead(generator);
    TAcqData settings;
    ImageSettings(settings);
    settings.FTStorageRows = 20;
    settings.NoDarkRowsBottom = 0;
    settings.FKRows = 3;
    generator.Build(settings);
    EXPECT_EQ(generator.BuildSettings().Pad, 11);
    EXPECT_EQ(generator.BuildSettings().Fill, 2);

    settings.FTStorageRows = 1;
    generator.Build(settings);
    EXPECT_EQ(generator.BuildSettings().Fill, 0);
}

TEST(ProgramBuilder, FailedBuildsLeaveNoProgramBehind) {
    struct TCase {
        const char* name;
        std::function<void(TAcqData&)> change;
        int32_t result;
    };
    const std::vector<TCase> cases{
        {"no master block", [](TAcqData& s) { s.trigger_source = 13; }, 3},
        {"overlap too long for the code", [](TAcqData& s) { s.mSchemeValues.mOverlap = 1234567; },
         3},
        {"read mode 5 has no region", [](TAcqData& s) { s.readout_mode = 5; }, 4},
        {"series of no track",
         [](TAcqData& s) {
             s.readout_mode = 6;
             s.mReadMode6Tracks.mTrackCount = 0;
         },
         4},
        {"zero binning",
         [](TAcqData& s) {
             s.FullResolution = 0;
             s.FullImageHBin = 0;
         },
         4},
    };
    for (const TCase& c : cases) {
        TPatternGenerator generator;
        LoadArchiveHead(generator);
        TAcqData settings;
        ImageSettings(settings);
        ASSERT_EQ(generator.Build(settings), 0);
        ASSERT_EQ(generator.BuildLoopPrograms(), 0);

        c.change(settings);
        EXPECT_EQ(generator.Build(settings), c.result) << c.name;
        EXPECT_FALSE(generator.HasMainProgram()) << c.name;
        EXPECT_FALSE(generator.HasLoopPrograms()) << c.name;
        EXPECT_EQ(generator.BuildLoopPrograms(), 3) << c.name;
        EXPECT_FALSE(generator.HasLoopPrograms()) << c.name;
        EXPECT_EQ(generator.GetReadoutKey(), "SIHSIN") << c.name;
    }
}

TEST(ProgramBuilder, NoLoopBlockArrayBuildsNothing) {
    TPatternGenerator generator;
    TAcqData settings;
    ImageSettings(settings);
    EXPECT_EQ(generator.Build(settings), 3);
    EXPECT_EQ(generator.BuildLoopPrograms(), 3);
}

TEST(ProgramBuilder, BrentaHeadModelIsUpperCasedAndSetsTheArcValue) {
    TPatternGenerator generator;
    LoadArchiveHead(generator);
    TAcqData settings;
    ImageSettings(settings);
    std::strncpy(settings.szHead, "Brenta", sizeof(settings.szHead) - 1);
    settings.mHeadModel = "qu771_br,dd";
    generator.Build(settings);
    EXPECT_EQ(settings.mHeadModel, "QU771_BR,DD");
    EXPECT_EQ(generator.BuildSettings().ARC, 512);
}

namespace {

// Trailer counts ("... LL AAh CCCC") of a loop program's lines.
std::vector<std::string> Counts(std::string_view text) {
    std::vector<std::string> counts;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end - start);
        if (line != "-1") {
            counts.emplace_back(line.substr(line.rfind(' ') + 1));
        }
        start = end + 1;
    }
    return counts;
}

TTrackArea Track(int32_t bottom, int32_t height) {
    return TTrackArea{1, bottom + height - 1, 512, bottom, height, 1};
}

// Builds `tracks` as random tracks with their loop programs, in acquisition mode `mode` (1 single
// scan, 6 frame transfer) through output amplifier `amplifier` (0 EM, 1 conventional).
void BuildRandomTracks(TPatternGenerator& generator, const std::vector<TTrackArea>& tracks,
                       int32_t mode = 1, int32_t amplifier = 0) {
    LoadArchiveHead(generator);
    generator.SetAcquisitionMode(mode);
    TAcqData settings;
    ImageSettings(settings);
    settings.mode = static_cast<uint8_t>(mode);
    settings.mAmplifier = amplifier;
    settings.readout_mode = 2;
    settings.mbTrackSetUp = 1;
    settings.RandomTrack.noTracks = static_cast<int32_t>(tracks.size());
    settings.RandomTrack.Tracks = tracks;
    ASSERT_EQ(generator.Build(settings), 0) << mode;
    ASSERT_EQ(generator.BuildLoopPrograms(), 0) << mode;
}

}  // namespace

TEST(ProgramBuilder, RandomTracksWriteEachRowRoutineOncePerDistinctCount) {
    struct TCase {
        std::vector<TTrackArea> tracks;
        std::vector<std::string> rowCounts;  // VS-st RTDUMP and VS-im RTREAD words, in order
    };
    const std::vector<TCase> cases{
        // Read rows 10, 10 after dump rows 5, 5: one dump routine, one read routine.
        {{Track(1, 10), Track(16, 10), Track(31, 10)}, {"0009", "0004"}},
        // Read rows 10, 20 after dump rows 5, 5: the read routine twice.
        {{Track(1, 10), Track(16, 10), Track(31, 20)}, {"0009", "0013", "0004"}},
    };
    for (const TCase& c : cases) {
        TPatternGenerator generator;
        ASSERT_NO_FATAL_FAILURE(BuildRandomTracks(generator, c.tracks));
        EXPECT_EQ(generator.GetReadoutKey(), "SIHCIN");
        ASSERT_TRUE(generator.HasLoopPrograms());
        const std::vector<std::string> counts = Counts(generator.GetLoopProgram(0));
        // KEEPCLN, EXPOSE, ENDDUMP, BLOCK5D, PIXEL, ROWEND and the first track's SKIPROWS and
        // FIRSTROWS lead (16 words); each read routine is 3 words, then the dump routine.
        constexpr size_t kLead = 16;
        constexpr size_t kReadRoutine = 3;
        std::vector<std::string> rowCounts;
        const size_t reads = c.rowCounts.size() - 1;
        for (size_t k = 0; k <= reads && kLead + kReadRoutine * k < counts.size(); ++k) {
            rowCounts.push_back(counts[kLead + kReadRoutine * k]);
        }
        EXPECT_EQ(rowCounts, c.rowCounts) << generator.GetLoopProgram(0);
        const auto walkable = generator.GetLoopProgram(4);
        EXPECT_TRUE(walkable.ends_with("-1\n"));
    }
}

using OrvelTest::WalkOf;

namespace {

// The pattern runs of a program's series, as the patterns' words and the times each runs, that
// move or read charge past the first move of the image area as a whole: the keep-clean of a
// single scan, the move into the store of a frame transfer. Exposure patterns are left out: a
// frame-transfer frame exposes while the store is read, so they run for less time there.
std::vector<std::pair<std::vector<uint64_t>, uint64_t>> SeriesReadout(
    const OrvelSim::SequencerWalk& walk) {
    std::vector<std::pair<std::vector<uint64_t>, uint64_t>> runs;
    bool areaMoved = false;
    for (const OrvelSim::SequencerWalk::PatternRun& run : walk.PatternSequence(4, 0)) {
        const std::optional<std::vector<uint64_t>> words = walk.PatternWords(run.address);
        if (!words) {
            return {};
        }
        const OrvelSim::PatternEffect effect = OrvelSim::PatternEffect::Of(*words);
        if (effect.exposure) {
            continue;
        }
        if (!areaMoved && !effect.serial && effect.rowMoves > 0) {
            areaMoved = true;
            continue;
        }
        // Runs of one pattern that the left-out runs parted are one run.
        if (!runs.empty() && runs.back().first == *words) {
            runs.back().second += run.times;
        } else {
            runs.emplace_back(*words, run.times);
        }
    }
    return runs;
}

}  // namespace

TEST(ProgramBuilder, FrameTransferRandomTracksReadEachFrameAsASingleScanDoes) {
    // Tracks of 10 rows at rows 1, 16 and 31, and of 10, 20 rows with gaps 5, 9.
    const std::vector<std::vector<TTrackArea>> layouts{
        {Track(1, 10), Track(16, 10), Track(31, 10)},
        {Track(1, 10), Track(16, 10), Track(31, 20)},
    };
    for (const auto& tracks : layouts) {
        std::vector<std::pair<std::vector<uint64_t>, uint64_t>> singleScan;
        for (const int32_t mode : {1, 6}) {
            TPatternGenerator generator;
            ASSERT_NO_FATAL_FAILURE(BuildRandomTracks(generator, tracks, mode));
            EXPECT_EQ(generator.GetReadoutKey(), mode == 1 ? "SIHCIN" : "FIHCIN");
            // A series of one frame in either mode.
            const auto series = SeriesReadout(WalkOf(generator));
            ASSERT_FALSE(series.empty()) << mode;
            if (mode == 1) {
                singleScan = series;
                continue;
            }
            EXPECT_TRUE(series == singleScan) << generator.GetLoopProgram(3);
        }
    }
}

namespace {

// What the program the generator built reads from a 512 x 512 sensor, run from its top level
// through the simulated head's charge model from the first exposure on, as the head's frame
// reader follows a frame: what moves before it (a keep-clean) leaves no charge the frame reads.
struct TChargeReading {
    std::vector<OrvelSim::BinRow> rows;
    bool regular = false;
};

TChargeReading ReadThroughTheHead(TPatternGenerator& generator) {
    const OrvelSim::SequencerWalk walk = WalkOf(generator);
    std::optional<OrvelSim::ChargeModel> model;
    const std::optional<int32_t> top = walk.TopLevel();
    if (!top) {
        return {};
    }
    std::map<int32_t, OrvelSim::PatternEffect> effects;
    const auto end = walk.Visit(*top, 0, [&](const OrvelSim::SequencerWalk::PatternRun& run) {
        auto found = effects.find(run.address);
        if (found == effects.end()) {
            const auto words = walk.PatternWords(run.address);
            if (!words) {
                return false;
            }
            found = effects.emplace(run.address, OrvelSim::PatternEffect::Of(*words)).first;
        }
        if (!model && found->second.exposure) {
            model.emplace(512, 512);
        }
        if (model) {
            model->Run(found->second, run.times);
        }
        return true;
    });
    if (end != OrvelSim::SequencerWalk::VisitEnd::completed || !model) {
        return {};
    }
    return {model->BinRows(), model->Regular()};
}

}  // namespace

// Tracks right of the first column and binned are read as an image row is: the register's
// settle element and the columns left of the tracks drained, XBIN columns summed per pixel.
TEST(ProgramBuilder, RandomTracksReadTheirColumnsInTheirBins) {
    // Columns 101 to 300 in bins of 2; 10 rows at row 1, 10 at row 16 and 20 at row 35.
    std::vector<TTrackArea> tracks;
    for (const auto& [bottom, height] : {std::pair{1, 10}, {16, 10}, {35, 20}}) {
        tracks.push_back(TTrackArea{101, bottom + height - 1, 300, bottom, height, 2});
    }
    // Single scan and frame transfer, through the EM and the conventional output (whose pair
    // routines leave their closing word out).
    for (const auto& [mode, amplifier] : {std::pair{1, 0}, {6, 0}, {1, 1}, {6, 1}}) {
        const std::string what = std::to_string(mode) + (amplifier == 0 ? " EM" : " conventional");
        TPatternGenerator generator;
        ASSERT_NO_FATAL_FAILURE(BuildRandomTracks(generator, tracks, mode, amplifier)) << what;
        const TChargeReading reading = ReadThroughTheHead(generator);
        EXPECT_TRUE(reading.regular) << what;
        ASSERT_FALSE(reading.rows.empty()) << what;
        std::vector<OrvelSim::Span> rows;
        for (const OrvelSim::BinRow& row : reading.rows) {
            EXPECT_EQ(row.left, 101) << what;
            EXPECT_EQ(row.binWidth, 2) << what;
            EXPECT_EQ(row.bins, 100) << what;
            rows.push_back(row.rows);
        }
        // Each track once, its rows summed, the first too and none twice: the rows below a
        // track and between tracks dumped, no more.
        const std::vector<OrvelSim::Span> expected{{1, 10}, {16, 25}, {35, 54}};
        std::string read;
        for (const OrvelSim::Span& span : rows) {
            read += " " + std::to_string(span.first) + "-" + std::to_string(span.last);
        }
        EXPECT_TRUE(rows == expected) << what << ": rows" << read;
    }
}
