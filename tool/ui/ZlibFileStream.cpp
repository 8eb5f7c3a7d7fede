// The calibration files' zlib writer and reader over C stdio files.
#include "ui/ZlibFileStream.h"

#include <array>
#include <cstring>

#include "ui/ToolError.h"

namespace {

// Writes text to a zlib-compressed file piece by piece and reads such a file back whole. Write,
// Flush and Finish set the stream's input and run Deflate, which collects output in mBuffer and
// has FlushBuffer move it to the file when the buffer fills. Finish comes last: it ends the stream
// and closes the file, after which Write and Flush throw. ReadZlibFile shares no state with the
// writer.
constexpr std::size_t kOutputBlock = 65536;
constexpr std::size_t kReadBlock = 1024;

std::string Describe(const std::filesystem::path& path, const char* what) {
    return std::string(what) + " \"" + path.string() + "\"";
}

}  // namespace

// Opening with "wb" empties a file that already exists.
bool CreateEmptyFile(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    return std::fclose(file) == 0;
}

TZlibFileWriter::TZlibFileWriter(const std::filesystem::path& path)
    : mPath(path), mBuffer(kOutputBlock) {
    if (!CreateEmptyFile(path)) {
        throw TToolError(Describe(path, "Cannot create file"));
    }
    mFile.reset(std::fopen(path.c_str(), "wb"));
    if (!mFile) {
        throw TToolError(Describe(path, "Cannot open file"));
    }
    // Level 1 is zlib's fastest, and 15 window bits select the zlib header that inflateInit in
    // ReadZlibFile expects.
    if (deflateInit2(&mStream, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw TToolError("Compression error");
    }
    mStreamOpen = true;
    mStream.next_out = mBuffer.data();
    mStream.avail_out = static_cast<uInt>(mBuffer.size());
}

TZlibFileWriter::~TZlibFileWriter() {
    try {
        Finish();
    } catch (...) {
        // A destructor reports nothing; the file stays as far as it got.
    }
    // Still open only if Finish threw before reaching its own deflateEnd.
    if (mStreamOpen) {
        deflateEnd(&mStream);
    }
}

void TZlibFileWriter::Write(std::string_view bytes) {
    if (!mStreamOpen) {
        throw TToolError(Describe(mPath, "Write after the end of"));
    }
    // zlib only reads its input, so casting const away is harmless. Deflate returns once all of it
    // is consumed, so the bytes need not outlive the call.
    mStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    mStream.avail_in = static_cast<uInt>(bytes.size());
    Deflate(Z_NO_FLUSH);
}

void TZlibFileWriter::Flush() {
    if (!mStreamOpen) {
        throw TToolError(Describe(mPath, "Write after the end of"));
    }
    mStream.next_in = nullptr;
    mStream.avail_in = 0;
    // A sync flush makes everything written so far decodable without ending the stream;
    // FlushBuffer then passes it to the file.
    Deflate(Z_SYNC_FLUSH);
    FlushBuffer();
}

void TZlibFileWriter::Finish() {
    if (!mStreamOpen) {
        return;
    }
    mStream.next_in = nullptr;
    mStream.avail_in = 0;
    Deflate(Z_FINISH);
    FlushBuffer();
    deflateEnd(&mStream);
    // Cleared before fclose, so that if closing fails the destructor's call to Finish returns at
    // once. Releasing the pointer keeps mFile from closing the file a second time.
    mStreamOpen = false;
    std::FILE* file = mFile.release();
    if (std::fclose(file) != 0) {
        throw TToolError(Describe(mPath, "Cannot write file"));
    }
}

void TZlibFileWriter::Deflate(int flush) {
    for (;;) {
        const int result = deflate(&mStream, flush);
        if (result == Z_STREAM_ERROR) {
            throw TToolError("Compression error");
        }
        // A full buffer may mean that zlib holds more output, so it is emptied and deflate runs
        // again with the same flush value. If nothing was left, zlib answers Z_BUF_ERROR, which is
        // harmless here.
        if (mStream.avail_out == 0) {
            FlushBuffer();
            continue;
        }
        if (flush == Z_FINISH ? result == Z_STREAM_END : mStream.avail_in == 0) {
            return;
        }
    }
}

void TZlibFileWriter::FlushBuffer() {
    // With 65000 of the 65536 bytes still free, 536 are written.
    const std::size_t used = mBuffer.size() - mStream.avail_out;
    if (used > 0 && std::fwrite(mBuffer.data(), 1, used, mFile.get()) != used) {
        throw TToolError(Describe(mPath, "Cannot write file"));
    }
    if (used > 0 && std::fflush(mFile.get()) != 0) {
        throw TToolError(Describe(mPath, "Cannot write file"));
    }
    mStream.next_out = mBuffer.data();
    mStream.avail_out = static_cast<uInt>(mBuffer.size());
}

std::string ReadZlibFile(const std::filesystem::path& path, std::size_t maxBytes) {
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw TToolError(Describe(path, "Cannot open file"));
    }
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw TToolError("Decompression error");
    }
    // Declared only after inflateInit succeeded; it frees the inflate state on every way out,
    // including the throws below.
    struct InflateEnd {
        z_stream* stream;
        ~InflateEnd() { inflateEnd(stream); }
    } const end{&stream};

    std::string text;
    std::array<unsigned char, 4096> input{};
    std::array<unsigned char, kReadBlock> block{};
    bool finished = false;
    while (!finished) {
        if (stream.avail_in == 0) {
            // The end of the file before Z_STREAM_END means a cut-off stream; an empty file ends
            // here too.
            const std::size_t got = std::fread(input.data(), 1, input.size(), file.get());
            if (got == 0) {
                throw TToolError("Decompression error: the stream is incomplete");
            }
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(got);
        }
        stream.next_out = block.data();
        stream.avail_out = static_cast<uInt>(block.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            throw TToolError("Decompression error");
        }
        const std::size_t produced = block.size() - stream.avail_out;
        const void* nul = std::memchr(block.data(), '\0', produced);
        const std::size_t kept =
            nul == nullptr ? produced : static_cast<const unsigned char*>(nul) - block.data();
        // Tested before appending, so the text never grows past maxBytes; exactly maxBytes is
        // accepted.
        if (text.size() + kept > maxBytes) {
            throw TToolError("Decompression error: the text is too long");
        }
        text.append(reinterpret_cast<const char*>(block.data()), kept);
        finished = result == Z_STREAM_END;
    }
    return text;
}
