// The multi-file spooler's data files.
#include "acquisition/FileMappingSpool.h"

#include <cerrno>

// Keeps one data file open for writing, with its handle, error number and write-behind state
// guarded by mLock. Open must succeed before Write can; Close ends the sequence. Read opens its
// own handle by name and touches no member, so it needs no lock.
bool TFileMappingSpool::ResetHandles() {
    std::lock_guard hold(mLock);
    mp_file.reset();
    return true;
}

bool TFileMappingSpool::Open(const char* fileName, uint64_t size) {
    std::lock_guard hold(mLock);
    mp_file = std::make_unique<OrvelSpoolFile::TFile>(fileName != nullptr ? fileName : "",
                                                      OrvelSpoolFile::kOpen);
    if (!mp_file->IsOpen() || !mp_file->Reserve(0, size)) {
        // The error number is fetched first because the reset destroys the object holding it.
        miLastError = mp_file->GetError();
        mp_file.reset();
        return false;
    }
    return true;
}

bool TFileMappingSpool::Write(uint64_t position, const void* data, uint64_t bytes) {
    std::lock_guard hold(mLock);
    if (!mp_file) {
        return false;
    }
    if (!mp_file->WriteAt(position, data, bytes)) {
        miLastError = mp_file->GetError();
        return false;
    }
    mWriteBehind.Written(mp_file->Descriptor(), position, bytes);
    return true;
}

bool TFileMappingSpool::Close() {
    std::lock_guard hold(mLock);
    // Write-behind was given this file's descriptor, so it is released while the file is still
    // open.
    mWriteBehind.Release();
    mp_file.reset();
    return true;
}

bool TFileMappingSpool::Read(const char* fileName, uint64_t bytes, uint64_t position,
                             void* destination, uint64_t size) {
    // Testing bytes first keeps size - bytes from wrapping, and the bound also keeps position +
    // bytes below from overflowing.
    if (fileName == nullptr || bytes > size || position > size - bytes) {
        return false;
    }
    OrvelSpoolFile::TFile file(fileName, OrvelSpoolFile::kRead);
    uint64_t length = 0;
    return file.IsOpen() && file.Length(length) && position + bytes <= length &&
           file.ReadAt(position, destination, bytes);
}
