// The memory-mapped file stream: open failures and their codes, exact final lengths, the
// mapping growing ahead of the writer, seeks (also past 4 GiB), reading back, a full disk and
// two streams on two threads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "files/OrvelFileMapStream.h"
#include "support/FileSizeLimit.h"
#include "support/TempDirectory.h"
#include "util/OrvelException.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr auto kWriteTrunc = std::ios::out | std::ios::binary | std::ios::trunc;

// Bytes of a recognisable pattern: byte i of the run starting at `offset`.
std::string Pattern(uint64_t offset, std::size_t count) {
    // Since 7 and 251 share no factor, the values repeat after exactly 251 bytes: 0, 7, 14 and so
    // on, with byte 36 giving 252 % 251 = 1. A run displaced by a 4096-byte page differs, because
    // 4096 % 251 is 80 and not 0, so data landing in the wrong window shows up in a plain
    // comparison.
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>((offset + i) * 7 % 251);
    }
    return bytes;
}

// Reads through an ordinary ifstream, independent of the mapped stream under test. The
// stream-buffer iterators skip no whitespace, so the string holds the raw bytes; a file that
// cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives 0 when the callable returns normally, so a comparison with a non-zero code also proves
// that something was thrown. Other exception types pass through and fail the test.
int32_t OpenFailureCode(const std::function<void()>& open) {
    try {
        open();
    } catch (const TOrvelException& failure) {
        return failure.GetCode();
    }
    return 0;
}

// GoogleTest builds a new fixture object for each test, so the path and name are set up afresh.
// Most tests leave creating the file to the stream itself.
class OrvelFileMapStream : public ::testing::Test {
protected:
    // The declaration order matters: mPath is initialised from mFolder and mName from mPath.
    // Destruction runs in reverse, so the folder object goes last.
    OrvelTest::TempDirectory mFolder{"filemap_"};
    const fs::path mPath = mFolder / "image.sif";
    const std::string mName = mPath.string();
};

TEST_F(OrvelFileMapStream, OpenFailuresRaiseTheirCodes) {
    EXPECT_EQ(OpenFailureCode([] { TOrvelFileMap_fstream(nullptr, 4096, 8192, kWriteTrunc); }),
              100);
    // The missing file gives 7 here, while the same call below gives 10001 once an empty file
    // exists. The two codes keep a failed open apart from a failed mapping.
    EXPECT_EQ(
        OpenFailureCode([&] { TOrvelFileMap_fstream(mName.c_str(), 4096, 8192, std::ios::in); }),
        7);
    EXPECT_FALSE(fs::exists(mPath)) << "a read-only open creates nothing";
    // Creates a file of length 0, so the next open gets past the missing-file case and fails at
    // the mapping, which cannot have length zero.
    std::ofstream(mPath).close();
    EXPECT_EQ(
        OpenFailureCode([&] { TOrvelFileMap_fstream(mName.c_str(), 4096, 8192, std::ios::in); }),
        10001)
        << "an empty file cannot be mapped";
}

TEST_F(OrvelFileMapStream, WindowsOfZeroOrPast32BitsAreRefused) {
    // Both oversized values would look valid if cut to 32 bits: 2^32 + 4096 would become 4096 and
    // 2^32 + 8192 would become 8192. The refusal therefore has to come from a check on the full
    // 64-bit value.
    const uint64_t past32 = uint64_t{1} << 32;
    for (const auto& [window, growth] : std::vector<std::pair<uint64_t, uint64_t>>{
             {0, 8192}, {past32 + 4096, 8192}, {4096, past32 + 8192}}) {
        EXPECT_EQ(OpenFailureCode(
                      [&] { TOrvelFileMap_fstream(mName.c_str(), window, growth, kWriteTrunc); }),
                  10000)
            << window << " " << growth;
    }
}

TEST_F(OrvelFileMapStream, CloseLeavesExactlyTheBytesWritten) {
    // A window that is not a multiple of the page size, so every window start is unaligned.
    constexpr uint64_t kWindow = 10000;
    constexpr uint64_t kGrowth = 30000;
    // The counts are chosen around the boundaries: 0 writes nothing, 10000 fills one window
    // exactly, 10001 spills one byte into the next, and 60017 goes 17 bytes past two growth steps
    // of 30000.
    for (const std::size_t count : {std::size_t{0}, std::size_t{kWindow}, std::size_t{kWindow + 1},
                                    std::size_t{2 * kGrowth + 17}}) {
        const std::string bytes = Pattern(0, count);
        {
            // The inner block destroys the stream before the file is read back. Its destructor
            // then runs on a stream already closed, which must not change the length again.
            TOrvelFileMap_fstream stream(mName.c_str(), kWindow, kGrowth, kWriteTrunc);
            stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            EXPECT_EQ(static_cast<uint64_t>(stream.tellp()), count);
            EXPECT_EQ(stream.close(), 0);
            EXPECT_TRUE(stream.good());
        }
        EXPECT_EQ(ReadFile(mPath), bytes) << count;
    }
}

// While the stream is open the file is longer than the data, because it grows in steps of 24 MiB.
// Code that looks at the size before close sees the step and not the bytes written.
TEST_F(OrvelFileMapStream, MappingGrowsAheadOfTheWriterAndIsCutOnClose) {
    TOrvelFileMap_fstream stream(mName.c_str(), 4 * kMiB, 24 * kMiB, kWriteTrunc);
    const std::string mebibyte = Pattern(0, kMiB);
    for (int i = 0; i < 24; ++i) {
        stream.write(mebibyte.data(), kMiB);
        // The size must still be 24 MiB after the 24th write, which fills the first step to its
        // last byte. Growth is due when a further byte arrives, not when the step is full.
        EXPECT_EQ(fs::file_size(mPath), 24 * kMiB) << "after " << i + 1 << " MiB";
    }
    // One byte past the full step adds a whole second step, from 24 to 48 MiB, while the put
    // position moves on by just 1.
    stream.put('x');
    EXPECT_EQ(fs::file_size(mPath), 48 * kMiB);
    EXPECT_EQ(static_cast<uint64_t>(stream.tellp()), 24 * kMiB + 1);
    for (int i = 0; i < 6; ++i) {
        stream.write(mebibyte.data(), kMiB);
    }
    ASSERT_EQ(stream.close(), 0);
    // The total is 24 MiB, the single byte and 6 MiB more, so close has to cut 48 MiB back to 30
    // MiB + 1.
    EXPECT_EQ(fs::file_size(mPath), 30 * kMiB + 1);
}

TEST_F(OrvelFileMapStream, ExistingFileKeepsItsLengthAndGetsItsStartReplaced) {
    {
        std::ofstream(mPath, std::ios::binary).close();
        // Extending the empty file this way fills it with zeros, and the 100 pattern bytes then go
        // at its very end. They lie far outside the 1 MiB written later, so any cut or stray write
        // at the tail shows.
        fs::resize_file(mPath, 100 * kMiB);
        const int file = ::open(mName.c_str(), O_WRONLY);
        const std::string tail = Pattern(5, 100);
        ASSERT_EQ(::pwrite(file, tail.data(), tail.size(), 100 * kMiB - 100), 100);
        ::close(file);
    }
    // The mode has no trunc flag. A standard file stream opened with out alone would empty the
    // file; this stream is expected to keep it.
    TOrvelFileMap_fstream stream(mName.c_str(), 4 * kMiB, 24 * kMiB,
                                 std::ios::out | std::ios::binary);
    const std::string head = Pattern(1, kMiB);
    stream.write(head.data(), kMiB);
    ASSERT_EQ(stream.close(), 0);
    // Writing 1 MiB into a 100 MiB file must leave 100 MiB: the length at close is the larger of
    // the old length and the end of the writes, not the last put position.
    ASSERT_EQ(fs::file_size(mPath), 100 * kMiB);
    std::ifstream in(mPath, std::ios::binary);
    std::string start(kMiB, '\0');
    std::string end(100, '\0');
    in.read(start.data(), kMiB);
    in.seekg(100 * kMiB - 100);
    in.read(end.data(), 100);
    EXPECT_EQ(start, head);
    EXPECT_EQ(end, Pattern(5, 100));
}

TEST_F(OrvelFileMapStream, GrowthBelowTheWindowActsAsTheWindow) {
    TOrvelFileMap_fstream stream(mName.c_str(), 8192, 100, kWriteTrunc);
    // A growth of 100 could not hold one window of 8192, so the file already has a full window's
    // length right after the open. The 20000 bytes below then need three windows (24576), which
    // close cuts back.
    EXPECT_EQ(fs::file_size(mPath), 8192u);
    const std::string bytes = Pattern(0, 20000);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(stream.close(), 0);
    EXPECT_EQ(ReadFile(mPath), bytes);
}

TEST_F(OrvelFileMapStream, SeekingPastTheEndExtendsTheFileWithZeros) {
    {
        TOrvelFileMap_fstream stream(mName.c_str(), 4096, 8192, kWriteTrunc);
        stream.write("ab", 2);
        // The target lies well beyond the first growth step of 8192, and no byte is written there.
        // The seek alone has to count towards the final length.
        stream.seekp(50000);
        EXPECT_EQ(static_cast<int64_t>(stream.tellp()), 50000);
        stream.seekp(0);
        // The last write ends at position 2, yet the file must stay 50000 bytes long. There is no
        // close call here, so the destructor does the final cut, and it must use the furthest
        // position reached.
        stream.write("AB", 2);
    }
    const std::string bytes = ReadFile(mPath);
    ASSERT_EQ(bytes.size(), 50000u);
    EXPECT_EQ(bytes.substr(0, 2), "AB");
    // Searching from index 2 skips the two letters; finding nothing proves that bytes 2 to 49999
    // are all zero.
    EXPECT_EQ(bytes.find_first_not_of('\0', 2), std::string::npos);
}

TEST_F(OrvelFileMapStream, SeeksBeforeTheStartOrPastTheLargestOffsetFail) {
    TOrvelFileMap_fstream stream(mName.c_str(), 4096, 8192, kWriteTrunc);
    stream.write("0123456789", 10);
    // The seeks go to the buffer directly because a failed seekp would set failbit on the stream,
    // and tellp then returns -1. This way the position can still be checked afterwards.
    std::streambuf& buffer = *stream.rdbuf();
    const auto failed = std::streampos(std::streamoff(-1));
    // With 10 bytes written and the position at 10, all three seeks aim at -1: directly, as 10 -
    // 11 from the current position, and as 10 - 11 from the end.
    EXPECT_EQ(buffer.pubseekoff(-1, std::ios::beg, std::ios::out), failed);
    EXPECT_EQ(buffer.pubseekoff(-11, std::ios::cur, std::ios::out), failed);
    EXPECT_EQ(buffer.pubseekoff(-11, std::ios::end, std::ios::out), failed);
    const auto largest = std::numeric_limits<std::streamoff>::max();
    // This target still fits the offset type but is refused too. The next one, the largest offset
    // added to position 10, would overflow a signed 64-bit sum, so the range has to be checked
    // before adding.
    EXPECT_EQ(buffer.pubseekoff(largest - 100, std::ios::beg, std::ios::out), failed);
    EXPECT_EQ(buffer.pubseekoff(largest, std::ios::cur, std::ios::out), failed);
    EXPECT_EQ(static_cast<int64_t>(stream.tellp()), 10) << "failed seeks move nothing";
    // The boundary case on the valid side: 10 bytes back from the end is position 0, which is
    // allowed.
    EXPECT_EQ(buffer.pubseekoff(-10, std::ios::end, std::ios::out), std::streampos(0));
}

TEST_F(OrvelFileMapStream, SeekToEndReturnsAPutPositionPastTheLogicalSize) {
    TOrvelFileMap_fstream stream(mName.c_str(), 4096, 8192, kWriteTrunc);
    stream.write("abc", 3);
    // The end is the 3 bytes written and not the mapped length, which runs ahead of the writer in
    // steps of 8192.
    EXPECT_EQ(static_cast<int64_t>(stream.rdbuf()->pubseekoff(0, std::ios::end, std::ios::out)), 3);
}

TEST_F(OrvelFileMapStream, SecondOpenFailsAndLeavesTheFirstFileOpen) {
    TOrvelFileMap_fstream stream(mName.c_str(), 4096, 8192, kWriteTrunc);
    stream.write("first", 5);
    const std::string other = (mFolder / "other.sif").string();
    // The refused open must also come before any file is created or truncated, which the missing
    // second file confirms.
    EXPECT_EQ(stream.open(other.c_str(), kWriteTrunc), -1);
    EXPECT_TRUE(stream.fail());
    EXPECT_TRUE(stream.is_open());
    EXPECT_FALSE(fs::exists(other));
    // Output on a stream with failbit set is dropped, so the state must be cleared before the "!"
    // can reach the first file, still open at position 5.
    stream.clear();
    stream.write("!", 1);
    ASSERT_EQ(stream.close(), 0);
    EXPECT_EQ(ReadFile(mPath), "first!");
}

TEST_F(OrvelFileMapStream, ReadsHighBytesAsBytesAndStopsAtTheEnd) {
    std::string bytes;
    // Covers all 256 byte values. Byte 255 is -1 as a signed char, the same as eof, so a buffer
    // returning plain chars would stop there. The total of 9256 bytes also makes the reader cross
    // two window boundaries at 4096 and 8192.
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    bytes += Pattern(0, 9000);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is mapped.
    std::ofstream(mPath, std::ios::binary) << bytes;

    TOrvelFileMap_fstream stream(mName.c_str(), 4096, 8192, std::ios::in | std::ios::binary);
    std::string read;
    for (int c = stream.get(); c != std::char_traits<char>::eof(); c = stream.get()) {
        read += static_cast<char>(c);
    }
    EXPECT_EQ(read, bytes);
    EXPECT_TRUE(stream.eof());
}

TEST_F(OrvelFileMapStream, AteStartsWritingAtTheEnd) {
    std::ofstream(mPath, std::ios::binary) << "head";
    {
        TOrvelFileMap_fstream stream(mName.c_str(), 4096, 8192,
                                     std::ios::out | std::ios::ate | std::ios::binary);
        // The position is 4 straight after the open, the length of the existing "head", and that
        // content survives because trunc is not given.
        EXPECT_EQ(static_cast<int64_t>(stream.tellp()), 4);
        stream.write("tail", 4);
    }
    EXPECT_EQ(ReadFile(mPath), "headtail");
}

TEST_F(OrvelFileMapStream, WritesPast4GiBAcrossWindowsLeaveASparseGap) {
    // The start is 4294979641. Cut to 32 bits it would be 12345, so a truncated offset would put
    // the data near the start of the file. It is also not page-aligned, and 8 MiB of data must
    // pass through windows of 4 MiB.
    constexpr uint64_t kStart = (uint64_t{4} << 30) + 12345;
    const std::string bytes = Pattern(kStart, 8 * kMiB);
    {
        TOrvelFileMap_fstream stream(mName.c_str(), 4 * kMiB, 24 * kMiB, kWriteTrunc);
        stream.seekp(static_cast<std::streamoff>(kStart));
        ASSERT_EQ(static_cast<uint64_t>(stream.tellp()), kStart);
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(stream.good());
        ASSERT_EQ(stream.close(), 0);
    }
    struct stat status {};
    ASSERT_EQ(::stat(mName.c_str(), &status), 0);
    EXPECT_EQ(static_cast<uint64_t>(status.st_size), kStart + bytes.size());
    // st_blocks counts units of 512 bytes. The length is over 4 GiB but the disk use must stay
    // below 64 MiB, so moving the window must not fill the gap with written zeros.
    EXPECT_LT(static_cast<uint64_t>(status.st_blocks) * 512, 64 * kMiB) << "the gap is sparse";

    std::string viaPread(bytes.size(), '\0');
    const int file = ::open(mName.c_str(), O_RDONLY);
    ASSERT_EQ(::pread(file, viaPread.data(), viaPread.size(), static_cast<off_t>(kStart)),
              static_cast<ssize_t>(viaPread.size()));
    // Starts at 1 so that the later comparison with zero can pass only if pread really stored a
    // byte. The offset 1 << 30 is 1 GiB, well inside the gap.
    char gapByte = 1;
    ASSERT_EQ(::pread(file, &gapByte, 1, 1 << 30), 1);
    ::close(file);
    EXPECT_EQ(viaPread, bytes);
    EXPECT_EQ(gapByte, '\0');

    TOrvelFileMap_fstream reader(mName.c_str(), 4 * kMiB, 24 * kMiB,
                                 std::ios::in | std::ios::binary);
    reader.seekg(static_cast<std::streamoff>(kStart));
    std::string viaStream(bytes.size(), '\0');
    // The request ends exactly at the end of the file, so the full count must arrive without a
    // short read.
    reader.read(viaStream.data(), static_cast<std::streamsize>(viaStream.size()));
    EXPECT_EQ(reader.gcount(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(viaStream, bytes);
}

// Through the window (512 KiB) and through the direct path for large writes (2 MiB) alike.
TEST_F(OrvelFileMapStream, FullDiskFailsTheStreamAndKeepsEarlierBytes) {
    // The limit is 262144 bytes, four growth steps of 65536, and both sizes below exceed it. Some
    // data therefore fits before growing fails.
    constexpr rlim_t kLimit = 256 * 1024;
    for (const std::size_t size : {std::size_t{512 * 1024}, std::size_t{2 * kMiB}}) {
        SCOPED_TRACE(size);
        const std::string bytes = Pattern(0, size);
        const int result = OrvelTest::RunWithFileSizeLimit(kLimit, [&] {
            // The failure may show either as badbit after the write or as an exception; both count
            // as reported. The flag is read inside the try block, before the stream is destroyed.
            bool failed = false;
            try {
                TOrvelFileMap_fstream stream(mName.c_str(), 16384, 65536, kWriteTrunc);
                stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                failed = stream.bad();
            } catch (const TOrvelException&) {
                failed = true;
            }
            // The result works like an exit status: 0 means the failure was noticed, 1 means the
            // write past the limit went through silently.
            return failed ? 0 : 1;
        });
        ASSERT_EQ(result, 0) << "the write past the limit is reported";
        const std::string written = ReadFile(mPath);
        ASSERT_GT(written.size(), 0u);
        ASSERT_LE(written.size(), kLimit);
        // How much survives is left open, from 1 byte up to the limit, but what is there must be
        // an unbroken prefix of the data.
        EXPECT_EQ(written, bytes.substr(0, written.size()));
    }
}

// Large writes go to the file directly, small ones through the window: mixed, with seeks back
// over both, every byte lands where its position says and reads back through the stream.
TEST_F(OrvelFileMapStream, LargeAndSmallWritesAndSeeksMix) {
    std::string expected;
    // Keeps a plain in-memory model of the file. A write past the end first pads with zeros, just
    // as the stream is expected to fill gaps, and replace then overwrites in place.
    const auto put = [&expected](uint64_t at, const std::string& bytes) {
        if (expected.size() < at + bytes.size()) {
            expected.resize(at + bytes.size(), '\0');
        }
        expected.replace(at, bytes.size(), bytes);
    };
    // The first three writes end at 3145838. Seeking to 50 overwrites small and large runs up to
    // 2097202, and 5000 bytes plus 1 MiB then end at 3150778, past the old end. Seeking to 4 MiB
    // leaves a zero gap, and the last write ends at 6291466.
    const struct {
        int64_t seekTo;  // -1: go on from where the last write ended
        std::size_t size;
    } steps[] = {{-1, 100},  {-1, 3 * kMiB}, {-1, 10},      {50, 2 * kMiB},
                 {-1, 5000}, {-1, kMiB},     {4 * kMiB, 7}, {-1, 2 * kMiB + 3}};
    {
        TOrvelFileMap_fstream stream(mName.c_str(), 4096, 8192, std::ios::in | kWriteTrunc);
        uint64_t at = 0;
        for (const auto& step : steps) {
            SCOPED_TRACE(testing::Message() << step.seekTo << " " << step.size);
            if (step.seekTo >= 0) {
                at = static_cast<uint64_t>(step.seekTo);
                stream.seekp(step.seekTo);
            }
            // The seed depends on both position and size, so the steps start at different points
            // of the pattern and old bytes left under a rewrite are noticed.
            const std::string bytes = Pattern(at * 3 + step.size, step.size);
            stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            put(at, bytes);
            at += bytes.size();
            ASSERT_TRUE(stream.good());
            ASSERT_EQ(static_cast<uint64_t>(stream.tellp()), at);
        }
        stream.seekg(0);
        std::string back(expected.size(), '\0');
        stream.read(back.data(), static_cast<std::streamsize>(back.size()));
        EXPECT_EQ(stream.gcount(), static_cast<std::streamsize>(expected.size()));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of about 6 MiB
        // each.
        EXPECT_TRUE(back == expected) << "read back through the stream";
        ASSERT_EQ(stream.close(), 0);
    }
    EXPECT_TRUE(ReadFile(mPath) == expected) << "the file holds exactly the bytes written";
}

// Sets or clears the file's append-only attribute; false when the file system or the caller's
// rights do not allow it.
bool SetAppendOnly(const std::string& name, bool on) {
    const int file = ::open(name.c_str(), O_RDONLY);
    int flags = 0;
    bool done = file >= 0 && ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
    // Changes one bit and keeps the file's other attributes. If reading the flags failed, done is
    // already false and the value computed here is not written back.
    flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
    done = done && ::ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
    if (file >= 0) {
        ::close(file);
    }
    return done;
}

TEST_F(OrvelFileMapStream, AFailedFinalLengthMakesCloseFail) {
    TOrvelFileMap_fstream stream(mName.c_str(), 4096, 8192, kWriteTrunc);
    stream.write("abc", 3);
    // The attribute is set after the stream has opened the file, since Linux refuses an ordinary
    // writing open of an append-only file. It also refuses to truncate one, which is what makes
    // the cut at close fail.
    if (!SetAppendOnly(mName, true)) {
        GTEST_SKIP() << "append-only files are not available here";
    }
    const int result = stream.close();
    // Cleared before the checks, because an append-only file cannot be deleted and the temporary
    // folder has to be removed afterwards.
    SetAppendOnly(mName, false);
    EXPECT_EQ(result, -1) << "the file could not be cut to its 3 bytes";
    EXPECT_TRUE(stream.fail());
    EXPECT_NE(fs::file_size(mPath), 3u);
}

TEST_F(OrvelFileMapStream, TwoStreamsOnTwoThreads) {
    const std::string first = (mFolder / "first.sif").string();
    const std::string second = (mFolder / "second.sif").string();
    const std::string bytes = Pattern(3, 300000);
    // The data is captured by reference and shared by both threads, which is sound because they
    // only read it and are joined before it goes out of scope.
    const auto writeAll = [&bytes](const std::string& name) {
        TOrvelFileMap_fstream stream(name.c_str(), 8192, 65536, kWriteTrunc);
        // 300000 is a multiple of 1000, so the last chunk ends exactly at the end of the data.
        // Chunks of 1000 do not divide the 8192-byte window, so some writes straddle two windows:
        // the ninth covers 8000 to 8999.
        for (std::size_t at = 0; at < bytes.size(); at += 1000) {
            stream.write(bytes.data() + at, 1000);
            stream.flush();
        }
    };
    std::thread one(writeAll, first);
    std::thread two(writeAll, second);
    one.join();
    two.join();
    EXPECT_EQ(ReadFile(first), bytes);
    EXPECT_EQ(ReadFile(second), bytes);
}

}  // namespace
