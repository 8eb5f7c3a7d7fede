// The file in which a simulated camera keeps its non-volatile memories between processes: one per
// camera serial in the kept-state folder. It names the factory state it grew from (a fingerprint
// of the description's memories and their layout), so a file of another camera that shares the
// serial, or of an edited description, is told apart and left unused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace OrvelSim {

class KeptStateFile {
public:
    // The folder variable, and the switch that starts every camera from its factory state.
    static constexpr const char* kFolderVariable = "ORVEL_SIM_STATE";
    static constexpr const char* kFactoryResetVariable = "ORVEL_SIM_FACTORY_RESET";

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
    // The file of camera `serial` in `folder`.
    static std::filesystem::path PathIn(const std::filesystem::path& folder, uint32_t serial);

    // A fingerprint of `memories` (names, sizes and bytes) and of the camera's `identity` text.
    static uint64_t Fingerprint(const std::string& identity, const std::vector<Memory>& memories);

    // The file's bytes: a mark, the contents, and a checksum over them (little-endian fields).
    static std::vector<uint8_t> Encode(const Contents& contents);
    // The contents of `bytes`, or why they are none (a torn, foreign or damaged file).
    static std::variant<Contents, std::string> Decode(const std::vector<uint8_t>& bytes);

    // Reads `file`: its contents, or why there are none (unreadable, damaged). A missing file
    // gives an empty reason.
    static std::variant<Contents, std::string> Read(const std::filesystem::path& file);
    // Replaces `file` as a whole (a fresh file beside it, then renamed over it, so a reader or
    // a crash never meets a torn one), creating its folder; the reason on failure, else empty.
    static std::string Write(const std::filesystem::path& file, const Contents& contents);
};

}  // namespace OrvelSim
