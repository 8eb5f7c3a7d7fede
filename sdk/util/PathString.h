// A file-system path kept in both slash forms at once: code builds paths with "/" and hands the
// native form (backslashes) to the operating system where that form is wanted.
#pragma once

#include <string>
#include <string_view>

class TPathString {
public:
    // The empty path.
    TPathString() = default;

    // Both forms of `path`; a null text is the empty path.
    explicit TPathString(const char* path);

    // Appends "/" when the path is not empty and its forward form does not already end in "/"
    // (a path ending in a backslash ends in "/" in its forward form and is left alone).
    void AppendSeparator();

    // The path with every backslash replaced by "/"; owned by this object.
    const char* ForwardSlashed() const { return mForwardSlashed.c_str(); }

    // The path with every "/" replaced by a backslash; owned by this object.
    const char* BackSlashed() const { return mBackSlashed.c_str(); }
    const char* CStr() const { return BackSlashed(); }

    // The forward form of `left` followed directly by that of `right`; no separator is inserted.
    friend TPathString operator+(const TPathString& left, const TPathString& right);

private:
    std::string mForwardSlashed;
    std::string mBackSlashed;
};

// The file name and extension of a path as the configuration archive and the camera's store of
// files name it: a leading drive ("C:") and every folder ("/" or "\\" separated) are dropped.
std::string_view FileNameOfPath(std::string_view path);
