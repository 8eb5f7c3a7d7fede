// The spool index of a multi-file series: where each image lies in the chain of data files (its
// start and end position, 64-bit byte counts over all files), in memory and as the text file
// "Header.dat" in the spool folder, which is loaded back when a folder is opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class TSpoolIndex {
public:
    TSpoolIndex(const char* folder, uint64_t maximumFileSize);
    ~TSpoolIndex();
    TSpoolIndex(const TSpoolIndex&) = delete;
    TSpoolIndex& operator=(const TSpoolIndex&) = delete;

    // Closes the file without its closing line and forgets every entry.
    void Reset();
    // Records the image at the next position (the next data file when it does not fit the rest
    // of the current one) and writes its two lines; false when the file cannot be written, and
    // then nothing is recorded.
    bool AppendImage(int32_t image, uint32_t sizeBytes);
    // Writes the closing line and closes the file, when it is open.
    void Close();
    // Reads the folder's index file; 0 loaded, -1 no file. `last` is the image of the last line
    // read, -1 when no complete pair was read.
    int32_t Load(int32_t& last);
    bool FindImage(uint32_t image, uint32_t& sizeBytes, uint64_t& start) const;
    // The image of the last entry; -1 when the table is empty.
    int32_t GetLastImageIndex() const;
    // Where the next image would start when it takes `sizeBytes`.
    uint64_t NextPosition(uint32_t sizeBytes) const;
    const std::string& GetFileName() const { return mFileName; }

private:
    struct Entry {
        int32_t image;
        uint64_t position;
    };
    bool WriteText(const std::string& text);

    std::vector<Entry> mEntries;
    std::string mFolder;
    uint64_t mMaximumFileSize;
    std::string mFileName;
    std::unique_ptr<FILE, int (*)(FILE*)> mFile{nullptr, &std::fclose};
    uint64_t mNextPosition = 0;
    int32_t miLastImage = 0;
    uint64_t miFileCount = 1;
    bool mbFileHasLines = false;  // the open index file holds a line
};
