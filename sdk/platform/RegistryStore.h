// The SDK's stand-in for the machine's registry: named values under backslash-separated key
// paths, kept in an INI file (default $XDG_CONFIG_HOME/orvel/registry.ini). Holds what the
// Windows registry held for the SDK: driver parameters and USB3 power-management settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace OrvelPlatform {

// Results of the store, numbered as the registry calls number them.
namespace RegistryResult {
inline constexpr int32_t kSuccess = 0;
inline constexpr int32_t kNotFound = 2;           // the key or the value does not exist
inline constexpr int32_t kAccessDenied = 5;       // the store file could not be read or written
inline constexpr int32_t kInvalidData = 13;       // a value text that is not of its stated form
inline constexpr int32_t kInvalidParameter = 87;  // a path or name the file cannot hold
inline constexpr int32_t kMoreData = 234;         // the value holds more bytes than asked for
}  // namespace RegistryResult

// The file holds one section per key, named by the key's path below the machine root, and one
// line per value:
//
//     [SYSTEM\CurrentControlSet\Enum\PCI\VEN_1912&DEV_0015&SUBSYS_00000000&REV_02\3&1&0&E4\Device
//     Parameters] DisableSSLinkPM = dword:00000001
//
// A value is "dword:" and one to eight hex digits (a 32-bit number, 4 bytes), "hex:" and
// comma-separated bytes in hex (binary data), or else text (as the registry stores text: two
// bytes per character and a two-byte terminator). A key exists when a section names it or a key
// below it. Paths and names compare without regard to case; a leading or trailing backslash of
// a path given to the store is ignored. Every call reads the file afresh, so edits count at once; a
// missing file is an empty registry. Writes replace the whole file in one step (never a torn file);
// writers in different processes are not coordinated, the last one wins.
class TRegistryStore {
public:
    // The store at DefaultPath().
    TRegistryStore();
    explicit TRegistryStore(std::filesystem::path file);

    // $XDG_CONFIG_HOME/orvel/registry.ini; with XDG_CONFIG_HOME unset, empty or relative,
    // $HOME/.config/orvel/registry.ini; empty when neither is known (an empty registry).
    static std::filesystem::path DefaultPath();

    const std::filesystem::path& File() const { return mFile; }

    // The names of the keys directly below `keyPath` ("" for the top), each once, in the order
    // of the file.
    std::vector<std::string> SubkeyNames(std::string_view keyPath) const;

    // Reads the bytes of a value of at most `maxBytes` bytes: kSuccess with `bytes` set;
    // otherwise `bytes` untouched and kNotFound, kMoreData (a longer value), kInvalidData,
    // kInvalidParameter or kAccessDenied (the file exists but cannot be read).
    int32_t ReadBytes(std::string_view keyPath, std::string_view valueName, std::size_t maxBytes,
                      std::vector<uint8_t>& bytes) const;

    // Reads a value of at most 4 bytes as a little-endian number (fewer bytes fill its low
    // end): kSuccess with `value` set; otherwise `value` untouched and kNotFound, kMoreData,
    // kInvalidData, kInvalidParameter or kAccessDenied (the file exists but cannot be read).
    int32_t ReadDword(std::string_view keyPath, std::string_view valueName, uint32_t& value) const;

    // Sets a 32-bit number value, creating the key when absent (the file and its folder too).
    // kSuccess, kInvalidParameter, or kAccessDenied when the file cannot be read or written (the
    // file is then unchanged).
    int32_t WriteDword(std::string_view keyPath, std::string_view valueName, uint32_t value) const;

private:
    std::filesystem::path mFile;
};

}  // namespace OrvelPlatform
