// The data-file access of the multi-file spooler over disk files: the space of a data file is
// reserved when it is opened, images are written and read with positioned transfers (faster
// here than a mapped view per image, and a full disk fails a write instead of faulting); the
// disk write of every image starts at once (write-behind).
#pragma once

#include <memory>
#include <mutex>

#include "acquisition/MultiSpoolFile.h"
#include "platform/SpoolFile.h"
#include "platform/WriteBehind.h"

class TFileMappingSpool final : public TMultiSpoolFile {
public:
    bool ResetHandles() override;
    bool Open(const char* fileName, uint64_t size) override;
    bool Write(uint64_t position, const void* data, uint64_t bytes) override;
    bool Close() override;
    bool Read(const char* fileName, uint64_t bytes, uint64_t position, void* destination,
              uint64_t size) override;

    // The system's error number of the last failed open, reservation or write.
    int GetLastError() const { return miLastError; }

private:
    std::mutex mLock;
    std::unique_ptr<OrvelSpoolFile::TFile> mp_file;
    TWriteBehind mWriteBehind;  // the open data file's latest images
    int miLastError = 0;
};
