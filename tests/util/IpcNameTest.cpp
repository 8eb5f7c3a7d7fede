/*
 * Checks how a POSIX object name is put together from a prefix and an SDK name, and which name
 * lengths are accepted.
 */
#include "util/IpcName.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using OrvelPlatform::FitsSdkObjectName;
using OrvelPlatform::IpcName;

TEST(IpcName, FormsOnePosixNameFromPrefixAndSdkName) {
    struct Case {
        const char* sdkName;
        const char* prefix;
        const char* expected;
    };
    // The result has one slash, at its start; slashes and backslashes in either part become
    // underscores.
    const Case cases[] = {
        {"kvcam32d0", "", "/kvcam32d0"},
        {"kvcam32dInitSempahore", "run7_", "/run7_kvcam32dInitSempahore"},
        {"Global\\kvcam32d0", "", "/Global_kvcam32d0"},
        {"a/b\\c", "p/q\\", "/p_q_a_b_c"},
        {"", "", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IpcName(c.sdkName, c.prefix), c.expected) << c.sdkName << " / " << c.prefix;
    }
}

TEST(IpcName, UsesThisProcesssPrefix) {
    const char* prefix = std::getenv("ORVEL_IPC_PREFIX");
    // Must stop the test on null, since the next line builds a std::string from the pointer.
    ASSERT_NE(prefix, nullptr);  // every test process gets one
    EXPECT_EQ(IpcName("kvcam32d0"), "/" + std::string(prefix) + "kvcam32d0");
}

TEST(IpcName, NamesFitUpTo255Characters) {
    EXPECT_TRUE(FitsSdkObjectName(std::string(255, 'n')));
    EXPECT_FALSE(FitsSdkObjectName(std::string(256, 'n')));
}
