// The metadata spooler: passes every operation to the multi-file spooler beneath it and saves the
// series' metadata file into the spool folder right after the first image of each series.
#pragma once

#include <atomic>
#include <cstdint>

#include "acquisition/LegacySpooler.h"
#include "acquisition/SpooledFilesMetadata.h"

template <typename T>
class TSpoolMetadata final : public TLegacySpooler<T> {
public:
    // Neither is owned; without metadata nothing is saved.
    TSpoolMetadata(TLegacySpooler<T>* spooler, TSpooledFilesMetadata* metadata)
        : mp_spooler(spooler), mp_metadata(metadata) {}

    bool WriteImage(uint32_t index, const T* data, uint32_t pixels) override {
        const bool written = mp_spooler->WriteImage(index, data, pixels);
        if (mb_metadataPending.exchange(false)) {
            SaveMetadata();
        }
        return written;
    }
    bool GetImageFileSize(uint32_t index, uint32_t& size) override {
        return mp_spooler->GetImageFileSize(index, size);
    }
    bool IsImageSpooled(uint32_t index) override { return mp_spooler->IsImageSpooled(index); }
    bool ReadImage(uint32_t index, T* data, uint32_t pixels) override {
        return mp_spooler->ReadImage(index, data, pixels);
    }
    void GetFileStem(char* out) override { mp_spooler->GetFileStem(out); }
    void Finish() override { mp_spooler->Finish(); }
    uint32_t GetNumberOfImages() override { return mp_spooler->GetNumberOfImages(); }
    void Reset() override {
        mb_metadataPending.store(true);
        mp_spooler->Reset();
    }

    void SaveMetadata() {
        if (mp_metadata == nullptr) {
            return;
        }
        char stem[256] = {};
        mp_spooler->GetFileStem(stem);
        mp_metadata->SaveFile(stem);
    }

private:
    TLegacySpooler<T>* mp_spooler;
    TSpooledFilesMetadata* mp_metadata;
    std::atomic<bool> mb_metadataPending{true};
};
