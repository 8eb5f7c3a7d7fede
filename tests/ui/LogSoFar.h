// Reads a compressed log that is still being written, or whose writer was killed: the zlib
// stream without its end inflates to the text flushed into the file so far.
#pragma once

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace UiTest {

// The text of the whole flushed part of the stream; "" for a file that is empty or missing.
inline std::string InflateLogSoFar(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string compressed{std::istreambuf_iterator<char>(file), {}};
    if (compressed.empty()) {
        return "";
    }
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return "";
    }
    stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string text;
    char block[4096];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(block);
        stream.avail_out = sizeof block;
        result = inflate(&stream, Z_SYNC_FLUSH);
        text.append(block, sizeof block - stream.avail_out);
        if (stream.avail_in == 0 && stream.avail_out != 0) {
            break;
        }
    }
    inflateEnd(&stream);
    return text;
}

}  // namespace UiTest
