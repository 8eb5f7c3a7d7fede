// The callback adapters: each operation fills its words of the argument record, calls back and
// reads its answer.
#include "acquisition/AcqMemAdapters.h"

#include <cstdint>

// Turns each virtual call on an allocator, listener or spooler into one call of a plain function
// pointer. A method starts from a fresh argument record, puts its stored context in the slot of
// its kind, fills the input words, passes an op code and then reads any answer from the same
// record. The callback's return value is ignored, so an op nobody answers leaves the record's
// defaults: a null buffer, a count of 0 or false. The spooler template shares two helpers: Args
// prepares the record and CallForResult makes the yes-or-no calls.
void TCircBufAllocatorIF::Allocate(uint32_t*& buffer, uint32_t pixelCount) {
    TAcqMemClientArgs args;
    args.mp_allocatorContext = mp_context;
    args.miFirst = pixelCount;
    mp_callback(kOpAllocate32, &args);
    // The old value of buffer is neither sent nor released; it is overwritten, with null if the
    // callback supplied no memory.
    buffer = args.mp_buffer32;
}

void TCircBufAllocatorIF::Allocate(uint16_t*& buffer, uint32_t pixelCount) {
    TAcqMemClientArgs args;
    args.mp_allocatorContext = mp_context;
    args.miFirst = pixelCount;
    mp_callback(kOpAllocate16, &args);
    buffer = args.mp_buffer16;
}

void TCircBufAllocatorIF::Release(uint32_t* buffer) {
    TAcqMemClientArgs args;
    args.mp_allocatorContext = mp_context;
    args.mp_buffer32 = buffer;
    mp_callback(kOpRelease32, &args);
}

void TCircBufAllocatorIF::Release(uint16_t* buffer) {
    TAcqMemClientArgs args;
    args.mp_allocatorContext = mp_context;
    args.mp_buffer16 = buffer;
    mp_callback(kOpRelease16, &args);
}

uint32_t TCircBufAllocatorIF::GetMemorySizeMB(uint32_t& sizeMB) {
    TAcqMemClientArgs args;
    args.mp_allocatorContext = mp_context;
    mp_callback(kOpGetMemorySizeMB, &args);
    sizeMB = args.miFirst;
    // The 0 is fixed, so the size is the only answer.
    return 0;
}

void TAcquisitionMemoryStoreListenerIF::OnImage(uint32_t image, uint32_t parImage) {
    TAcqMemClientArgs args;
    args.mp_listenerContext = mp_context;
    args.miFirst = image;
    args.miSecond = parImage;
    mp_callback(kOpOnImage, &args);
}

template <typename T>
TAcqMemClientArgs TSpoolerIF<T>::Args() const {
    TAcqMemClientArgs args;
    args.mp_spoolerContext = mp_context;
    // This is 2 or 4, and it tells the dispatcher which spooler type to cast the untyped context
    // back to.
    args.miPixelBytes = sizeof(T);
    return args;
}

template <typename T>
bool TSpoolerIF<T>::CallForResult(int32_t op, TAcqMemClientArgs& args) const {
    mp_callback(op, &args);
    return args.miResult > 0;
}

template <typename T>
bool TSpoolerIF<T>::WriteImage(uint32_t index, const T* data, uint32_t pixels) {
    TAcqMemClientArgs args = Args();
    args.miFirst = index;
    // The spooler only reads the pixels of a write.
    args.mp_imageData = const_cast<T*>(data);
    args.miSecond = pixels;
    return CallForResult(kOpWriteImage, args);
}

template <typename T>
bool TSpoolerIF<T>::GetImageFileSize(uint32_t index, uint32_t& size) {
    TAcqMemClientArgs args = Args();
    args.miFirst = index;
    const bool known = CallForResult(kOpGetImageFileSize, args);
    // Assigned even when the answer is false, so callers must go by the returned flag and not by a
    // change in size.
    size = args.miSecond;
    return known;
}

template <typename T>
bool TSpoolerIF<T>::IsImageSpooled(uint32_t index) {
    TAcqMemClientArgs args = Args();
    args.miFirst = index;
    return CallForResult(kOpIsImageSpooled, args);
}

template <typename T>
bool TSpoolerIF<T>::ReadImage(uint32_t index, T* data, uint32_t pixels) {
    TAcqMemClientArgs args = Args();
    args.miFirst = index;
    args.mp_imageData = data;
    args.miSecond = pixels;
    return CallForResult(kOpReadImage, args);
}

template <typename T>
void TSpoolerIF<T>::GetFileStem(char* out) {
    TAcqMemClientArgs args = Args();
    // No length travels with the pointer, so out must have room for the whole stem the spooler
    // writes.
    args.mp_textBuffer = out;
    mp_callback(kOpGetFileStem, &args);
}

template <typename T>
void TSpoolerIF<T>::Finish() {
    TAcqMemClientArgs args = Args();
    mp_callback(kOpFinish, &args);
}

template <typename T>
uint32_t TSpoolerIF<T>::GetNumberOfImages() {
    TAcqMemClientArgs args = Args();
    mp_callback(kOpGetNumberOfImages, &args);
    return args.miFirst;
}

template <typename T>
void TSpoolerIF<T>::Reset() {
    TAcqMemClientArgs args = Args();
    mp_callback(kOpReset, &args);
}

// The template bodies are visible only in this source file, so these two instantiations supply the
// code that the header's extern declarations promise. Another pixel type needs a line in both
// places.
template class TSpoolerIF<uint16_t>;
template class TSpoolerIF<uint32_t>;
