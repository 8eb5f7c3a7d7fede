// The files shipped beside the program: looked for in its folder first, then in the working
// folder.
#include <gtest/gtest.h>

#include <fstream>

#include "support/ScopedWorkingDirectory.h"
#include "support/TempDirectory.h"
#include "ui/ProgramFiles.h"

namespace {

TEST(ProgramFiles, TheProgramsFolderComesFirstThenTheWorkingFolder) {
    const OrvelTest::TempDirectory program("orvel_program_");
    const OrvelTest::FreshWorkingDirectory working("orvel_working_");
    for (const char* name : {"both.ini", "beside.ini"}) {
        std::ofstream(program / name) << "x";
    }
    for (const char* name : {"both.ini", "here.ini", "folder.ini"}) {
        std::ofstream(working.Path() / name) << "x";
    }
    std::filesystem::create_directory(program / "folder.ini");
    const struct {
        const char* name;
        std::filesystem::path found;
    } cases[] = {
        {"both.ini", program / "both.ini"},
        {"beside.ini", program / "beside.ini"},
        {"here.ini", "here.ini"},
        {"folder.ini", "folder.ini"},  // a folder of that name is no file
        {"nowhere.ini", "nowhere.ini"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindProgramFile(c.name, program.Path()), c.found) << c.name;
    }
}

}  // namespace
