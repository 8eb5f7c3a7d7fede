// Test support: the process frame's named objects (the systems-in-use block and the
// initialisation semaphore) removed from the machine, for every fixture whose frame may leave
// them behind, so that the next test's frame finds none.
#pragma once

#include <sys/mman.h>

#include <string>
#include <string_view>

#include "api/ProcessFrame.h"
#include "util/IpcName.h"
#include "util/SystemsInUseBlock.h"

namespace OrvelTest {

// The POSIX name of the frame's object `name` + `suffix`.
inline std::string ProcessFrameObjectName(std::string_view name, std::string_view suffix) {
    std::string sdkName;
    sdkName.reserve(name.size() + suffix.size());
    sdkName.append(name).append(suffix);
    return OrvelPlatform::IpcName(sdkName);
}

inline void RemoveProcessFrameObjects() {
    ::shm_unlink(
        ProcessFrameObjectName(kSystemsInUseBlockName, std::to_string(kSystemsInUseBlockNumber))
            .c_str());
    ::shm_unlink(ProcessFrameObjectName(kInitialisationSemaphoreName, ".sem").c_str());
}

}  // namespace OrvelTest
