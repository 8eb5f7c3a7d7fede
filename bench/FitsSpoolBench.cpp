// Spooling a series of 1-megapixel 16-bit images (1 GiB) into a FITS file through the FITS
// spooler control (FITS data type 0, the store's pixels written as they come), beside a plain
// CFITSIO loop writing the same frames into the same kind of file; both timed through the close
// and syncfs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fitsio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "files/AcquisitionSetup.h"
#include "files/SpoolerControl.h"

namespace {

// Measures two ways of writing the same 512 frames, so that the spooler's figure can be read
// against CFITSIO's own. Both benchmarks make one frame before the timed loop and write it again
// for each image. The spooler path runs from the control through CreateSpooler, GetSpooler and
// WriteImage in index order to Finish; the plain path carries one CFITSIO status from create to
// close. Each round ends by syncing the scratch folder's file system.
constexpr int32_t kSide = 1024;
constexpr uint32_t kImagePixels = kSide * kSide;
constexpr uint32_t kImages = 512;  // 1 GiB of 16-bit pixels

// Describes one unbinned 1024 x 1024 sub-image, in agreement with the kImagePixels given to the
// control and WriteImage; mSeriesLength equals the number of writes.
TAcquisitionSetup KineticSeries() {
    TAcquisitionSetup setup;
    setup.mImageArea->Assign(1, kSide, kSide, 1);
    setup.mNumberSubImages = 1;
    setup.mSubImages = {TImageArea(1, kSide, kSide, 1)};
    setup.mHBin = {1};
    setup.mVBin = {1};
    setup.mReadMode = 4;
    setup.mAcquisitionMode = 3;
    setup.mSeriesLength = kImages;
    return setup;
}

std::vector<uint16_t> Frame() {
    std::vector<uint16_t> frame(kImagePixels);
    for (uint32_t i = 0; i < kImagePixels; ++i) {
        // The cast keeps the low 16 bits, so the ramp wraps: i = 9363 gives 65541, stored as 5.
        frame[i] = static_cast<uint16_t>(i * 7);
    }
    return frame;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImages * kImagePixels * 2);
}

void FitsSpooler16(benchmark::State& state) {
    const ScratchFolder folder("fitsbench");
    const std::vector<uint16_t> frame = Frame();
    for (auto _ : state) {
        TFitsSpoolerControl<uint16_t> control(folder.Path("spooled").c_str(), 0, kImagePixels,
                                              KineticSeries());
        if (control.CreateSpooler() != 0) {
            state.SkipWithError("no spooler");
            return;
        }
        TLegacySpooler<uint16_t>* const spooler = control.GetSpooler();
        for (uint32_t i = 0; i < kImages; ++i) {
            spooler->WriteImage(i, frame.data(), kImagePixels);
        }
        spooler->Finish();
        folder.Sync();
    }
    SetBytes(state);
}

void PlainCfitsio16(benchmark::State& state) {
    const ScratchFolder folder("fitsbench");
    const std::vector<uint16_t> frame = Frame();
    for (auto _ : state) {
        const std::string name = folder.Path("plain.fits");
        // fits_create_diskfile fails when the file exists, so a leftover must go first; remove
        // accepts a missing one.
        std::filesystem::remove(name);
        int status = 0;
        fitsfile* file = nullptr;
        long axes[3] = {kSide, kSide, kImages};
        fits_create_diskfile(&file, name.c_str(), &status);
        fits_create_img(file, USHORT_IMG, 3, axes, &status);
        for (uint32_t i = 0; i < kImages; ++i) {
            // CFITSIO counts pixels from 1 across all three axes: frame 0 starts at 1, frame 1 at
            // 1048577.
            fits_write_img(file, TUSHORT, LONGLONG{i} * kImagePixels + 1, kImagePixels,
                           const_cast<uint16_t*>(frame.data()), &status);
        }
        fits_close_file(file, &status);
        folder.Sync();
        // The create and write calls return at once when status already holds an error, and the
        // close keeps it, so one test covers the sequence.
        if (status != 0) {
            state.SkipWithError("CFITSIO failed");
            return;
        }
    }
    SetBytes(state);
}

}  // namespace

BENCHMARK(FitsSpooler16)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCfitsio16)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
