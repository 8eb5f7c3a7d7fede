// The folder of the binary that holds the SDK's code: liborvelsdk.so, or the program when the SDK
// is linked into it. Libraries that ship with the SDK are looked for from there.
#pragma once

#include <string>

namespace OrvelPlatform {

// Canonical; empty when it cannot be found.
std::string SdkModuleFolder();

}  // namespace OrvelPlatform
