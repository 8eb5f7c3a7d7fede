// Switches the calling thread to the "C" locale for the life of the object and back to the
// locale it had on every way out, so numbers print with a decimal point whatever the program's
// locale; other threads keep theirs.
#pragma once

#include <locale.h>

class TScopedCLocale {
public:
    TScopedCLocale();
    ~TScopedCLocale();
    TScopedCLocale(const TScopedCLocale&) = delete;
    TScopedCLocale& operator=(const TScopedCLocale&) = delete;

private:
    locale_t mCLocale;
    locale_t mPrevious;
};
