// Readout pattern preparation: hands a camera slot's readout pattern generator the inputs that
// depend on the present settings (speed key and suffix, horizontal speed, vertical-shift timing
// code, acquisition mode) and has it build its main and loop programs. Nothing reaches the
// camera; the programs stay in the generator for the timing queries.
#pragma once

#include <cstdint>
#include <string>

class IPatternGeneratorProgram;
class Micro;
class TAcqData;

// The speed key of the selected horizontal speed: its owner channel's name and the speed in MHz
// as "%g" prints it in the C locale ("CH17", "CH0.1"), whatever locale the process set; at most
// 255 characters. Empty when the selection or its owner channel lies outside the settings' lists.
std::string FormatSpeedKey(const TAcqData& settings);

// Prepares `generator` from `settings` and `micro`'s crop fitting, then builds both programs
// (both run even when the first fails). 20002 when both builds succeeded; 20006 when either
// failed, or when the selected speed or its owner channel lies outside the settings' lists
// (nothing is handed over or built then).
uint32_t BuildReadoutPattern(IPatternGeneratorProgram& generator, Micro& micro, TAcqData& settings);
// The same for the current slot; 20075 when it lacks its settings record or head controller,
// 20006 without a pattern generator. No lock, no log.
uint32_t BuildReadoutPattern();
