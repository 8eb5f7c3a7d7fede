// Internal entry points of a gate-step series of the USB Quell camera's own delay generator:
// the longest stepped series the delay generator can time, whether the running acquisition of a
// slot needs new commands at every kinetic, and the sending of one kinetic's commands.
#pragma once

#include <cstdint>

extern "C" {
// Writes to `allowed` the number of frames of a requested kinetic series of `count` frames that
// the current camera's delay generator can step: `count` itself unless the camera is a USB Quell
// camera set up for a stepped kinetic series gated by its delay generator; then at most 8192
// (2147483647 with external trigger and integrate-on-chip), ending before the first frame whose
// stepped gate (or gate-stepped output) would be longer than 10 s or shorter than 0. 20002;
// 20067 for a null `allowed`.
unsigned int ovsys_LimitDDGStepCount(int32_t count, int32_t* allowed);
// 1 when slot `slot`'s settings are an externally triggered kinetic series of more than one
// kinetic with integrate-on-chip triggered by source 1, no step lock and a gate-step sequence
// active; else 0 (also for a slot outside 0..7 or without settings).
unsigned int ovsys_IsFrameDDGUpdateNeeded(int32_t slot);
// Sends the prepared gate-width and gate-delay commands of kinetic `frame` of slot `slot`'s
// series to its delay generator (nothing for a frame beyond the prepared ones), then the closing
// control value, holding the slot's camera lock. The command generator's answer, 0 on success;
// non-zero, with nothing sent, for a slot outside 0..7 or without a command generator or head
// controller.
unsigned int ovsys_SendFrameDDGCommands(int32_t slot, int32_t frame);
}
