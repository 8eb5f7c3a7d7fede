// A head INI file of a test: the given text written to a file of its own temporary directory,
// removed with it.
#pragma once

#include <fstream>
#include <string>

#include "settings/HeadIniReader.h"
#include "support/TempDirectory.h"

class HeadIniFile {
public:
    explicit HeadIniFile(const std::string& text = "") : mPath((mDirectory / "head.ini").string()) {
        Write(text);
    }

    void Write(const std::string& text) const { std::ofstream(mPath, std::ios::trunc) << text; }

    const std::string& Path() const { return mPath; }
    THeadIniReader Reader() const { return THeadIniReader(mPath); }

private:
    OrvelTest::TempDirectory mDirectory{"headini_"};
    std::string mPath;
};
