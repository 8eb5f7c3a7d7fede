// Plain forwarding of the pattern-file operations.
#include "settings/AdditionalDataPatternFileDecorator.h"

// Hands each call to the wrapped store with the same arguments and returns its result unchanged,
// so a derived decorator overrides only the operations it alters.
int32_t TAdditionalDataPatternFileDecorator::Store(const TByteBuffer& key,
                                                   const TByteBuffer& content) {
    return mInner.Store(key, content);
}

int32_t TAdditionalDataPatternFileDecorator::Load(const TByteBuffer& key, TByteBuffer& content) {
    return mInner.Load(key, content);
}

int32_t TAdditionalDataPatternFileDecorator::GetKeys(std::vector<TByteBuffer>& keys) {
    return mInner.GetKeys(keys);
}
