// The acquisition-memory facade of one camera.
#include "acquisition/AcqMem.h"

TAcqMem::TAcqMem(TCircularBufferAllocator& allocator) : mAllocator(allocator) {}

TAcqMem::~TAcqMem() = default;
