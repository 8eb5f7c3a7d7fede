// The engine's simple beep (sounded after each measured profile): a hook the front end sets to
// its own sound, silent until then.
#pragma once

#include <functional>

// Installs the sound; an empty function silences it again. Any thread.
void SetBeepSink(std::function<void()> sink);
// Sounds the installed beep, if any. Any thread.
void SoundBeep();
