// The caller-side dispatcher of acquisition memory's op codes.
#include "acquisition/AcqMemClientDispatch.h"

#include "acquisition/AcquisitionMemoryStoreListener.h"
#include "acquisition/CircularBufferAllocator.h"
#include "acquisition/LegacySpooler.h"

namespace {

// Receives an op code with its argument record and makes the matching call on the real object
// behind the context pointer. The entry point checks the record and the op range, then picks the
// allocator, listener or spooler group by comparing op codes, so the numeric order of the enum
// matters. Answers go back through the record, partly because its fields are passed directly as
// reference parameters. The returned int32_t is 0 on every path and says nothing about success.
void DispatchAllocator(int32_t op, TAcqMemClientArgs& args) {
    auto& allocator = *static_cast<TCircularBufferAllocator*>(args.mp_allocatorContext);
    switch (op) {
        case kOpGetMemorySizeMB:
            allocator.GetMemorySizeMB(args.miFirst);
            return;
        case kOpAllocate32:
            allocator.Allocate(args.mp_buffer32, args.miFirst);
            return;
        case kOpAllocate16:
            allocator.Allocate(args.mp_buffer16, args.miFirst);
            return;
        case kOpRelease32:
            allocator.Release(args.mp_buffer32);
            return;
        // Only kOpRelease16 arrives here, because the entry point sends just ops 0 to 4 to this
        // function.
        default:
            allocator.Release(args.mp_buffer16);
            return;
    }
}

template <typename T>
void DispatchSpooler(int32_t op, TAcqMemClientArgs& args) {
    // The context went through void*, so it must have been stored as a TLegacySpooler<T> pointer;
    // a pointer to a derived class stored as such need not have the same address.
    auto& spooler = *static_cast<TLegacySpooler<T>*>(args.mp_spoolerContext);
    T* const data = static_cast<T*>(args.mp_imageData);
    bool done = false;
    switch (op) {
        case kOpWriteImage:
            done = spooler.WriteImage(args.miFirst, data, args.miSecond);
            break;
        case kOpGetImageFileSize:
            done = spooler.GetImageFileSize(args.miFirst, args.miSecond);
            break;
        case kOpIsImageSpooled:
            done = spooler.IsImageSpooled(args.miFirst);
            break;
        case kOpReadImage:
            done = spooler.ReadImage(args.miFirst, data, args.miSecond);
            break;
        case kOpGetFileStem:
            spooler.GetFileStem(args.mp_textBuffer);
            return;
        case kOpGetNumberOfImages:
            args.miFirst = spooler.GetNumberOfImages();
            return;
        case kOpReset:
            spooler.Reset();
            return;
        default:
            spooler.Finish();
            return;
    }
    // Only ops 6 to 9 break out of the switch and get here; the others return early and leave
    // miResult untouched.
    args.miResult = done ? 1 : 0;
}

}  // namespace

int32_t TAcqMemClientDispatch(int32_t op, TAcqMemClientArgs* args) {
    if (args == nullptr || op < kOpGetMemorySizeMB || op > kOpFinish) {
        return 0;
    }
    // Ops 0 to 4 belong to the allocator, 5 to the listener and 6 to 13 to the spooler. A new op
    // code has to keep these groups contiguous.
    if (op <= kOpRelease16) {
        if (args->mp_allocatorContext != nullptr) {
            DispatchAllocator(op, *args);
        }
        return 0;
    }
    if (op == kOpOnImage) {
        if (args->mp_listenerContext != nullptr) {
            static_cast<TAcquisitionMemoryStoreListener*>(args->mp_listenerContext)
                ->OnImage(args->miFirst, args->miSecond);
        }
        return 0;
    }
    if (args->mp_spoolerContext == nullptr) {
        return 0;
    }
    if (args->miPixelBytes == 2) {
        DispatchSpooler<uint16_t>(op, *args);
    } else {
        DispatchSpooler<uint32_t>(op, *args);
    }
    return 0;
}
