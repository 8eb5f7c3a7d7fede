// Restoring and keeping a head's non-volatile memories.
#include "sim/head/KeptHeadState.h"

#include <cstdio>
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

}  // namespace

KeptHeadState::KeptHeadState(uint32_t serial, const std::string& identity,
                             std::vector<NamedMemory> memories, std::filesystem::path file,
                             bool factoryReset)
    : mSerial(serial), mMemories(std::move(memories)), mFile(std::move(file)) {
    if (mFile.empty()) {
        Say("no folder to keep its memories in (set " +
            std::string(KeptStateFile::kFolderVariable) + " or HOME): they last this process only");
        return;
    }
    mFactoryFingerprint = KeptStateFile::Fingerprint(identity, Snapshot(mMemories));
    if (factoryReset) {
        std::error_code error;
        std::filesystem::remove(mFile, error);
    } else {
        Restore();
    }
    for (const auto& named : mMemories) {
        named.second->SetWriteObserver([this] { Save(); });
    }
}

KeptHeadState::~KeptHeadState() {
    for (const auto& named : mMemories) {
        named.second->SetWriteObserver({});
    }
}

void KeptHeadState::Restore() {
    const std::variant<KeptStateFile::Contents, std::string> read = KeptStateFile::Read(mFile);
    if (const std::string* reason = std::get_if<std::string>(&read)) {
        if (!reason->empty()) {
            Say(mFile.string() + " is " + *reason + ": it starts from its factory state");
        }
        return;
    }
    const KeptStateFile::Contents& kept = std::get<KeptStateFile::Contents>(read);
    if (kept.serial != mSerial || kept.factoryFingerprint != mFactoryFingerprint ||
        !SameLayout(kept.memories, Snapshot(mMemories))) {
        Say(mFile.string() +
            " was kept by a camera of another description: it starts from its factory state");
        return;
    }
    for (size_t i = 0; i < mMemories.size(); ++i) {
        mMemories[i].second->Load(kept.memories[i].bytes);
    }
    mRestored = true;
}

// Each memory is read under its own lock; a write racing this save saves again after it.
void KeptHeadState::Save() {
    std::lock_guard lock(mSaveMutex);
    const KeptStateFile::Contents contents{mSerial, mFactoryFingerprint, Snapshot(mMemories)};
    const std::string failure = KeptStateFile::Write(mFile, contents);
    if (!failure.empty() && !mSaidSaveFailure) {
        mSaidSaveFailure = true;
        Say("cannot keep its memories in " + mFile.string() + ": " + failure);
    }
}

void KeptHeadState::Say(const std::string& text) const {
    std::fprintf(stderr, "orvelsim: camera %u: %s\n", static_cast<unsigned>(mSerial), text.c_str());
}

}  // namespace OrvelSim
