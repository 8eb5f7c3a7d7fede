// The file in which a simulated camera keeps its non-volatile memories between processes: one per
// camera serial and factory state in the kept-state folder. Its name and contents carry the
// factory state it grew from (a fingerprint of the description's memories and their layout), so
// cameras that share a serial, or an edited description, keep files of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace OrvelSim {

class KeptStateFile {
public:
    // The folder variable, and the switch that starts every camera from its factory state.
    static constexpr const char* kFolderVariable = "ORVEL_SIM_STATE";
    static constexpr const char* kFactoryResetVariable = "ORVEL_SIM_FACTORY_RESET";
    static constexpr uint64_t kHashSeed = 0xcbf29ce484222325ULL;

    // One memory of the camera by its name, with all its bytes.
    struct Memory {
        std::string name;
        std::vector<uint8_t> bytes;

        bool operator==(const Memory&) const = default;
    };
    // What a file holds: the camera's serial, the fingerprint of its factory state, its memories.
    struct Contents {
        uint32_t serial = 0;
        uint64_t factoryFingerprint = 0;
        std::vector<Memory> memories;

        bool operator==(const Contents&) const = default;
    };

    // ORVEL_SIM_STATE when set and not empty; else $XDG_STATE_HOME/orvel/sim (XDG_STATE_HOME
    // absolute), else $HOME/.local/state/orvel/sim; empty when none of them is known.
    static std::filesystem::path Folder();
    // True when ORVEL_SIM_FACTORY_RESET is set to anything but "" or "0".
    static bool FactoryResetRequested();
    // The file of camera `serial` of factory state `fingerprint` in `folder`:
    // "<serial>-<fingerprint in 16 hex digits>.state".
    static std::filesystem::path PathIn(const std::filesystem::path& folder, uint32_t serial,
                                        uint64_t fingerprint);
    // "<serial>.state": where cameras of the serial kept their memories before the file's name
    // carried the factory state. A head takes over such a file of its own factory state.
    static std::filesystem::path UnkeyedPathIn(const std::filesystem::path& folder,
                                               uint32_t serial);

    // A fingerprint of `memories` (names, sizes and bytes) and of the camera's `identity` text.
    static uint64_t Fingerprint(const std::string& identity, const std::vector<Memory>& memories);
    // The 64-bit hash the file's checksum and fingerprints use, continued from `seed`.
    static uint64_t Hash(std::span<const uint8_t> bytes, uint64_t seed = kHashSeed);

    // The file's bytes: a mark, the contents, and a checksum over them (little-endian fields).
    static std::vector<uint8_t> Encode(const Contents& contents);
    // The contents of `bytes`, or why they are none (a torn, foreign or damaged file).
    static std::variant<Contents, std::string> Decode(const std::vector<uint8_t>& bytes);

    // Reads `file`: its contents, or why there are none (unreadable, damaged). A missing file
    // gives an empty reason. Removes the file's stale fresh files first (see Write).
    static std::variant<Contents, std::string> Read(const std::filesystem::path& file);
    // Replaces `file` as a whole (OrvelUtility::ReplaceWholeFile: a fresh file beside it, locked
    // while it is written, then renamed over it, so a reader or a crash never meets a torn one),
    // creating its folder; the reason on failure, else empty. Fresh files that no writer holds any
    // more (left by a process killed while it wrote) are removed first.
    static std::string Write(const std::filesystem::path& file, const Contents& contents);
};

}  // namespace OrvelSim
