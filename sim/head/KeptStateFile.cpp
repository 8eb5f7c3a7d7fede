// Encoding, reading and atomic replacement of a camera's kept-state file.
#include "sim/head/KeptStateFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "util/ByteOrder.h"
#include "util/SystemErrorText.h"
#include "util/UserFolders.h"
#include "util/WholeFileReplace.h"

namespace OrvelSim {
namespace {

// Converts a camera's memories to and from one checksummed file and decides where that file lives.
// Write encodes the contents and replaces the file whole; Read loads the bytes and lets Decode
// check mark, checksum and fields before it returns anything. Encode and Decode must agree field
// by field: mark, serial, fingerprint, memory count, then name and bytes of each memory with their
// lengths in front, and the checksum last. One hash serves both the checksum and the fingerprint
// that ties a file to a factory state.
constexpr char kMark[8] = {'O', 'V', 'S', 'I', 'M', 'N', 'V', '1'};
constexpr size_t kChecksumBytes = 8;
// More memories, or a longer name, than any head has: a damaged count.
constexpr uint32_t kMostMemories = 64;

constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    OrvelUtility::StoreLittleEndian32(bytes, value);
    out.insert(out.end(), std::begin(bytes), std::end(bytes));
}

// Low half first, so the eight bytes are little-endian throughout; Get64 reads the halves in the
// same order.
void Put64(std::vector<uint8_t>& out, uint64_t value) {
    Put32(out, static_cast<uint32_t>(value));
    Put32(out, static_cast<uint32_t>(value >> 32));
}

// Reads fields in order and notes when one would run past the end.
class FieldReader {
public:
    FieldReader(const uint8_t* bytes, size_t size) : mBytes(bytes), mSize(size) {}
    bool Take(size_t count, const uint8_t*& at) {
        // mOffset never passes mSize, so the subtraction cannot wrap, whereas adding a damaged
        // length to the offset could. A refused Take moves nothing.
        if (count > mSize - mOffset) {
            return false;
        }
        at = mBytes + mOffset;
        mOffset += count;
        return true;
    }
    bool Get32(uint32_t& value) {
        const uint8_t* at = nullptr;
        if (!Take(4, at)) {
            return false;
        }
        value = OrvelUtility::LoadLittleEndian32(at);
        return true;
    }
    bool Get64(uint64_t& value) {
        uint32_t low = 0;
        uint32_t high = 0;
        if (!Get32(low) || !Get32(high)) {
            return false;
        }
        value = (static_cast<uint64_t>(high) << 32) | low;
        return true;
    }
    bool AtEnd() const { return mOffset == mSize; }

private:
    const uint8_t* mBytes;
    size_t mSize;
    size_t mOffset = 0;
};

}  // namespace

// A variable set to nothing counts as unset. An empty result means there is no folder, and
// KeptHeadState then keeps nothing.
std::filesystem::path KeptStateFile::Folder() {
    const char* const chosen = std::getenv(kFolderVariable);
    if (chosen != nullptr && chosen[0] != '\0') {
        return chosen;
    }
    const std::filesystem::path stateHome =
        OrvelUtility::UserFolderPath(OrvelUtility::UserFolder::kState);
    if (stateHome.empty()) {
        return {};
    }
    return stateHome / "orvel" / "sim";
}

// Unset, empty and exactly "0" mean no; other text, "false" included, asks for the reset.
bool KeptStateFile::FactoryResetRequested() {
    const char* const reset = std::getenv(kFactoryResetVariable);
    return reset != nullptr && reset[0] != '\0' && std::strcmp(reset, "0") != 0;
}

std::filesystem::path KeptStateFile::PathIn(const std::filesystem::path& folder, uint32_t serial,
                                            uint64_t fingerprint) {
    // Sixteen hex digits and the terminator. Serial 1234 with fingerprint 0xab gives
    // "1234-00000000000000ab.state".
    char key[17] = {};
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(fingerprint));
    return folder / (std::to_string(serial) + "-" + key + ".state");
}

std::filesystem::path KeptStateFile::UnkeyedPathIn(const std::filesystem::path& folder,
                                                   uint32_t serial) {
    return folder / (std::to_string(serial) + ".state");
}

// FNV-1a: xor first, then multiply. The result is the whole running state, so passing it as the
// next seed hashes two blocks as if they were joined.
uint64_t KeptStateFile::Hash(std::span<const uint8_t> bytes, uint64_t seed) {
    uint64_t hash = seed;
    for (const uint8_t byte : bytes) {
        hash = (hash ^ byte) * kFnvPrime;
    }
    return hash;
}

// Names, order and sizes are hashed ahead of the contents, so a change in any of them also gives
// another file name in PathIn. The zero bytes mark where the identity and each name end; without
// them "ab" then "c" would feed the same characters as "a" then "bc".
uint64_t KeptStateFile::Fingerprint(const std::string& identity,
                                    const std::vector<Memory>& memories) {
    std::vector<uint8_t> layout(identity.begin(), identity.end());
    layout.push_back(0);
    for (const Memory& memory : memories) {
        layout.insert(layout.end(), memory.name.begin(), memory.name.end());
        layout.push_back(0);
        Put32(layout, static_cast<uint32_t>(memory.bytes.size()));
    }
    uint64_t hash = Hash(layout);
    for (const Memory& memory : memories) {
        hash = Hash(memory.bytes, hash);
    }
    return hash;
}

std::vector<uint8_t> KeptStateFile::Encode(const Contents& contents) {
    std::vector<uint8_t> out(std::begin(kMark), std::end(kMark));
    Put32(out, contents.serial);
    Put64(out, contents.factoryFingerprint);
    Put32(out, static_cast<uint32_t>(contents.memories.size()));
    for (const Memory& memory : contents.memories) {
        Put32(out, static_cast<uint32_t>(memory.name.size()));
        out.insert(out.end(), memory.name.begin(), memory.name.end());
        Put32(out, static_cast<uint32_t>(memory.bytes.size()));
        out.insert(out.end(), memory.bytes.begin(), memory.bytes.end());
    }
    // The hash is computed before Put64 appends to out, so it covers everything from the mark to
    // the last memory and not itself.
    Put64(out, Hash(out));
    return out;
}

// The error texts are worded to follow "is" in the message KeptHeadState prints.
std::variant<KeptStateFile::Contents, std::string> KeptStateFile::Decode(
    const std::vector<uint8_t>& bytes) {
    if (bytes.size() < sizeof kMark + kChecksumBytes ||
        std::memcmp(bytes.data(), kMark, sizeof kMark) != 0) {
        return std::string("not a kept-state file");
    }
    // The checksum is tested before any field is parsed, and the body excludes its eight bytes, so
    // the reader below cannot take them for a memory.
    const size_t body = bytes.size() - kChecksumBytes;
    FieldReader checksumField(bytes.data() + body, kChecksumBytes);
    uint64_t checksum = 0;
    checksumField.Get64(checksum);
    if (checksum != Hash({bytes.data(), body})) {
        return std::string("damaged (its checksum does not match)");
    }
    FieldReader reader(bytes.data() + sizeof kMark, body - sizeof kMark);
    Contents contents;
    uint32_t count = 0;
    if (!reader.Get32(contents.serial) || !reader.Get64(contents.factoryFingerprint) ||
        !reader.Get32(count) || count > kMostMemories) {
        return std::string("damaged (its header is cut short)");
    }
    for (uint32_t i = 0; i < count; ++i) {
        Memory memory;
        uint32_t length = 0;
        const uint8_t* at = nullptr;
        // Take compares the length with the bytes left before anything is copied, so a damaged
        // length does not lead to a huge allocation.
        if (!reader.Get32(length) || !reader.Take(length, at)) {
            return std::string("damaged (a memory's name is cut short)");
        }
        memory.name.assign(reinterpret_cast<const char*>(at), length);
        if (!reader.Get32(length) || !reader.Take(length, at)) {
            return std::string("damaged (memory " + memory.name + " is cut short)");
        }
        memory.bytes.assign(at, at + length);
        contents.memories.push_back(std::move(memory));
    }
    // Leftover bytes mean the counts and lengths do not describe the file, even though its
    // checksum matched.
    if (!reader.AtEnd()) {
        return std::string("damaged (bytes after its last memory)");
    }
    return contents;
}

std::variant<KeptStateFile::Contents, std::string> KeptStateFile::Read(
    const std::filesystem::path& file) {
    OrvelUtility::RemoveStaleFreshFiles(file);
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        // An empty reason stands for "no file yet", which LoadFile passes over in silence. A path
        // whose status cannot be read ends here too, as exists then returns false.
        return std::string();
    }
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::string("unreadable (not a file)");
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        return std::string("unreadable");
    }
    return Decode(bytes);
}

// Returns an empty string on success, otherwise a reason to print. A folder that already exists is
// no error for create_directories.
std::string KeptStateFile::Write(const std::filesystem::path& file, const Contents& contents) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        return "cannot create its folder: " + std::string(SystemErrorText(error.value()));
    }
    OrvelUtility::RemoveStaleFreshFiles(file);
    const std::vector<uint8_t> bytes = Encode(contents);
    error = OrvelUtility::ReplaceWholeFile(file, std::as_bytes(std::span(bytes)));
    if (!error) {
        return {};
    }
    return "cannot write it: " + std::string(SystemErrorText(error.value()));
}

}  // namespace OrvelSim
