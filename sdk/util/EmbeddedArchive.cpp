// Walks the local headers of the embedded ZIP archive over a bounded byte view, so a damaged
// archive is refused with a result code and never read past its end.
#include "util/EmbeddedArchive.h"

#include "util/ByteOrder.h"
#include "util/PathString.h"
#include "util/RawDeflate.h"
#include "util/RecentlyUsedList.h"
#include "util/UntilProcessEnd.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::size_t kSignatureSize = 4;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint8_t kHighestVersionNeeded = 62;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::string_view kArchiveResourceType = "zip";

std::uint16_t ReadLittleEndian16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return OrvelUtility::LoadLittleEndian16(&bytes[at]);
}

std::uint32_t ReadLittleEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return OrvelUtility::LoadLittleEndian32(&bytes[at]);
}

std::uint32_t Crc32Of(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::uint32_t>(crc32_z(
        crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Members inflated lately, known by their compressed bytes: the SDK opens the same few pattern
// and configuration files again at every settings change, and inflating a member costs far more
// than comparing its compressed bytes with those of the members kept. Kept by content, not by
// archive and name, so an archive that changes under the same address never gives stale bytes.
class TInflatedMembers {
public:
    using Inflated = std::shared_ptr<const std::optional<std::vector<std::uint8_t>>>;

    // What RawInflate gives for `compressed` and `size`, kept or inflated now.
    Inflated Inflate(std::span<const std::uint8_t> compressed, std::uint32_t size) {
        {
            std::lock_guard lock(mMutex);
            const TMember* const kept = mMembers.Find([&](const TMember& member) {
                return member.size == size && std::ranges::equal(member.compressed, compressed);
            });
            if (kept != nullptr) {
                return kept->inflated;
            }
        }
        auto inflated = std::make_shared<const std::optional<std::vector<std::uint8_t>>>(
            OrvelUtility::RawInflate(compressed, size));
        if (size > kLargestKeptMember) {
            return inflated;
        }
        std::lock_guard lock(mMutex);
        mMembers.Add({{compressed.begin(), compressed.end()}, size, inflated});
        return inflated;
    }

private:
    static constexpr std::size_t kKeptMembers = 16;
    // Larger members (firmware images) are read once in a while, not at settings changes.
    static constexpr std::uint32_t kLargestKeptMember = 1U << 20;

    struct TMember {
        std::vector<std::uint8_t> compressed;
        std::uint32_t size = 0;
        Inflated inflated;
    };

    std::mutex mMutex;
    OrvelUtility::RecentlyUsedList<TMember, kKeptMembers> mMembers;
};

// Camera threads may still open members while the process ends.
TInflatedMembers& InflatedMembers() {
    static OrvelUtility::TUntilProcessEnd<TInflatedMembers> members;
    return members.Get();
}

}  // namespace

TZipReader::TZipReader(std::span<const std::uint8_t> archive) : mArchive(archive) {}

TZipReader::Result TZipReader::Open(std::string_view wantedName,
                                    std::unique_ptr<std::stringstream>& member) {
    const Result found = FindEntry(wantedName);
    if (found != Result::Ok) {
        return found;
    }
    return ExtractEntry(member);
}

TZipReader::Result TZipReader::FindEntry(std::string_view wantedName) {
    mFound = false;
    if (wantedName.empty() || wantedName.size() > kMaxArchiveMemberName) {
        return Result::NotFound;
    }
    std::size_t offset = 0;
    for (;;) {
        const std::size_t left = mArchive.size() - offset;
        if (left == 0) {
            return Result::NotFound;  // the archive ends after a whole member
        }
        if (left < kSignatureSize) {
            return Result::SourceFailed;
        }
        if (ReadLittleEndian32(mArchive, offset) != kLocalHeaderSignature) {
            return Result::NotFound;
        }
        const Result read = ReadLocalHeader(offset);
        if (read != Result::Ok) {
            return read;
        }
        if (OrvelPlatform::EqualIgnoringAsciiCase(mHeader.name, wantedName)) {
            const Result decision = DecideOnFoundMember();
            mFound = decision == Result::Ok;
            return decision;
        }
        offset = mHeader.dataOffset + mHeader.compressedSize;
    }
}

TZipReader::Result TZipReader::ExtractEntry(std::unique_ptr<std::stringstream>& member) {
    if (!mFound) {
        return Result::SourceFailed;
    }
    const TInflatedMembers::Inflated inflated =
        InflatedMembers().Inflate(CompressedData(), mHeader.uncompressedSize);
    const std::optional<std::vector<std::uint8_t>>& bytes = *inflated;
    if (!bytes || Crc32Of(*bytes) != mHeader.crc32) {
        return Result::DamagedMember;
    }
    // Put position after the bytes, as if they had been written; reading starts at 0.
    auto stream = std::make_unique<std::stringstream>(
        std::string(bytes->begin(), bytes->end()),
        std::ios::in | std::ios::out | std::ios::binary | std::ios::ate);
    stream->seekg(0);
    if (!stream->good()) {
        return Result::OutputFailed;
    }
    member = std::move(stream);
    return Result::Ok;
}

// Reads the local header at `offset` into mHeader after checking that the header, its name and
// extra field and the member's compressed data all lie inside the archive.
TZipReader::Result TZipReader::ReadLocalHeader(std::size_t offset) {
    const std::size_t left = mArchive.size() - offset;
    if (left < kLocalHeaderSize) {
        return Result::SourceFailed;
    }
    const std::span<const std::uint8_t> header = mArchive.subspan(offset, kLocalHeaderSize);
    const std::size_t nameLength = ReadLittleEndian16(header, 26);
    const std::size_t extraLength = ReadLittleEndian16(header, 28);
    if (nameLength + extraLength > left - kLocalHeaderSize) {
        return Result::SourceFailed;
    }
    const std::size_t dataOffset = offset + kLocalHeaderSize + nameLength + extraLength;
    const std::uint32_t compressedSize = ReadLittleEndian32(header, 18);
    if (compressedSize > mArchive.size() - dataOffset) {
        return Result::SourceFailed;
    }
    mHeader.versionNeeded = ReadLittleEndian16(header, 4);
    mHeader.method = ReadLittleEndian16(header, 8);
    mHeader.crc32 = ReadLittleEndian32(header, 14);
    mHeader.compressedSize = compressedSize;
    mHeader.uncompressedSize = ReadLittleEndian32(header, 22);
    mHeader.name = std::string_view(
        reinterpret_cast<const char*>(mArchive.data() + offset + kLocalHeaderSize), nameLength);
    mHeader.dataOffset = dataOffset;
    return Result::Ok;
}

TZipReader::Result TZipReader::DecideOnFoundMember() const {
    // The low byte is the format version (major * 10 + minor); the high byte names the host.
    const auto formatVersion = static_cast<std::uint8_t>(mHeader.versionNeeded & 0xFF);
    if (formatVersion > kHighestVersionNeeded) {
        return Result::VersionTooHigh;
    }
    if (mHeader.method != kMethodDeflated) {
        return Result::NotDeflated;
    }
    return Result::Ok;
}

std::span<const std::uint8_t> TZipReader::CompressedData() const {
    return mArchive.subspan(mHeader.dataOffset, mHeader.compressedSize);
}

std::unique_ptr<std::stringstream> OpenEmbeddedConfigFile(const char* resourceName,
                                                          const char* filePath,
                                                          OrvelPlatform::ModuleHandle module) {
    if (resourceName == nullptr || filePath == nullptr) {
        return nullptr;
    }
    const auto archive =
        OrvelPlatform::FindModuleResource(module, kArchiveResourceType, resourceName);
    if (!archive) {
        return nullptr;
    }
    std::unique_ptr<std::stringstream> member;
    TZipReader reader(*archive);
    if (reader.Open(FileNameOfPath(filePath), member) != TZipReader::Result::Ok) {
        return nullptr;
    }
    return member;
}

void CloseEmbeddedConfigFile(const std::istream* /*stream*/) {}
