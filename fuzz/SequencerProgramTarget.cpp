// The simulated head's reading of a loaded readout program, as a start of acquisition makes it:
// bytes 0-1 and 2-3 are the sensor's width and height (big-endian; 0 reads as 1), bytes 4 to 11
// are reserved, and the rest is the sequencer memory image as the host writes it. Whatever the
// program, the reading must end promptly with a frame or none.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/head/SequencerFrameReader.h"
#include "sim/head/SequencerWalk.h"

namespace {

constexpr std::size_t kHeaderBytes = 12;

int32_t SizeAt(const uint8_t* data) {
    const int32_t size = data[0] << 8 | data[1];
    return size == 0 ? 1 : size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) {
        return 0;
    }
    const OrvelSim::SequencerWalk walk(std::vector<uint8_t>(data + kHeaderBytes, data + size));
    OrvelSim::SequencerFrameReader::Read(walk, SizeAt(data), SizeAt(data + 2));
    return 0;
}
