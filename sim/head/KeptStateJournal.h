// The writes a camera's memories took since its kept-state file was last replaced: one record a
// write, appended beside the file before the write is acknowledged, so a write is kept even when
// the process dies, at the cost of its own bytes rather than a rewrite of every memory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace OrvelSim {

class KeptStateJournal {
public:
    // One write: the memory's index among the camera's kept memories, where it starts, and the
    // bytes the memory holds there after it.
    struct Write {
        uint32_t memory = 0;
        uint32_t address = 0;
        std::vector<uint8_t> bytes;

        bool operator==(const Write&) const = default;
    };

    // The journal of kept-state file `stateFile`.
    static std::filesystem::path PathOf(const std::filesystem::path& stateFile);
    // The records of `journal` in the order they were appended, up to the first whose checksum
    // (seeded with the camera's `fingerprint`) does not hold: a torn last record, whose write was
    // never acknowledged, or a journal of another camera. None when there is no journal.
    static std::vector<Write> Read(const std::filesystem::path& journal, uint64_t fingerprint);
    // A record's bytes: memory, address and count (little-endian), the bytes, the checksum.
    static std::vector<uint8_t> Encode(const Write& write, uint64_t fingerprint);

    // The journal at `journal`, opened (created with its folder) at the first append.
    KeptStateJournal(std::filesystem::path journal, uint64_t fingerprint);
    ~KeptStateJournal();
    KeptStateJournal(const KeptStateJournal&) = delete;
    KeptStateJournal& operator=(const KeptStateJournal&) = delete;

    // Appends `write` as one record while holding the journal's file lock (other processes on
    // the camera append and compact under it too). Empty on success, with `size` set to the
    // journal's size after it; else why, with nothing of the record left in the journal.
    std::string Append(const Write& write, uint64_t& size);
    // Holding the file lock, runs `replaceState` (which writes the kept-state file whole) and,
    // when it succeeds, empties the journal; `remove` then also deletes it. Returns the failure of
    // either step, else empty.
    std::string Compact(const std::function<std::string()>& replaceState, bool remove);

private:
    // The length of the good records at the start of `bytes`, each appended to `writes` when
    // it is given.
    static size_t Scan(std::span<const uint8_t> bytes, uint64_t fingerprint,
                       std::vector<Write>* writes);

    std::string OpenLocked();
    void Unlock();
    void Close();
    off_t CutTornTail(off_t end);

    const std::filesystem::path mPath;
    const uint64_t mFingerprint;
    int mDescriptor = -1;
    // Where this head's last append or emptying left the journal's end; -1 when not known.
    off_t mKnownEnd = -1;
};

}  // namespace OrvelSim
