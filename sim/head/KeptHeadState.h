// The non-volatile memories of one simulated head kept between processes, as a camera keeps its
// EEPROMs when it is switched off: restored from the camera's kept-state file when the head is
// built, and the whole file replaced after every write the head's memories take.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/head/KeptStateFile.h"
#include "sim/i2c/EepromMemory.h"

namespace OrvelSim {

class KeptHeadState {
public:
    using NamedMemory = std::pair<std::string, std::shared_ptr<EepromMemory>>;

    // Takes the memories of camera `serial` as they are now (its factory state) and `identity`
    // (what else tells the camera's description apart). With `file` empty nothing is kept. A
    // factory reset removes the file; otherwise a file of this factory state and layout is
    // loaded into the memories, and any other (unreadable, damaged, of another description) is
    // left unused with a line on stderr. From then on every write the memories take replaces the
    // file.
    KeptHeadState(uint32_t serial, const std::string& identity, std::vector<NamedMemory> memories,
                  std::filesystem::path file, bool factoryReset);
    ~KeptHeadState();
    KeptHeadState(const KeptHeadState&) = delete;
    KeptHeadState& operator=(const KeptHeadState&) = delete;

    const std::filesystem::path& File() const { return mFile; }
    // True when the memories came from the file rather than the factory state.
    bool Restored() const { return mRestored; }

private:
    void Restore();
    void Save();
    void Say(const std::string& text) const;

    const uint32_t mSerial;
    const std::vector<NamedMemory> mMemories;
    const std::filesystem::path mFile;
    uint64_t mFactoryFingerprint = 0;
    bool mRestored = false;
    std::mutex mSaveMutex;
    bool mSaidSaveFailure = false;
};

}  // namespace OrvelSim
