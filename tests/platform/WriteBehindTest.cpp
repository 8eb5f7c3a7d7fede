// The write-behind of the spoolers: the descriptors it keeps stay few and are all closed again,
// the caller may close its own at once, and ranges past the limit leave the page cache.
#include "platform/WriteBehind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDirectory.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// Walking /proc/self/fd opens a descriptor of its own, which is listed too, so each result is one
// too high. The tests only compare two results, where that extra one cancels out.
size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Writes `length` bytes at `offset` and flushes them, so their pages are clean.
void WriteSynced(int file, uint64_t offset, uint64_t length) {
    const std::vector<char> bytes(length, 'x');
    ASSERT_EQ(::pwrite(file, bytes.data(), length, static_cast<off_t>(offset)),
              static_cast<ssize_t>(length));
    // POSIX_FADV_DONTNEED leaves dirty pages in the cache, so without this flush a page could stay
    // resident merely because it was unwritten.
    ASSERT_EQ(::fdatasync(file), 0);
}

// Cached pages of [offset, offset + length) of `file`.
size_t ResidentPages(int file, uint64_t offset, uint64_t length) {
    // Mapping alone reads nothing in, so the measurement does not add to the count. mmap needs an
    // offset that is a multiple of the page size; the callers pass whole MiB.
    void* const view =
        ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file, static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        return SIZE_MAX;
    }
    const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // mincore fills one byte per page, a partial last page included, hence the rounding up: 1 MiB
    // of 4096-byte pages takes 256 entries.
    std::vector<unsigned char> resident((length + page - 1) / page);
    const int result = ::mincore(view, length, resident.data());
    ::munmap(view, length);
    if (result != 0) {
        return SIZE_MAX;
    }
    size_t count = 0;
    for (const unsigned char flag : resident) {
        // Only the lowest bit of each byte tells residency; mincore leaves the others reserved.
        count += flag & 1U;
    }
    return count;
}

TEST(WriteBehind, KeepsFewDescriptorsForManyFilesAndClosesThemOnRelease) {
    const OrvelTest::TempDirectory folder("writebehind_");
    const size_t before = OpenDescriptors();
    {
        TWriteBehind behind(kMiB);
        for (int k = 0; k < 300; ++k) {
            const std::string name = (folder / ("image" + std::to_string(k))).string();
            const int file = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
            ASSERT_GE(file, 0);
            const char bytes[16] = {};
            ASSERT_EQ(::pwrite(file, bytes, sizeof(bytes), 0), 16);
            behind.Written(file, 0, sizeof(bytes));
            ::close(file);
        }
        // The loop closes its own descriptor each turn, so whatever exceeds `before` is held by
        // `behind`. The 300 files total 4800 bytes, far below the 1 MiB limit, so the byte limit
        // alone would not account for a small count.
        EXPECT_LE(OpenDescriptors(), before + 64);
        behind.Release();
        EXPECT_EQ(OpenDescriptors(), before);
        behind.Written(-1, 0, 16);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(WriteBehind, ContiguousRangesOfOneFileShareOneDescriptor) {
    const OrvelTest::TempDirectory folder("writebehind_");
    const int file = ::open((folder / "data").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(file, 0);
    // Counted with `file` already open, so the one extra descriptor expected below is the one
    // `behind` holds.
    const size_t before = OpenDescriptors();
    TWriteBehind behind(64 * kMiB);
    const char bytes[512] = {};
    for (uint64_t k = 0; k < 1000; ++k) {
        ASSERT_EQ(::pwrite(file, bytes, sizeof(bytes), static_cast<off_t>(k * sizeof(bytes))),
                  static_cast<ssize_t>(sizeof(bytes)));
        behind.Written(file, k * sizeof(bytes), sizeof(bytes));
    }
    EXPECT_EQ(OpenDescriptors(), before + 1);
    behind.Release();
    EXPECT_EQ(OpenDescriptors(), before);
    ::close(file);
}

TEST(WriteBehind, LetsGoOfWrittenBytesPastTheLimitAndKeepsTheLatest) {
    const OrvelTest::TempDirectory folder("writebehind_");
    const int file = ::open((folder / "data").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(file, 0);
    // A file system that keeps clean pages against the advice (tmpfs) has nothing to show.
    WriteSynced(file, 0, kMiB);
    ::posix_fadvise(file, 0, static_cast<off_t>(kMiB), POSIX_FADV_DONTNEED);
    if (ResidentPages(file, 0, kMiB) != 0) {
        ::close(file);
        GTEST_SKIP() << "the page cache of this file system does not drop clean pages";
    }
    // With a 2 MiB limit, the third 1 MiB write brings the total to 3 MiB and leaves the first MiB
    // past the limit.
    TWriteBehind behind(2 * kMiB);
    for (uint64_t k = 0; k < 3; ++k) {
        WriteSynced(file, k * kMiB, kMiB);
        behind.Written(file, k * kMiB, kMiB);
    }
    // Both counts are taken before Release, so they show the effect of the Written calls alone.
    EXPECT_EQ(ResidentPages(file, 0, kMiB), 0U);
    EXPECT_GT(ResidentPages(file, 2 * kMiB, kMiB), 0U);
    behind.Release();
    ::close(file);
}

}  // namespace
