// The spool index file: fixed-column text lines with CR LF line ends, written and flushed line
// by line so an interrupted series still lists every image whose end line was written.
#include "acquisition/SpoolIndex.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPathLimit = 259;
constexpr size_t kLineLimit = 259;
constexpr uint64_t kReservedEntries = 512;

std::string Line(int32_t image, uint64_t position) {
    char text[80];
    std::snprintf(text, sizeof(text), "Index = %16" PRId32 "   Offset = %20" PRIu64, image,
                  position);
    return text;
}

// (0, 0) without "="; (image, 0) with a single one; as "%ld" and "%lld" read them.
void ParseLine(const char* line, int32_t& image, uint64_t& position) {
    image = 0;
    position = 0;
    const char* first = std::strchr(line, '=');
    if (first == nullptr) {
        return;
    }
    image = static_cast<int32_t>(std::strtol(first + 1, nullptr, 10));
    const char* second = std::strchr(first + 1, '=');
    if (second == nullptr) {
        return;
    }
    position = static_cast<uint64_t>(std::strtoll(second + 1, nullptr, 10));
}

// One line without its line end; false at the end of the file before any character.
bool ReadLine(FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n') {
            return true;
        }
        if (c != '\r' && line.size() < kLineLimit) {
            line.push_back(static_cast<char>(c));
        }
    }
    return false;
}

// The next line that is not empty. Files of earlier versions begin with an empty line when their
// first recorded image is not 0: read as a start line it would pair every line with the wrong one.
bool ReadStartLine(FILE* file, std::string& line) {
    while (ReadLine(file, line)) {
        if (!line.empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace

TSpoolIndex::TSpoolIndex(const char* folder, uint64_t maximumFileSize)
    : mFolder(folder != nullptr ? folder : ""), mMaximumFileSize(maximumFileSize) {
    if (mFolder.size() > kPathLimit) {
        mFolder.resize(kPathLimit);
    }
    mFileName = mFolder + "/Header.dat";
    Reset();
}

TSpoolIndex::~TSpoolIndex() = default;

void TSpoolIndex::Reset() {
    mFile.reset();
    mEntries.clear();
    mEntries.shrink_to_fit();
    mNextPosition = 0;
    miLastImage = 0;
    miFileCount = 1;
}

bool TSpoolIndex::WriteText(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), mFile.get()) == text.size() &&
           std::fflush(mFile.get()) == 0;
}

uint64_t TSpoolIndex::NextPosition(uint32_t sizeBytes) const {
    if (mNextPosition + sizeBytes > mMaximumFileSize * miFileCount) {
        return mMaximumFileSize * miFileCount;
    }
    return mNextPosition;
}

bool TSpoolIndex::AppendImage(int32_t image, uint32_t sizeBytes) {
    if (!mFile) {
        mFile.reset(std::fopen(mFileName.c_str(), "wb"));
        if (!mFile) {
            return false;
        }
        mbFileHasLines = false;
    }
    std::string text;
    uint64_t start = mNextPosition;
    uint64_t fileCount = miFileCount;
    if (start + sizeBytes > mMaximumFileSize * fileCount) {
        if (mbFileHasLines) {
            text += " ***";
        }
        start = mMaximumFileSize * fileCount;
        ++fileCount;
    }
    // A line end goes between lines, whatever the image: a series whose first recorded image is
    // not 0 would otherwise begin with an empty line, and its pairs would load shifted.
    if (mbFileHasLines) {
        text += "\r\n";
    }
    text += Line(image, start);
    text += "\r\n" + Line(image, start + sizeBytes) + " $$$";
    // A line that did not reach the file is not recorded: its image could not be found again.
    if (!WriteText(text)) {
        return false;
    }
    mbFileHasLines = true;
    if (mEntries.capacity() == 0) {
        mEntries.reserve(kReservedEntries);
    }
    mEntries.push_back({image, start});
    mEntries.push_back({image, start + sizeBytes});
    miFileCount = fileCount;
    miLastImage = image;
    mNextPosition = start + sizeBytes;
    return true;
}

void TSpoolIndex::Close() {
    if (!mFile) {
        return;
    }
    WriteText("\r\n" + Line(miLastImage, mNextPosition) + " *****\r\n");
    mFile.reset();
}

int32_t TSpoolIndex::Load(int32_t& last) {
    last = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(mFileName.c_str(), "rb"), &std::fclose);
    if (!file) {
        return -1;
    }
    last = -1;
    std::string start;
    std::string end;
    while (ReadStartLine(file.get(), start)) {
        if (start.find("*****") != std::string::npos) {
            break;
        }
        const bool complete = ReadLine(file.get(), end);
        if (!complete && end.empty()) {
            break;
        }
        Entry first{};
        Entry second{};
        ParseLine(start.c_str(), first.image, first.position);
        ParseLine(end.c_str(), second.image, second.position);
        mEntries.push_back(first);
        mEntries.push_back(second);
        last = second.image;
        if (!complete) {
            break;
        }
    }
    return 0;
}

bool TSpoolIndex::FindImage(uint32_t image, uint32_t& sizeBytes, uint64_t& start) const {
    for (size_t k = mEntries.size(); k-- > 1;) {
        if (static_cast<uint32_t>(mEntries[k].image) == image) {
            sizeBytes = static_cast<uint32_t>(mEntries[k].position - mEntries[k - 1].position);
            start = mEntries[k - 1].position;
            return true;
        }
    }
    return false;
}

int32_t TSpoolIndex::GetLastImageIndex() const {
    return mEntries.empty() ? -1 : mEntries.back().image;
}
