// Both slash forms of a path, set together by every operation so they never disagree.
#include "util/PathString.h"

#include <algorithm>

namespace {

std::string WithSlashesReplaced(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

}  // namespace

TPathString::TPathString(const char* path) {
    const std::string text = path != nullptr ? path : "";
    mForwardSlashed = WithSlashesReplaced(text, '\\', '/');
    mBackSlashed = WithSlashesReplaced(text, '/', '\\');
}

void TPathString::AppendSeparator() {
    if (mForwardSlashed.empty() || mForwardSlashed.back() == '/') {
        return;
    }
    mForwardSlashed += '/';
    mBackSlashed += '\\';
}

TPathString operator+(const TPathString& left, const TPathString& right) {
    const std::string joined = left.mForwardSlashed + right.mForwardSlashed;
    return TPathString(joined.c_str());
}
