// Starting this test program again, with its output collected through a pipe.
#include "support/ThisTestInChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "sim/head/KeptStateFile.h"
#include "support/ScopedEnvironment.h"

// Starts the program again for one test: the argument list and environment are built as strings,
// then passed as pointer arrays to posix_spawn. The child's stdout and stderr share one pipe,
// which is read to its end before the child is waited for. The step runner repeats this in order
// and passes the test's kept-state folder on through the environment the children inherit.
extern char** environ;

namespace OrvelTest {

bool RunThisTestInChildProcess(const std::vector<std::pair<std::string, std::string>>& variables,
                               std::string& output) {
    output.clear();
    const ::testing::TestInfo* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (test == nullptr || error) {
        output = "no running test or program to start again";
        return false;
    }
    std::vector<std::string> arguments{
        program.string(),
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
    std::vector<std::string> environment;
    // The "=" in the comparison limits replacement to the exact name: for a variable STEP,
    // "STEP=1" is dropped but "STEP_DIR=x" stays. Dropping the old entry leaves the child one
    // value to find.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& variable : variables) {
            replaced = replaced || text.starts_with(variable.first + "=");
        }
        if (!replaced) {
            environment.push_back(text);
        }
    }
    for (const auto& [name, value] : variables) {
        environment.push_back(name + "=" + value);
    }
    // These arrays point into the strings above, so neither vector of strings may change before
    // the spawn. Both arrays must end in a null pointer.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int pipe[2];
    // Close-on-exec keeps the original pipe ends out of the started program; the dup2 copies on
    // stdout and stderr do not carry the flag.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        output = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, pipe[0]);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        output = "could not start " + arguments[0];
        return false;
    }
    char buffer[4096];
    // End of file comes only when no write end is left open, hence the parent's close above.
    // Waiting for the child before reading could hang: a child that fills the pipe blocks until
    // someone reads.
    for (;;) {
        const ssize_t count = ::read(pipe[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        output.append(buffer, static_cast<size_t>(count));
    }
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit status alone is not enough: GoogleTest also ends with 0 when the test was skipped
    // or the filter matched none.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           output.find("[  PASSED  ] 1 test.") != std::string::npos;
}

// Each child enters the same test body, so the test must look at `stepVariable` before calling
// this, or children would start children without end.
bool RunStepsInChildProcesses(const char* stepVariable, const std::vector<std::string>& steps,
                              std::string& output) {
    const ScopedEnvironment shared(kSharedSimStateVariable,
                                   std::getenv(OrvelSim::KeptStateFile::kFolderVariable));
    for (const std::string& step : steps) {
        if (!RunThisTestInChildProcess({{stepVariable, step}}, output)) {
            output = "step " + step + ":\n" + output;
            return false;
        }
    }
    return true;
}

}  // namespace OrvelTest
