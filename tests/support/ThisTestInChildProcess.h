// The running test run again in a process of its own: this test program started anew with only
// this test selected, as a user starts a program a second time. A test that stands for several
// programs run one after another (each child a program) tells its children apart by a variable.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace OrvelTest {

// Runs the current test in a new process of this program with `variables` added to (or replacing
// in) this process's environment and waits for it; true when it ended with 0 and its one test
// passed. `output` gets what it wrote to stdout and stderr.
bool RunThisTestInChildProcess(const std::vector<std::pair<std::string, std::string>>& variables,
                               std::string& output);

}  // namespace OrvelTest
