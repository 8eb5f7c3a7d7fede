// A disk file of the spoolers, in place of the Win32 file handles and mappings they write
// through: space reserved up front (so a full disk refuses the write, never a later fault), then
// positioned writes and reads of whole byte runs.
#pragma once

#include <cstdint>
#include <string>

namespace OrvelSpoolFile {

enum TOpenMode : int32_t {
    kCreate = 0,  // read and write; created, or emptied when it exists
    kOpen = 1,    // read and write; created when missing, contents kept
    kRead = 2,    // read only; must exist
};

class TFile {
public:
    TFile(const std::string& name, TOpenMode mode);
    ~TFile();
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    bool IsOpen() const { return mFile >= 0; }
    // The open file's descriptor, -1 when not open.
    int Descriptor() const { return mFile; }
    // Allocates disk space for [offset, offset + length), lengthening the file when needed.
    bool Reserve(uint64_t offset, uint64_t length);
    // Writes/reads exactly `length` bytes at `offset`; false on any error or short transfer.
    bool WriteAt(uint64_t offset, const void* data, uint64_t length);
    bool ReadAt(uint64_t offset, void* data, uint64_t length);
    bool Length(uint64_t& length) const;
    // The platform's error number of the last failure (0 when none).
    int GetError() const { return miError; }

private:
    int mFile = -1;
    int miError = 0;
};

bool Exists(const std::string& name);
// True when `name` is a folder the process may write into.
bool IsWritableFolder(const std::string& name);
// Creates one folder level; true when it exists afterwards.
bool MakeFolder(const std::string& name);
// The system's text for an error number.
std::string ErrorText(int error);

}  // namespace OrvelSpoolFile
