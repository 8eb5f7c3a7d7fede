// The thread's own locale (uselocale) switched to "C" and restored.
#include "util/ScopedCLocale.h"

TScopedCLocale::TScopedCLocale()
    : mCLocale(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))),
      mPrevious(static_cast<locale_t>(0)) {
    if (mCLocale != static_cast<locale_t>(0)) {
        mPrevious = uselocale(mCLocale);
    }
}

TScopedCLocale::~TScopedCLocale() {
    if (mCLocale != static_cast<locale_t>(0)) {
        uselocale(mPrevious);
        freelocale(mCLocale);
    }
}
