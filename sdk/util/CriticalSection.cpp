// The scoped lockers of the SDK's re-entrant locks.
#include "util/CriticalSection.h"

namespace OrvelUtility {

// Each locker takes one level of a re-entrant lock and its destructor gives that level back, so
// nested lockers on one thread unwind in pairs.
TAutoOrvelCriticalSection::TAutoOrvelCriticalSection(TOrvelCriticalSection* section)
    : mSection(section) {
    if (mSection != nullptr) {
        mSection->Enter();
    }
}

TAutoOrvelCriticalSection::~TAutoOrvelCriticalSection() {
    if (mSection != nullptr) {
        mSection->Leave();
    }
}

}  // namespace OrvelUtility

TAutoCriticalSectionLock::TAutoCriticalSectionLock(TCriticalSectionLock* lock) : mLock(lock) {
    if (mLock != nullptr) {
        mLock->Enter();
    }
}

// The pointer never changes after construction, so Leave runs exactly when Enter did.
TAutoCriticalSectionLock::~TAutoCriticalSectionLock() {
    if (mLock != nullptr) {
        mLock->Leave();
    }
}
