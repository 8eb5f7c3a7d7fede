// The SRN readout capability of simulated heads with and without the scratch registers: the
// support level from registers, firmware build and pattern blocks, and the register test's
// exact traffic on the controller (content saved first, restored after a good test only).
#include "head/ReadoutCapabilityProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/SimulatedHead.h"
#include "support/SimI2CInterface.h"
#include "support/TempDirectory.h"
#include "util/OrvelException.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Direction = OrvelSim::I2CTransfer::Direction;

// The address comes from the probe's own constant, so the traffic filter, the expected transfers
// and the injected NACK all name the device the probe really talks to.
constexpr uint8_t kController = TReadoutCapabilityProbe::kControlDevice;

// Runs a three-line description text through the normal reader instead of filling the struct by
// hand; at(0) throws if the reader produced no camera, so a rejected text fails the test at once.
OrvelSim::CameraDescription Head(bool scratchRegisters) {
    return OrvelSim::SimulationDescriptionReader::ReadText(
               std::string("[Camera1]\nTransport=pci\nScratchRegisters=") +
                   (scratchRegisters ? "1" : "0") + "\n",
               std::filesystem::temp_directory_path())
        .cameras.at(0);
}

// The closing tags use a backslash: "SEHSRN" gives <SEHSRN><description>, an empty LB1 section,
// then <\SEHSRN>.
std::string PatternBlock(const std::string& name) {
    return "<" + name + "><description>\n<LB1>\n<\\LB1>\n<\\" + name + ">\n";
}

// Pattern files on disk, read through a detector.ini that allows the disk.
class PatternFolder {
public:
    // The stream is a temporary that is destroyed at the end of the statement, so the ini file is
    // flushed and closed before a path to it is handed out.
    PatternFolder() { std::ofstream(mDirectory / "detector.ini") << "[System]\nTryDir=1\n"; }

    // A master file with the given six-letter blocks; returns its path.
    std::string Master(const std::vector<std::string>& blocks) {
        // The counter keeps names unique within one folder (master0.mst, master1.mst, ...), so a
        // loop over cases does not overwrite the file of an earlier case.
        const std::filesystem::path file =
            mDirectory / ("master" + std::to_string(mFiles++) + ".mst");
        std::ofstream stream(file);
        // The SIHSIN block is written even for an empty list, so "neither block" means a readable
        // file lacking the two blocks, not an empty file.
        stream << "FileVersion = 1\n" << PatternBlock("SIHSIN");
        for (const std::string& block : blocks) {
            stream << PatternBlock(block);
        }
        // The stream closes on return, so the caller's probe sees the complete file.
        return file.string();
    }

    std::string Ini() const { return (mDirectory / "detector.ini").string(); }

private:
    OrvelTest::TempDirectory mDirectory{"orvel-srnprobe-"};
    int mFiles = 0;
};

class ReadoutCapabilityProbeTest : public ::testing::Test {
protected:
    struct Run {
        int32_t level;
        bool registersWritable;
    };

    // Builds a bus and a probe for one call and keeps only the two results. The head belongs to
    // the caller and outlives both, so its bus log can still be examined afterwards.
    Run Probe(OrvelSim::SimulatedHead& head, bool registerTest, uint16_t build, bool buildCheck,
              const std::string& patternFile) {
        OrvelTest::SimI2CInterface bus(head);
        // The string behind patterns.Ini() lives only until this declaration ends, which covers
        // the constructor but not the getter calls below.
        const TReadoutCapabilityProbe probe(&bus, registerTest, build, buildCheck,
                                            patternFile.c_str(), patterns.Ini().c_str(), nullptr);
        return {probe.GetSupportLevel(), probe.GetRegistersWritable()};
    }

    // The transfers to the controller, in order.
    static std::vector<OrvelSim::I2CTransfer> ControllerTraffic(OrvelSim::SimulatedHead& head) {
        // Transfers to other addresses are dropped, so the comparisons do not depend on what else
        // was logged on the bus.
        std::vector<OrvelSim::I2CTransfer> traffic;
        for (const OrvelSim::I2CTransfer& transfer : head.Bus().Log().Transfers()) {
            if (transfer.address == kController) {
                traffic.push_back(transfer);
            }
        }
        return traffic;
    }

    static OrvelSim::I2CTransfer Sent(Bytes bytes) {
        return {Direction::Write, kController, std::move(bytes), OrvelSim::I2CResult::Ack};
    }
    // For a read, the bytes are those the device returned; for a write, they are the register
    // number followed by any data.
    static OrvelSim::I2CTransfer Received(Bytes bytes) {
        return {Direction::Read, kController, std::move(bytes), OrvelSim::I2CResult::Ack};
    }

    // The test framework builds a new fixture for each test, so every test starts with its own
    // folder and with file number 0.
    PatternFolder patterns;
};

TEST_F(ReadoutCapabilityProbeTest, SupportLevelFollowsRegistersFirmwareAndPatternBlocks) {
    struct Case {
        const char* head;
        bool scratchRegisters;
        bool registerTest;
        uint16_t build;
        bool buildCheck;
        std::vector<std::string> blocks;
        int32_t level;
        bool registersWritable;
    };
    // Level 4 needs both blocks, SEHSRN alone gives 1 and FEHSRN alone gives 0. With the build
    // check on, 283 passes and 282 does not; with it off, even build 100 passes. A failed or
    // skipped register test forces level 0, while a level of 0 for another reason leaves
    // registersWritable true.
    const std::vector<Case> cases{
        {"PCI head, build 283, both blocks", true, true, 283, true, {"SEHSRN", "FEHSRN"}, 4, true},
        {"PCI head, build 282", true, true, 282, true, {"SEHSRN", "FEHSRN"}, 0, true},
        {"USB head, build 100", true, true, 100, false, {"SEHSRN", "FEHSRN"}, 4, true},
        {"SEHSRN only", true, true, 300, true, {"SEHSRN"}, 1, true},
        {"FEHSRN only", true, true, 300, true, {"FEHSRN"}, 0, true},
        {"register test off", true, false, 300, true, {"SEHSRN", "FEHSRN"}, 0, false},
        {"no scratch registers", false, true, 300, true, {"SEHSRN", "FEHSRN"}, 0, false},
        {"neither block", true, true, 300, true, {}, 0, true},
    };
    for (const Case& c : cases) {
        // A new head per case keeps register content and log entries of one case out of the next.
        OrvelSim::SimulatedHead head(Head(c.scratchRegisters));
        const Run run =
            Probe(head, c.registerTest, c.build, c.buildCheck, patterns.Master(c.blocks));
        EXPECT_EQ(run.level, c.level) << c.head;
        EXPECT_EQ(run.registersWritable, c.registersWritable) << c.head;
    }
}

TEST_F(ReadoutCapabilityProbeTest, MissingPatternFileLowersTheLevelToNone) {
    OrvelSim::SimulatedHead head(Head(true));
    // The name extends the ini path to "detector.ini.absent.mst", which nothing creates, so the
    // folder exists and only the file is absent.
    const Run run = Probe(head, true, 300, true, (patterns.Ini() + ".absent.mst"));
    EXPECT_EQ(run.level, 0);
    EXPECT_TRUE(run.registersWritable);
}

TEST_F(ReadoutCapabilityProbeTest, RegisterTestSavesWritesReadsBackAndRestores) {
    OrvelSim::SimulatedHead head(Head(true));
    // The first register holds 4 bytes and the second 16. The values are all different and
    // nonzero, so a shortened or swapped restore would show.
    const Bytes first{1, 2, 3, 4};
    const Bytes second{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
    head.Controller().SetRegister(0xF6, first);
    head.Controller().SetRegister(0xF7, second);
    // Cleared after the setup, so that the log holds nothing but the probe's own transfers.
    head.Bus().Log().Clear();

    // An empty block list is enough here, because the register test does not depend on the pattern
    // file.
    ASSERT_TRUE(Probe(head, true, 300, true, patterns.Master({})).registersWritable);

    Bytes secondRestore{0xF7};
    secondRestore.insert(secondRestore.end(), second.begin(), second.end());
    // Writing the single byte 99 leaves the rest of the register zero, so the read-back is 99
    // followed by fifteen zeros. That is why the restore has to send the full saved content and
    // not just the first byte.
    Bytes secondTested(16, 0);
    secondTested[0] = 99;
    // Each register goes through six transfers: select, read the content, write 99, select again,
    // read back, restore. The first register is restored before the second is selected.
    const std::vector<OrvelSim::I2CTransfer> expected{
        Sent({0xF6}), Received(first),         Sent({0xF6, 99}),
        Sent({0xF6}), Received({99, 0, 0, 0}), Sent({0xF6, 1, 2, 3, 4}),
        Sent({0xF7}), Received(second),        Sent({0xF7, 99}),
        Sent({0xF7}), Received(secondTested),  Sent(secondRestore),
    };
    EXPECT_EQ(ControllerTraffic(head), expected);
    EXPECT_EQ(head.Controller().Register(0xF6), first);
    EXPECT_EQ(head.Controller().Register(0xF7), second);
}

TEST_F(ReadoutCapabilityProbeTest, FailedFirstRegisterIsNotRestoredAndTheSecondNotTouched) {
    OrvelSim::SimulatedHead head(Head(false));
    head.Bus().Log().Clear();

    EXPECT_FALSE(Probe(head, true, 300, true, patterns.Master({"SEHSRN"})).registersWritable);

    // This head acknowledges the write of 99 but still reads back zeros, so only the comparison
    // reveals the absent register. The list ends there: no restore, and no transfer names 0xF7.
    const std::vector<OrvelSim::I2CTransfer> expected{
        Sent({0xF6}), Received({0, 0, 0, 0}), Sent({0xF6, 99}),
        Sent({0xF6}), Received({0, 0, 0, 0}),
    };
    EXPECT_EQ(ControllerTraffic(head), expected);
}

TEST_F(ReadoutCapabilityProbeTest, UnansweredControllerMeansNoSupport) {
    OrvelSim::SimulatedHead head(Head(true));
    // Build and pattern blocks would give level 4 here, so the expected 0 can only come from the
    // silent controller.
    head.Faults().SetI2CNack(kController, true);
    const Run run = Probe(head, true, 300, true, patterns.Master({"SEHSRN", "FEHSRN"}));
    EXPECT_EQ(run.level, 0);
    EXPECT_FALSE(run.registersWritable);
}

TEST_F(ReadoutCapabilityProbeTest, WithoutRegisterTestTheControllerIsLeftAlone) {
    OrvelSim::SimulatedHead head(Head(true));
    head.Bus().Log().Clear();
    // The result is dropped on purpose; only the log matters in this test.
    Probe(head, false, 300, true, patterns.Master({"SEHSRN", "FEHSRN"}));
    EXPECT_TRUE(ControllerTraffic(head).empty());
}

TEST(ReadoutCapabilityProbe, NullBusIsRefusedAtConstruction) {
    try {
        // FAIL is reached only if construction succeeds; an exception of another type escapes the
        // handler and is reported by the test framework.
        TReadoutCapabilityProbe probe(nullptr, true, 300, true, "none.mst", nullptr, nullptr);
        FAIL() << "no exception";
    } catch (const TOrvelException& error) {
        EXPECT_EQ(error.GetCode(), 100);
    }
}

}  // namespace
