/* The C library's calls that take its locale lock, defined by the program so that a call from any
   thread reaches them first (a program's definitions come before every library's in the look-up),
   noted, and handed on to the next definition: the C library's, or a sanitizer's that wraps it. */
#define _GNU_SOURCE

#include "LocaleLockWatch.h"

#include <dlfcn.h>
#include <locale.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <string.h>

static atomic_int gWatching;
static pthread_t gWatcher;
static _Atomic(const char*) gFirstElsewhere;
/* What newlocale(LC_ALL_MASK, "C", 0) hands out: the C library's static "C" locale, which it
   neither creates nor frees under the lock. */
static locale_t gCLocale;

/* The next definitions, each looked up once: a look-up clears a pending dlerror text, and takes
   the loader's lock, which threads that call here often should not. */
enum TCall {
    kStrError,
    kStrErrorR,
    kXpgStrErrorR,
    kStrErrorL,
    kStrSignal,
    kDlError,
    kGetText,
    kDGetText,
    kDCGetText,
    kSetLocale,
    kNewLocale,
    kDupLocale,
    kFreeLocale,
    kCalls
};

static const char* const kNames[kCalls] = {
    "strerror", "strerror_r", "__xpg_strerror_r", "strerror_l", "strsignal", "dlerror",   "gettext",
    "dgettext", "dcgettext",  "setlocale",        "newlocale",  "duplocale", "freelocale"};

static void* _Atomic gNext[kCalls];

static void* Next(enum TCall call) {
    void* found = atomic_load(&gNext[call]);
    if (found == NULL) {
        found = dlsym(RTLD_NEXT, kNames[call]);
        atomic_store(&gNext[call], found);
    }
    return found;
}

/* Looks every next definition up before the program starts a thread. */
__attribute__((constructor)) static void LookUpEveryCall(void) {
    int call;
    for (call = 0; call < kCalls; ++call) {
        Next((enum TCall)call);
    }
}

static void Note(const char* call) {
    const char* none = NULL;
    if (atomic_load(&gWatching) && !pthread_equal(pthread_self(), gWatcher)) {
        atomic_compare_exchange_strong(&gFirstElsewhere, &none, call);
    }
}

void OrvelWatchLocaleLock(void) {
    locale_t (*const create)(int, const char*, locale_t) =
        (locale_t(*)(int, const char*, locale_t))Next(kNewLocale);
    gCLocale = create(LC_ALL_MASK, "C", (locale_t)0);
    gWatcher = pthread_self();
    atomic_store(&gWatching, 1);
}

const char* OrvelLocaleLockTakenElsewhere(void) {
    return atomic_load(&gFirstElsewhere);
}

char* strerror(int error) {
    Note("strerror");
    return ((char* (*)(int))Next(kStrError))(error);
}

char* strerror_r(int error, char* buffer, size_t size) {
    Note("strerror_r");
    return ((char* (*)(int, char*, size_t))Next(kStrErrorR))(error, buffer, size);
}

int __xpg_strerror_r(int error, char* buffer, size_t size) {
    Note("strerror_r");
    return ((int (*)(int, char*, size_t))Next(kXpgStrErrorR))(error, buffer, size);
}

char* strerror_l(int error, locale_t locale) {
    Note("strerror_l");
    return ((char* (*)(int, locale_t))Next(kStrErrorL))(error, locale);
}

char* strsignal(int signal) {
    Note("strsignal");
    return ((char* (*)(int))Next(kStrSignal))(signal);
}

char* dlerror(void) {
    Note("dlerror");
    return ((char* (*)(void))Next(kDlError))();
}

char* gettext(const char* text) {
    Note("gettext");
    return ((char* (*)(const char*))Next(kGetText))(text);
}

char* dgettext(const char* domain, const char* text) {
    Note("dgettext");
    return ((char* (*)(const char*, const char*))Next(kDGetText))(domain, text);
}

char* dcgettext(const char* domain, const char* text, int category) {
    Note("dcgettext");
    return ((char* (*)(const char*, const char*, int))Next(kDCGetText))(domain, text, category);
}

char* setlocale(int category, const char* name) {
    /* A query reads the names without the lock. */
    if (name != NULL) {
        Note("setlocale");
    }
    return ((char* (*)(int, const char*))Next(kSetLocale))(category, name);
}

locale_t newlocale(int categories, const char* name, locale_t base) {
    if (name == NULL || strcmp(name, "C") != 0 || base != (locale_t)0) {
        Note("newlocale");
    }
    return ((locale_t(*)(int, const char*, locale_t))Next(kNewLocale))(categories, name, base);
}

locale_t duplocale(locale_t locale) {
    if (locale != gCLocale) {
        Note("duplocale");
    }
    return ((locale_t(*)(locale_t))Next(kDupLocale))(locale);
}

void freelocale(locale_t locale) {
    if (locale != gCLocale) {
        Note("freelocale");
    }
    ((void (*)(locale_t))Next(kFreeLocale))(locale);
}
