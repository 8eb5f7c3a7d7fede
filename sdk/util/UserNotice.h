// What a program's user must hear of although no call fails: a set-up that leaves the SDK
// without something the user meant to give it (the simulated libraries, detector.ini). Said once
// as one line on stderr that begins "orvelsdk:", and recorded in the SDK log.
#pragma once

#include <source_location>
#include <string_view>

namespace OrvelUtility {

// Writes "orvelsdk: <problem>" on stderr and a warning record of `problem` to the SDK log; a text
// the same as the one said last is not said again. Empty texts are ignored. Thread-safe.
void TellUser(std::string_view problem,
              std::source_location where = std::source_location::current());

}  // namespace OrvelUtility
