// Both slash forms of a path, set together by every operation so they never disagree.
#include "util/PathString.h"

#include <algorithm>

namespace {

std::string WithSlashesReplaced(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

TPathString::TPathString(const char* path) {
    // Building a std::string from a null pointer is undefined, so null becomes the empty text
    // first.
    const std::string text = path != nullptr ? path : "";
    mForwardSlashed = WithSlashesReplaced(text, '\\', '/');
    mBackSlashed = WithSlashesReplaced(text, '/', '\\');
}

void TPathString::AppendSeparator() {
    // Testing one form is enough: both have the same length, with separators at the same
    // positions.
    if (mForwardSlashed.empty() || mForwardSlashed.back() == '/') {
        return;
    }
    mForwardSlashed += '/';
    mBackSlashed += '\\';
}

TPathString operator+(const TPathString& left, const TPathString& right) {
    // The constructor derives the backslash form again from the joined text.
    const std::string joined = left.mForwardSlashed + right.mForwardSlashed;
    return TPathString(joined.c_str());
}

std::string_view FileNameOfPath(std::string_view path) {
    // Needed for "C:a.ini", which has no separator for the search below to cut at.
    if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') {
        path.remove_prefix(2);
    }
    const std::size_t lastSeparator = path.find_last_of("/\\");
    // A path ending in a separator gives an empty name: "a/b/" loses all 4 characters.
    if (lastSeparator != std::string_view::npos) {
        path.remove_prefix(lastSeparator + 1);
    }
    return path;
}
