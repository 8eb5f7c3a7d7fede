// Readout pattern selection by the head controller: the pattern reload and its USB bracket, crop
// support from the head model and the pattern file's blocks, the FIHCDN variant, and the
// random-track check's refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MicroSimulation.h"
#include "head/Micro.h"
#include "settings/AcqData.h"

namespace OrvelTest {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kController = 112;

std::string PatternBlock(const std::string& name) {
    // The smallest block that these tests need: a description line and one empty loop. Closing
    // tags use a backslash, which is doubled in the source.
    return "<" + name + "><description>\n<LB1>\n<\\LB1>\n<\\" + name + ">\n";
}

std::vector<Bytes> Register35Writes(const std::vector<OrvelSim::I2CTransfer>& traffic) {
    std::vector<Bytes> writes;
    for (const Bytes& bytes : WritesTo(traffic, kController)) {
        // The empty check comes first because bytes[0] must not be read from a write without data.
        if (!bytes.empty() && bytes[0] == 35) {
            writes.push_back(bytes);
        }
    }
    return writes;
}

TEST_F(MicroUsbTest, UsbPatternReloadIsBracketedByRegister35) {
    AttachProgrammedCamera(12);
    Micro& micro = MakeMicro();
    ASSERT_EQ(micro.OpenDevice(false), kSuccess);
    TAcqData& settings = Slots().Settings(0);
    Head().Bus().Log().Clear();
    micro.ReloadReadoutPattern(settings);
    // Nothing has set the flag yet, so the call must return before the first bracket write.
    EXPECT_TRUE(Traffic().empty()) << "a head without the Vexa flag is left alone";

    micro.SetEMCCDHead(true);
    micro.ReloadReadoutPattern(settings);
    const auto writes = WritesTo(Traffic(), kController);
    // At least two writes are needed for front() and back() to be different entries; with a single
    // one the bracket could not be told apart.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.front(), (Bytes{35, 0}));
    EXPECT_EQ(writes.back(), (Bytes{35, 1}));
}

TEST_F(MicroPciTest, PciPatternReloadHasNoBracket) {
    Micro& micro = OpenMicro();
    // The flag is set so that the missing bracket comes from the PCI transport and not from the
    // early return seen above.
    micro.SetEMCCDHead(true);
    Head().Bus().Log().Clear();
    micro.ReloadReadoutPattern(Slots().Settings(0));
    EXPECT_TRUE(Register35Writes(Traffic()).empty());
}

// Pattern files in the detector.ini's folder, which the INI lets the SDK read.
class MicroPatternFileTest : public MicroTest {
protected:
    std::string Master(const std::string& name, const std::vector<std::string>& blocks) {
        const std::filesystem::path file = Directory() / name;
        std::ofstream stream(file);
        // SIHSIN is in each file made here, so a file with no extra blocks is still a readable
        // pattern file and not an empty one.
        stream << "FileVersion = 1\n" << PatternBlock("SIHSIN");
        for (const std::string& block : blocks) {
            stream << PatternBlock(block);
        }
        // The stream is closed when it goes out of scope on return, so the file is complete before
        // a caller hands it to the controller.
        return file.string();
    }
    Micro& DemoMicro(int32_t productId) {
        // The product comes from the INI in demo mode, so the file has to be written before
        // MakeMicro. Each call rewrites it and makes the controller anew.
        WriteIni("[System]\nTryDir=1\nDemoMode=1\nProductID=" + std::to_string(productId) + "\n");
        return MakeMicro();
    }
};

TEST_F(MicroPatternFileTest, CropSupportFollowsModelBoardAndBlocks) {
    const std::string none = Master("none.txt", {});
    const std::string three = Master("three.txt", {"VIHFIN", "VEHFIN", "SIHFIN"});
    const std::string four = Master("four.txt", {"VIHFIN", "VEHFIN", "SIHFIN", "SEHFIN"});
    struct Case {
        int32_t productId;
        int32_t boardId;
        std::string file;
        bool supported;
    };
    // Product 12 depends on its board: 2 is refused and 3 accepted. Product 0 depends on the file
    // and needs all four blocks, so three are not enough. Products 14 and 26 need none of them.
    // Product 1 is refused for the file named Pat_InGaAs.txt alone, and a missing file gives no
    // support.
    const Case cases[] = {
        {12, 2, none, false},
        {12, 3, none, true},
        {0, 0, three, false},
        {0, 0, four, true},
        {14, 0, none, true},
        {26, 0, none, true},
        {1, 0, "Pat_InGaAs.txt", false},
        {1, 0, none, true},
        {0, 0, "missing.txt", false},
    };
    for (const Case& c : cases) {
        Micro& micro = DemoMicro(c.productId);
        micro.SetFrontEndBoardId(c.boardId);
        EXPECT_EQ(micro.UpdateCropModeSupport(c.file), c.supported)
            << c.productId << " board " << c.boardId << " " << c.file;
        // The answer is also kept in the controller, and the flag must agree with the value just
        // returned.
        EXPECT_EQ(micro.GetCropFlag(), c.supported);
    }
}

TEST_F(MicroPatternFileTest, CropAreaIsUsedOnACropCapableHead) {
    Micro& micro = DemoMicro(14);
    // The crop area is used only on a head that supports it, so support is settled first and the
    // test stops without it.
    ASSERT_TRUE(micro.UpdateCropModeSupport(Master("none.txt", {})));
    TAcqData& s = Slots().Settings(0);
    s.no_horizontal_pixels = 512;
    s.no_vertical_pixels = 512;
    micro.ApplyCropArea(s);
    s.crop.SetCropXEnd(50);
    s.crop.SetCropYEnd(20);
    s.crop.SetCropModeEnabled(true);
    s.readout_mode = 4;
    micro.ApplyCropArea(s);
    // The crop ends count from 1 and the crop starts at the first pixel, so an end of 50 gives 50
    // columns and an end of 20 gives 20 rows.
    EXPECT_EQ(s.no_horizontal_pixels, 50);
    EXPECT_EQ(s.no_vertical_pixels, 20);
}

TEST_F(MicroPatternFileTest, FIHCDNNeedsAOneRowRegisterAndTheBlock) {
    Micro& micro = DemoMicro(0);
    TAcqData& s = Slots().Settings(0);
    s.mMasterPatternFile = Master("fihcdn.txt", {"FIHCDN"});
    s.mbPhotonCountingCamera = 1;
    struct Case {
        int32_t registerSize;
        int32_t width;
        bool expected;
    };
    // The register must hold the image width exactly once in whole numbers: 600/512 and 512/512
    // give 1, 1024/512 gives 2 and 511/512 gives 0. Widths of 0 and below are refused, which also
    // keeps them out of any division.
    for (const Case& c : {Case{1024, 512, false}, Case{600, 512, true}, Case{512, 512, true},
                          Case{511, 512, false}, Case{600, 0, false}, Case{600, -4, false}}) {
        s.EMCCDRegisterSize = c.registerSize;
        s.no_horizontal_pixels = c.width;
        EXPECT_EQ(micro.HasFIHCDNPattern(s), c.expected) << c.registerSize << "/" << c.width;
    }
    // Sizes that passed above are put back, because the loop ends on a bad width. Only the missing
    // block can now cause the refusal.
    s.EMCCDRegisterSize = 600;
    s.no_horizontal_pixels = 512;
    s.mMasterPatternFile = Master("plain.txt", {});
    EXPECT_FALSE(micro.HasFIHCDNPattern(s));
    s.mbPhotonCountingCamera = 0;
    // The block is present again and the sizes still fit, so this refusal comes from the cleared
    // photon-counting flag.
    s.mMasterPatternFile = Master("again.txt", {"FIHCDN"});
    EXPECT_FALSE(micro.HasFIHCDNPattern(s));
}

std::string SubBlock(const std::string& name, int lines) {
    std::string text = "<" + name + ">\n";
    for (int line = 0; line < lines; ++line) {
        // One shift line with its five tab-separated values, repeated so that each loop gets the
        // length its caller asks for.
        text += "HS\t1\t0\t0\t0\t0\n";
    }
    return text + "<\\" + name + ">\n";
}

// A random-track block of the high-speed family with the loops the check needs.
std::string RandomTrackBlock(const std::string& name) {
    return "<" + name + "><random tracks>\n<LB1>\n" + SubBlock("PRE", 4) + SubBlock("READROWS", 3) +
           SubBlock("DUMPROWS", 2) + "<\\LB1>\n<LB2>\n" + SubBlock("RTPART2R", 2) +
           "<\\LB2>\n<LB3>\n" + SubBlock("RNDTRKS", 2) + "<\\LB3>\n<LB4>\n" +
           SubBlock("BLOCK2", 3) + "<\\LB4>\n<\\" + name + ">\n";
}

TEST_F(MicroPatternFileTest, RandomTracksFitTheHighSpeedBlock) {
    Micro& micro = DemoMicro(0);
    TAcqData& s = Slots().Settings(0);
    s.miEngineVersion = 101;  // a newer controller: the high-speed ("H") blocks
    s.SetIniFileName(IniPath());
    s.no_vertical_pixels = 1024;
    const std::filesystem::path file = Directory() / "tracks.txt";
    // The stream is a temporary and closes at the end of this statement, so the whole file is on
    // disk before the check reads it.
    std::ofstream(file) << "FileVersion = 1\n" << RandomTrackBlock("SIHCIN");
    s.mMasterPatternFile = file.string();
    const std::vector<TTrackRows> tracks{{10, 20}, {40, 50}};
    EXPECT_EQ(micro.CheckRandomTrackPattern(s, tracks), 20002u);
    // Nothing but the version changes. At 101 the block looked for is SIHCIN, which the file has;
    // at 100 it is SINCIN, and the same tracks are refused.
    s.miEngineVersion = 100;  // "SINCIN" is not in the file
    EXPECT_EQ(micro.CheckRandomTrackPattern(s, tracks), 20094u);
}

TEST_F(MicroPatternFileTest, RandomTracksAreRefusedWithoutTracksTrigger10OrMasterFile) {
    Micro& micro = DemoMicro(0);
    TAcqData& s = Slots().Settings(0);
    const std::vector<TTrackRows> tracks{{10, 20}, {40, 50}};
    EXPECT_EQ(micro.CheckRandomTrackPattern(s, {}), 20094u);
    s.trigger_source = 10;
    EXPECT_EQ(micro.CheckRandomTrackPattern(s, tracks), 20094u);
    // The trigger source is put back to 0 so that only the missing file is left to fail. Its code,
    // 20006, differs from the 20094 given for a request that does not fit.
    s.trigger_source = 0;
    s.mMasterPatternFile = "missing.txt";
    EXPECT_EQ(micro.CheckRandomTrackPattern(s, tracks), 20006u) << "no master file to read";
}

}  // namespace
}  // namespace OrvelTest
