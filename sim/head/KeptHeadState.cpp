// Restoring and keeping a head's non-volatile memories.
#include "sim/head/KeptHeadState.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <system_error>
#include <variant>

namespace OrvelSim {
namespace {

std::vector<KeptStateFile::Memory> Snapshot(
    const std::vector<KeptHeadState::NamedMemory>& memories) {
    std::vector<KeptStateFile::Memory> snapshot;
    snapshot.reserve(memories.size());
    for (const auto& [name, memory] : memories) {
        snapshot.push_back({name, memory->Contents()});
    }
    return snapshot;
}

// True when `kept` holds the memories of `factory` by name and size, in order.
bool SameLayout(const std::vector<KeptStateFile::Memory>& kept,
                const std::vector<KeptStateFile::Memory>& factory) {
    if (kept.size() != factory.size()) {
        return false;
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].name != factory[i].name || kept[i].bytes.size() != factory[i].bytes.size()) {
            return false;
        }
    }
    return true;
}

// Puts `bytes` into `memory` from `address` on, wrapping at its end as the write did.
void LoadWrapped(EepromMemory& memory, size_t address, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const size_t run = std::min(bytes.size(), memory.Size() - address);
        memory.Load(bytes.first(run), address);
        bytes = bytes.subspan(run);
        address = 0;
    }
}

}  // namespace

KeptHeadState::KeptHeadState(uint32_t serial, const std::string& identity,
                             std::vector<NamedMemory> memories, const std::filesystem::path& folder,
                             bool factoryReset)
    : mSerial(serial), mMemories(std::move(memories)) {
    if (folder.empty()) {
        Say("no folder to keep its memories in (set " +
            std::string(KeptStateFile::kFolderVariable) + " or HOME): they last this process only");
        return;
    }
    const std::vector<KeptStateFile::Memory> factory = Snapshot(mMemories);
    mFactoryFingerprint = KeptStateFile::Fingerprint(identity, factory);
    mFile = KeptStateFile::PathIn(folder, mSerial, mFactoryFingerprint);
    mJournal =
        std::make_unique<KeptStateJournal>(KeptStateJournal::PathOf(mFile), mFactoryFingerprint);
    for (const KeptStateFile::Memory& memory : factory) {
        mCompactionBytes += memory.bytes.size();
    }
    if (factoryReset) {
        ForgetKeptState(folder);
    } else {
        Restore(folder);
    }
    for (size_t i = 0; i < mMemories.size(); ++i) {
        mMemories[i].second->SetWriteObserver([this, i](size_t address, size_t count) {
            Save(static_cast<uint32_t>(i), address, count);
        });
    }
}

KeptHeadState::~KeptHeadState() {
    for (const auto& named : mMemories) {
        named.second->SetWriteObserver({});
    }
    std::lock_guard lock(mSaveMutex);
    if (mUncompacted) {
        SayFailure(Compact(true));
    }
}

// The file, its journal, and a file of the serial alone that this factory state wrote.
void KeptHeadState::ForgetKeptState(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::remove(mFile, error);
    std::filesystem::remove(KeptStateJournal::PathOf(mFile), error);
    const std::filesystem::path unkeyed = KeptStateFile::UnkeyedPathIn(folder, mSerial);
    const auto read = KeptStateFile::Read(unkeyed);
    if (const auto* kept = std::get_if<KeptStateFile::Contents>(&read);
        kept != nullptr && kept->serial == mSerial &&
        kept->factoryFingerprint == mFactoryFingerprint) {
        std::filesystem::remove(unkeyed, error);
    }
}

// After a kill the journal holds the writes since the file was last replaced; the file is then
// replaced at once, as it is when a file of the serial alone is taken over.
void KeptHeadState::Restore(const std::filesystem::path& folder) {
    std::error_code error;
    bool loaded = LoadFile(mFile, true);
    bool tookOver = false;
    const std::filesystem::path unkeyed = KeptStateFile::UnkeyedPathIn(folder, mSerial);
    if (!loaded && !std::filesystem::exists(mFile, error) &&
        std::filesystem::exists(unkeyed, error)) {
        loaded = tookOver = LoadFile(unkeyed, false);
    }
    const size_t replayed = ReplayJournal();
    mRestored = loaded || replayed > 0;
    if (!tookOver && replayed == 0) {
        return;
    }
    std::lock_guard lock(mSaveMutex);
    const std::string failure = Compact(false);
    if (failure.empty() && tookOver) {
        std::filesystem::remove(unkeyed, error);
    }
    SayFailure(failure);
}

// Loads `file` into the memories when it holds this camera's factory state and layout; else
// says why not when `sayWhyNot`.
bool KeptHeadState::LoadFile(const std::filesystem::path& file, bool sayWhyNot) {
    const std::variant<KeptStateFile::Contents, std::string> read = KeptStateFile::Read(file);
    if (const std::string* reason = std::get_if<std::string>(&read)) {
        if (!reason->empty() && sayWhyNot) {
            Say(file.string() + " is " + *reason + ": it starts from its factory state");
        }
        return false;
    }
    const KeptStateFile::Contents& kept = std::get<KeptStateFile::Contents>(read);
    if (kept.serial != mSerial || kept.factoryFingerprint != mFactoryFingerprint ||
        !SameLayout(kept.memories, Snapshot(mMemories))) {
        if (sayWhyNot) {
            Say(file.string() +
                " was kept by a camera of another description: it starts from its factory state");
        }
        return false;
    }
    for (size_t i = 0; i < mMemories.size(); ++i) {
        mMemories[i].second->Load(kept.memories[i].bytes);
    }
    return true;
}

// Each journalled write in order; a record that fits no memory (the journal names the factory
// state in its checksums, so only a damaged one could) is passed over.
size_t KeptHeadState::ReplayJournal() {
    const std::vector<KeptStateJournal::Write> writes =
        KeptStateJournal::Read(KeptStateJournal::PathOf(mFile), mFactoryFingerprint);
    size_t replayed = 0;
    for (const KeptStateJournal::Write& write : writes) {
        if (write.memory >= mMemories.size()) {
            continue;
        }
        EepromMemory& memory = *mMemories[write.memory].second;
        if (write.address >= memory.Size()) {
            continue;
        }
        LoadWrapped(memory, write.address, write.bytes);
        ++replayed;
    }
    return replayed;
}

// The bytes the memory holds where it was written go to the journal: a write racing this one
// journals its own bytes after it, so the last record of a cell holds its last value.
void KeptHeadState::Save(uint32_t memory, size_t address, size_t count) {
    std::lock_guard lock(mSaveMutex);
    KeptStateJournal::Write write{memory, static_cast<uint32_t>(address),
                                  std::vector<uint8_t>(count)};
    mMemories[memory].second->ReadAt(address, write.bytes);
    uint64_t journalBytes = 0;
    std::string failure = mJournal->Append(write, journalBytes);
    if (!failure.empty()) {
        // The whole file keeps the write instead.
        failure = Compact(false);
    } else {
        mUncompacted = true;
        if (journalBytes > mCompactionBytes) {
            failure = Compact(false);
        }
    }
    SayFailure(failure);
}

// Replaces the file with the memories as they are and empties the journal. The memories are
// read under the journal's lock, so no write journalled before it is lost to the emptying.
std::string KeptHeadState::Compact(bool remove) {
    const std::string failure = mJournal->Compact(
        [this] {
            const KeptStateFile::Contents contents{mSerial, mFactoryFingerprint,
                                                   Snapshot(mMemories)};
            return KeptStateFile::Write(mFile, contents);
        },
        remove);
    if (failure.empty()) {
        mUncompacted = false;
    }
    return failure;
}

void KeptHeadState::SayFailure(const std::string& failure) {
    if (!failure.empty() && !mSaidSaveFailure) {
        mSaidSaveFailure = true;
        Say("cannot keep its memories in " + mFile.string() + ": " + failure);
    }
}

void KeptHeadState::Say(const std::string& text) const {
    std::fprintf(stderr, "orvelsim: camera %u: %s\n", static_cast<unsigned>(mSerial), text.c_str());
}

}  // namespace OrvelSim
