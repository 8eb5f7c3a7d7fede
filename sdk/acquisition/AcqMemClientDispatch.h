// The one callback through which acquisition memory reaches objects of the caller's side (the
// camera device as allocator, the head controller as listener, image-file spoolers): an op code
// and an argument record, made on the real object by the caller-side dispatcher.
#pragma once

#include <cstdint>

struct TAcqMemClientArgs {
    void* mp_allocatorContext = nullptr;  // ops 0 to 4: the caller's TCircularBufferAllocator
    void* mp_listenerContext = nullptr;   // op 5: the caller's TAcquisitionMemoryStoreListener
    void* mp_spoolerContext = nullptr;    // ops 6 to 13: the caller's TLegacySpooler
    void* mp_imageData = nullptr;         // ops 6 and 9
    uint32_t miFirst = 0;       // pixel count (1, 2); image (5 to 9); out: MiB (0), images (11)
    uint32_t miSecond = 0;      // parImage (5); pixel count (6, 9); out: file size (7)
    uint32_t miPixelBytes = 0;  // ops 6 to 13: 2 for a 16-bit spooler, else 32-bit
    uint32_t* mp_buffer32 = nullptr;  // out of op 1, in of op 3
    uint16_t* mp_buffer16 = nullptr;  // out of op 2, in of op 4
    uint32_t miResult = 0;            // out of ops 6 to 9: 1 when the spooler said true
    char* mp_textBuffer = nullptr;    // op 10
};

enum TAcqMemClientOp : int32_t {
    kOpGetMemorySizeMB = 0,
    kOpAllocate32 = 1,
    kOpAllocate16 = 2,
    kOpRelease32 = 3,
    kOpRelease16 = 4,
    kOpOnImage = 5,
    kOpWriteImage = 6,
    kOpGetImageFileSize = 7,
    kOpIsImageSpooled = 8,
    kOpReadImage = 9,
    kOpGetFileStem = 10,
    kOpGetNumberOfImages = 11,
    kOpReset = 12,
    kOpFinish = 13,
};

// The result is not read by acquisition memory.
using TAcqMemClientCallback = int32_t (*)(int32_t op, TAcqMemClientArgs* args);

// The caller-side dispatcher: makes the call of `op` on the context of `args`. Op codes outside
// 0 to 13, and null contexts, make no call.
int32_t TAcqMemClientDispatch(int32_t op, TAcqMemClientArgs* args);
