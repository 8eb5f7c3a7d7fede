// Test support for the external delay generators: the fake GPIB wrapper library of ORVEL_SIM_LIBS
// opened by the test itself (the same loaded instance the SDK binds), with its simulated bus
// cleared, instruments attached, a failed read injected, and the SDK's calls read back.
#pragma once

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/gpib/GpibSimulationAbi.h"
#include "sim/gpib/SimulatedGpibBus.h"

namespace OrvelTest {

// One call the SDK made on the fake library.
struct GpibCall {
    std::string function;
    int32_t board = 0;
    int32_t address = -1;
    std::string text;
    int32_t argument = 0;
    int32_t value = 0;
};

class SimulatedGpibLibrary {
public:
    // Opens the fake library at `path` and clears its bus; IsOpen tells whether that worked.
    explicit SimulatedGpibLibrary(const std::string& path = Path()) {
        mHandle = ::dlopen(path.c_str(), RTLD_NOW);
        if (mHandle == nullptr) {
            return;
        }
        for (size_t i = 0; i < mEntries.size(); ++i) {
            mEntries[i] = ::dlsym(mHandle, OrvelSim::kOvSimEntryPointNames[i]);
            if (mEntries[i] == nullptr) {
                ::dlclose(mHandle);
                mHandle = nullptr;
                return;
            }
        }
        Reset();
    }
    ~SimulatedGpibLibrary() {
        if (mHandle != nullptr) {
            Reset();
            ::dlclose(mHandle);
        }
    }
    SimulatedGpibLibrary(const SimulatedGpibLibrary&) = delete;
    SimulatedGpibLibrary& operator=(const SimulatedGpibLibrary&) = delete;

    // The directory of the fake libraries: ORVEL_SIM_LIBS as the build passes it, else sim-libs
    // beside the tests' build folder.
    static std::string Directory() {
        const char* const directory = std::getenv("ORVEL_SIM_LIBS");
        if (directory != nullptr && *directory != '\0') {
            return directory;
        }
        std::error_code error;
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : (program.parent_path().parent_path() / "sim-libs").string();
    }
    static std::string Path() { return Directory() + "/" + OrvelSim::kFakeGpibLibraryName; }

    bool IsOpen() const { return mHandle != nullptr; }

    void Reset() const { Entry<OvSimResetFunction>(OrvelSim::OvSimEntry::Reset)(); }
    bool Attach(int32_t board, int32_t address, OrvelSim::GpibInstrumentModel model) const {
        return Entry<OvSimAttachFunction>(OrvelSim::OvSimEntry::Attach)(
                   board, address, static_cast<int32_t>(model)) != 0;
    }
    void FailNextReceive() const {
        Entry<OvSimFailNextReceiveFunction>(OrvelSim::OvSimEntry::FailNextReceive)();
    }

    std::vector<GpibCall> Calls() const {
        std::vector<GpibCall> calls;
        const uint32_t count = Entry<OvSimCallCountFunction>(OrvelSim::OvSimEntry::CallCount)();
        for (uint32_t i = 0; i < count; ++i) {
            OvSimGpibCall call{};
            if (Entry<OvSimGetCallFunction>(OrvelSim::OvSimEntry::GetCall)(i, &call) == 0) {
                break;
            }
            calls.push_back(
                {call.function, call.board, call.address, call.text, call.argument, call.value});
        }
        return calls;
    }
    // The entry points called, in order.
    std::vector<std::string> Functions() const {
        std::vector<std::string> functions;
        for (const GpibCall& call : Calls()) {
            functions.push_back(call.function);
        }
        return functions;
    }
    // The texts of the ov_Send calls, in order.
    std::vector<std::string> SentTexts() const {
        std::vector<std::string> texts;
        for (const GpibCall& call : Calls()) {
            if (call.function == "ov_Send") {
                texts.push_back(call.text);
            }
        }
        return texts;
    }
    // The state of the instrument at `address` of `board`; false when there is none.
    bool Gate(int32_t board, int32_t address, OvSimGpibGate& gate) const {
        return Entry<OvSimGetGateFunction>(OrvelSim::OvSimEntry::GetGate)(board, address, &gate) !=
               0;
    }

private:
    template <class Function>
    Function Entry(OrvelSim::OvSimEntry entry) const {
        return reinterpret_cast<Function>(mEntries[static_cast<size_t>(entry)]);
    }

    void* mHandle = nullptr;
    std::array<void*, OrvelSim::kOvSimEntryPointNames.size()> mEntries{};
};

}  // namespace OrvelTest
