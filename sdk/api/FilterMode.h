// The filter mode data retrieval applies to acquired data: one value for the whole process,
// shared by every camera slot (0 none, 1 and 2 the filters). Written from any thread.
#pragma once

#include <cstdint>

int32_t GetFilterMode();
void StoreFilterMode(int32_t mode);
