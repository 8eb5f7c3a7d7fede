// The non-volatile memories of one simulated head kept between processes, as a camera keeps its
// EEPROMs when it is switched off: restored from the camera's kept-state file and its journal
// when the head is built. Each write the memories take goes to the journal before it is
// acknowledged; the file is replaced whole once the journal outgrows it and when the head goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/head/KeptStateFile.h"
#include "sim/head/KeptStateJournal.h"
#include "sim/i2c/EepromMemory.h"

namespace OrvelSim {

class KeptHeadState {
public:
    using NamedMemory = std::pair<std::string, std::shared_ptr<EepromMemory>>;

    // Takes the memories of camera `serial` as they are now (its factory state) and `identity`
    // (what else tells the camera's description apart); they are kept in the file of the serial
    // and that factory state in `folder` (KeptStateFile::PathIn). With `folder` empty nothing is
    // kept. A factory reset removes the file and its journal; otherwise the file (or a file of
    // the serial alone that this factory state wrote, which is taken over) and then the journal's
    // writes are loaded into the memories. A file it cannot use (unreadable, damaged, of another
    // description or layout) is left unused with a line on stderr.
    KeptHeadState(uint32_t serial, const std::string& identity, std::vector<NamedMemory> memories,
                  const std::filesystem::path& folder, bool factoryReset);
    ~KeptHeadState();
    KeptHeadState(const KeptHeadState&) = delete;
    KeptHeadState& operator=(const KeptHeadState&) = delete;

    // The kept-state file (empty when nothing is kept).
    const std::filesystem::path& File() const { return mFile; }
    // True when the memories came from the file or its journal rather than the factory state.
    bool Restored() const { return mRestored; }

private:
    void ForgetKeptState(const std::filesystem::path& folder);
    void Restore(const std::filesystem::path& folder);
    bool LoadFile(const std::filesystem::path& file, bool sayWhyNot);
    size_t ReplayJournal();
    void Save(uint32_t memory, size_t address, size_t count);
    std::string Compact(bool remove);
    void SayFailure(const std::string& failure);
    void Say(const std::string& text) const;

    const uint32_t mSerial;
    const std::vector<NamedMemory> mMemories;
    uint64_t mFactoryFingerprint = 0;
    std::filesystem::path mFile;
    std::unique_ptr<KeptStateJournal> mJournal;
    // The journal's size beyond which the file is replaced: the file's own size.
    uint64_t mCompactionBytes = 0;
    bool mRestored = false;
    std::mutex mSaveMutex;
    bool mUncompacted = false;
    bool mSaidSaveFailure = false;
};

}  // namespace OrvelSim
