/*
 * Checks how the folder of simulated camera libraries is chosen from the values of ORVEL_SIM_LIBS
 * and ORVEL_SIMULATION and the folder the SDK runs from. A named folder comes first; without one,
 * a requested simulation uses the installed folder, and otherwise no directory is chosen. The
 * result pairs an optional directory with a problem text that is empty when all is well. The
 * values are passed as arguments, so the tests leave the environment alone.
 */
#include "platform/SimulatedLibraries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TempDirectory.h"

namespace {

using OrvelPlatform::ChooseSimulatedLibraries;

// A folder laid out as an installed tree's library folder: `lib/orvel/sim` with `files` in it.
class SimulatedLibrariesTest : public ::testing::Test {
protected:
    std::filesystem::path Lib() const { return mTree / "lib"; }
    std::filesystem::path Installed() const { return Lib() / "orvel" / "sim"; }
    // The files hold plain text and could not be loaded, so the choice can depend only on their
    // names being there.
    void Install(std::initializer_list<const char*> files) const {
        std::filesystem::create_directories(Installed());
        for (const char* file : files) {
            std::ofstream(Installed() / file) << "library";
        }
    }

    OrvelTest::TempDirectory mTree{"orvelsimlibs_"};
};

TEST_F(SimulatedLibrariesTest, NamedFolderWinsAndAFolderWithLibrariesIsFine) {
    Install({"libkvcamsim.so"});
    const std::string named = Installed().string();
    // With a folder named, neither the simulation value nor the SDK folder matters, so null, empty
    // and set values must give the same answer.
    for (const char* simulation : {static_cast<const char*>(nullptr), "", "sys.ini"}) {
        const auto choice = ChooseSimulatedLibraries(named.c_str(), simulation, "/elsewhere");
        EXPECT_EQ(choice.directory, named);
        EXPECT_EQ(choice.problem, "");
    }
}

// Found from the SDK's library in lib/ and from a program in libexec/orvel/ that links it in.
TEST_F(SimulatedLibrariesTest, InstalledFolderServesASimulationWithoutANamedFolder) {
    Install({"libusb-1.0.so.0", "liborvelsimmachine.so"});
    std::filesystem::create_directories(mTree / "libexec" / "orvel");
    // From lib/ the installed folder is orvel/sim, and from libexec/orvel/ it is
    // ../../lib/orvel/sim. Both must give the same path text, because the strings are compared.
    for (const std::filesystem::path& sdkFolder : {Lib(), mTree / "libexec" / "orvel"}) {
        // An empty variable counts as an unset one.
        for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
            const auto choice =
                ChooseSimulatedLibraries(unset, "usb-emccd.ini", sdkFolder.string());
            EXPECT_EQ(choice.directory, Installed().string()) << sdkFolder;
            EXPECT_EQ(choice.problem, "");
        }
    }
}

TEST_F(SimulatedLibrariesTest, NeitherVariableMeansTheSystemsLibrariesAndNothingToSay) {
    // Libraries are installed here, yet without a requested simulation they must not be picked up.
    Install({"libkvcamsim.so"});
    const auto choice = ChooseSimulatedLibraries(nullptr, "", Lib().string());
    EXPECT_FALSE(choice.directory.has_value());
    EXPECT_EQ(choice.problem, "");
}

// Each unusable choice is said in one line that names the variable, the folder and what it lacks.
TEST_F(SimulatedLibrariesTest, UnusableChoicesSayWhatIsMissing) {
    std::filesystem::create_directories(mTree / "empty");
    // These strings must outlive the table, which keeps only the pointers from c_str().
    const std::string missing = (mTree / "no-such").string();
    const std::string empty = (mTree / "empty").string();
    const struct {
        const char* simulatedLibraries;
        std::string sdkFolder;
        // A named folder is returned even when it is missing or empty, together with the problem.
        // Only the last row, where nothing was named and nothing is installed, has no directory.
        bool directory;
        std::string problem;
    } cases[] = {
        {missing.c_str(), Lib().string(), true,
         "ORVEL_SIM_LIBS names '" + missing + "', which is no folder: no simulated cameras"},
        {empty.c_str(), Lib().string(), true,
         "ORVEL_SIM_LIBS names '" + empty +
             "', which holds none of the simulated libraries (libkvcamsim.so, libusb-0.1.so.4, "
             "libusb-1.0.so.0, libcyuser.so, libovgpib.so): no simulated cameras"},
        {nullptr, Lib().string(), false,
         "ORVEL_SIMULATION is set, but ORVEL_SIM_LIBS is not and no simulated libraries are "
         "installed in '" +
             Installed().string() + "': no simulated cameras"},
    };
    for (const auto& entry : cases) {
        const auto choice =
            ChooseSimulatedLibraries(entry.simulatedLibraries, "default.ini", entry.sdkFolder);
        EXPECT_EQ(choice.directory.has_value(), entry.directory) << entry.problem;
        EXPECT_EQ(choice.problem, entry.problem);
        EXPECT_EQ(choice.problem.find('\n'), std::string::npos);
    }
}

}  // namespace
