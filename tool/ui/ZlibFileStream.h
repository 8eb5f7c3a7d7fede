// The calibration files' format: one zlib stream (level 1, window bits 15, memory level 8,
// default strategy) of 8-bit text. TZlibFileWriter writes one; ReadZlibFile reads one back.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

// Creates (or truncates) a file and compresses everything written into it. Output reaches the
// file in whole 64 KiB blocks, or at once by Flush; the stream is complete only after Finish or
// destruction.
class TZlibFileWriter {
public:
    // Creates the file empty, closes it and opens it again for writing. Throws TToolError when
    // either open fails.
    explicit TZlibFileWriter(const std::filesystem::path& path);
    // Finishes the stream; errors are swallowed here, call Finish to see them.
    ~TZlibFileWriter();
    TZlibFileWriter(const TZlibFileWriter&) = delete;
    TZlibFileWriter& operator=(const TZlibFileWriter&) = delete;

    // Compresses the bytes; throws TToolError on a compression or write error.
    void Write(std::string_view bytes);
    // Puts everything written so far into the file as a sync flush: the file then inflates, with
    // any zlib reader that takes a stream without its end, to all bytes written. Throws
    // TToolError on a compression or write error.
    void Flush();
    // Ends the zlib stream and closes the file; throws TToolError on failure. Idempotent.
    void Finish();

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    void Deflate(int flush);
    void FlushBuffer();

    std::filesystem::path mPath;
    std::unique_ptr<std::FILE, FileCloser> mFile;
    z_stream mStream{};
    bool mStreamOpen = false;
    std::vector<unsigned char> mBuffer;
};

// Creates or truncates `path` as an empty file; false when it cannot.
bool CreateEmptyFile(const std::filesystem::path& path);

// Inflates a whole file, block by block of up to 1024 bytes, each block cut at its first NUL.
// Throws TToolError when the file cannot be opened, is not zlib data, is incomplete (a log that
// is still being written) or inflates beyond `maxBytes`.
std::string ReadZlibFile(const std::filesystem::path& path, std::size_t maxBytes = 64u << 20);
