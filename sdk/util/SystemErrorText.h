// The text of a system error number, read without the C library's message translation: a
// translation takes the C library's locale lock, and a child forked while one of our threads holds
// it waits for ever in its exit handlers (a library's destructor that frees its locale takes it).
#pragma once

#include <cstring>

// The C library's own (untranslated) description of `error`, or "Unknown error" for a number it
// does not know. Takes no lock.
inline const char* SystemErrorText(int error) {
    const char* const text = ::strerrordesc_np(error);
    return text != nullptr ? text : "Unknown error";
}
