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

// The variable that names the simulated cameras' kept-state folder a test's children share; the
// test environment points each child's cameras at it instead of a folder of the child's own.
inline constexpr const char* kSharedSimStateVariable = "ORVEL_TEST_SHARED_SIM_STATE";

// Runs the current test again once per step, one process after another, each with
// `stepVariable` set to its step, all keeping their simulated cameras' memories in this test's
// own kept-state folder, as programs run in turn on one camera. True when every step passed;
// stops at the first that did not, whose output `output` then holds.
bool RunStepsInChildProcesses(const char* stepVariable, const std::vector<std::string>& steps,
                              std::string& output);

}  // namespace OrvelTest
