// Byte-exact access to the shared block of the registry of systems in use.
#include "util/SystemsInUseBlock.h"

#include <algorithm>
#include <cstring>

uint32_t TSystemsInUseBlock::GetLineCount() const {
    if (mBlock == nullptr) {
        return 0;
    }
    // Assembling the count byte by byte makes it independent of the machine's byte order: bytes 2,
    // 1, 0, 0 read as 258.
    return static_cast<uint32_t>(mBlock[0]) | (static_cast<uint32_t>(mBlock[1]) << 8) |
           (static_cast<uint32_t>(mBlock[2]) << 16) | (static_cast<uint32_t>(mBlock[3]) << 24);
}

void TSystemsInUseBlock::SetLineCount(uint32_t count) {
    if (mBlock == nullptr) {
        return;
    }
    // The text starts right after the count, so its offset is also the count's width of 4 bytes.
    for (std::size_t byte = 0; byte < kSystemsInUseTextOffset; ++byte) {
        mBlock[byte] = static_cast<uint8_t>(count >> (8 * byte));
    }
}

std::string TSystemsInUseBlock::GetText() const {
    if (mBlock == nullptr) {
        return {};
    }
    const char* text = reinterpret_cast<const char*>(mBlock + kSystemsInUseTextOffset);
    // Without a NUL, find returns the end of the range, which bounds the string.
    const char* end = std::find(text, text + kSystemsInUseMaxTextLength, '\0');
    return std::string(text, end);
}

bool TSystemsInUseBlock::SetText(std::string_view text) {
    // All checks come before the first write, so a refused text leaves the old one whole.
    if (mBlock == nullptr || text.size() > kSystemsInUseMaxTextLength ||
        text.find('\0') != std::string_view::npos) {
        return false;
    }
    uint8_t* area = mBlock + kSystemsInUseTextOffset;
    std::memcpy(area, text.data(), text.size());
    // At least one byte is always cleared, the terminator: a text of 479 characters leaves exactly
    // 1 of the 480. Clearing the rest removes what a longer earlier text left behind.
    std::memset(area + text.size(), 0, kSystemsInUseTextBytes - text.size());
    return true;
}

void TSystemsInUseBlock::Clear() {
    if (mBlock != nullptr) {
        std::memset(mBlock, 0, kSystemsInUseBlockSize);
    }
}
