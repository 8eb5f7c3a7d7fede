// Reading the top-level block names of a pattern file, bounded in names and line length.
#include "pattern/PatternBlockList.h"

#include <algorithm>
#include <array>

namespace {

// A line holding "<" but not "<\" opens a block.
bool IsOpeningLine(std::string_view line) {
    // A line holding both forms, such as "<A>text<\A>", does not count as opening.
    return line.find('<') != std::string_view::npos && line.find("<\\") == std::string_view::npos;
}

// The first run of characters free of "<" and ">" ("SIHSIN" of "<SIHSIN><text>").
std::string_view FirstNameRun(std::string_view line) {
    // For "<SIHSIN><text>" start is 1 and end is 7, which gives six characters.
    const size_t start = line.find_first_not_of("<>");
    if (start == std::string_view::npos) {
        return {};
    }
    const size_t end = line.find_first_of("<>", start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

bool TPatternBlockList::IsAccepted(std::string_view name) const {
    return mbExactLength ? name.size() == mMinimumLength : name.size() >= mMinimumLength;
}

int32_t TPatternBlockList::Read(std::istream* stream) {
    int32_t result = kPatternFileOK;
    // Stays false for a null stream or a file without an accepted name, so both end as
    // kPatternFileNoBlockList.
    bool closed = false;
    if (stream != nullptr && stream->good()) {
        std::array<char, kLineBufferSize> line{};
        while (stream->getline(line.data(), line.size())) {
            const std::string_view text(line.data());
            if (!IsOpeningLine(text)) {
                continue;
            }
            const std::string_view name = FirstNameRun(text);
            if (!IsAccepted(name)) {
                continue;
            }
            mNames.emplace_back(name);
            // The 255th name is kept, but its block is not scanned. `closed` is still true from
            // the block before, so kPatternFileListFull survives the final check.
            if (mNames.size() >= kMaxBlocks) {
                result = kPatternFileListFull;
                break;
            }
            const std::string closing = "<\\" + std::string(name) + ">";
            closed = false;
            // Consuming the body here keeps nested opening lines out of the list. The closing tag
            // may stand anywhere in its line.
            while (stream->getline(line.data(), line.size())) {
                if (std::string_view(line.data()).find(closing) != std::string_view::npos) {
                    closed = true;
                    break;
                }
            }
        }
        // A getline that hits the end of the file or an overlong line leaves the stream failed,
        // and seekg would then not move it.
        stream->clear();
        stream->seekg(0);
    }
    if (!closed) {
        result = kPatternFileNoBlockList;
    }
    return result;
}

int32_t TPatternBlockList::Find(std::string_view name) const {
    const bool listed = std::find(mNames.begin(), mNames.end(), name) != mNames.end();
    return listed ? kPatternFileOK : kPatternFileNotListed;
}
