/* Watches the process's threads for the C library's calls that take its locale lock. A child forked
   while another thread holds that lock finds it held for ever, and a child's exit handlers take it
   (a library's destructor frees its own locale), so a child forked while a thread of the SDK or of
   the simulated hardware is inside such a call never ends. The calls (message translation behind
   strerror and dlerror, setlocale, and the locale objects of a named locale) are made through the
   program's own definitions of them, which note any thread but the watching one and hand on to the
   C library. */
#ifndef ORVEL_TEST_LOCALE_LOCK_WATCH_H
#define ORVEL_TEST_LOCALE_LOCK_WATCH_H

#ifdef __cplusplus
extern "C" {
#endif

/* Starts watching: from now on, such a call from any thread but the calling one is noted. */
void OrvelWatchLocaleLock(void);

/* The name of the first such call another thread made since the watch started, or null when none
   did. */
const char* OrvelLocaleLockTakenElsewhere(void);

#ifdef __cplusplus
}
#endif

#endif
