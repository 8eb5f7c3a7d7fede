// Test support for the API functions: the process frame set up in a temporary folder of the
// test's own with the SDK log admitting debug records, a simulated PCI or USB camera for slot 0,
// and every slot table emptied again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/CameraSlots.h"
#include "api/ProcessFrame.h"
#include "api/ProcessFrameObjects.h"
#include "api/SlotTableTeardown.h"
#include "head/MicroSimulation.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDirectory.h"
#include "util/Log.h"
#include "util/SdkLogFile.h"

namespace OrvelTest {

// The process frame with its log in a folder of the test's own, at debug severity.
class ApiLogFixture {
public:
    ApiLogFixture() {
        InitialiseSDKProcess();
        OrvelLog::SetMaxSeverity(OrvelLog::Severity::debug);
    }
    ~ApiLogFixture() {
        ClearApiSlotTables();
        if (GetInitialisationSemaphore() != nullptr) {
            ShutdownSDKProcess();
        }
        OrvelLog::Shutdown();
        RemoveProcessFrameObjects();
    }
    ApiLogFixture(const ApiLogFixture&) = delete;
    ApiLogFixture& operator=(const ApiLogFixture&) = delete;

    // The lines of the SDK log so far.
    std::vector<std::string> LogLines() const {
        std::ifstream file(mFolder.Path() / std::string(kSdkLogFileName));
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The messages of the debug records written under `function`, in order.
    std::vector<std::string> RecordsOf(const std::string& function) const {
        std::vector<std::string> messages;
        const std::string tag = "[" + function + "@";
        for (const std::string& line : LogLines()) {
            const std::size_t at = line.find(tag);
            if (at == std::string::npos || line.find("DEBUG") == std::string::npos) {
                continue;
            }
            const std::size_t end = line.find("] ", at);
            messages.push_back(end == std::string::npos ? "" : line.substr(end + 2));
        }
        return messages;
    }

    // True when `function` wrote a "Params:" record and after it a "Result: " record.
    bool HasParamsAndResult(const std::string& function) const {
        bool params = false;
        for (const std::string& message : RecordsOf(function)) {
            params = params || message.starts_with("Params:");
            if (params && message.starts_with("Result: ")) {
                return true;
            }
        }
        return false;
    }

private:
    const TempDirectory mFolder{"orvelapi"};
    const ScopedEnvironment mTmpdir{"TMPDIR", mFolder.Path().c_str()};
};

// A simulated camera (PCI or USB, from the head controller's fixtures) for slot 0 of the API's
// tables, with the process frame and its log; the tables are emptied at the end.
template <class CameraFixture>
class ApiCameraTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        mLog = std::make_unique<ApiLogFixture>();
    }
    void TearDown() override {
        mLog.reset();
        CameraFixture::TearDown();
    }

    ApiLogFixture& Log() { return *mLog; }

    void TearDownSlots() { ClearApiSlotTables(); }

private:
    std::unique_ptr<ApiLogFixture> mLog;
};

using ApiPciTest = ApiCameraTest<MicroPciTest>;
using ApiUsbTest = ApiCameraTest<MicroUsbTest>;

}  // namespace OrvelTest
