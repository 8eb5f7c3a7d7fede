// The internal entry point that writes the current camera's delay-generator settings as the
// command text of its delay generator.
#pragma once

extern "C" {
// Option bits of `mode`: 1 comment lines, 2 all settings (not only the changed ones), 4 trigger
// on the edge of the external trigger.
unsigned int ovsys_WriteDDGCommands(char* buffer, unsigned long length, unsigned long mode);
}
