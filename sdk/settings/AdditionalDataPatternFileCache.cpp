// The in-memory cache of stored and loaded pattern files.
#include "settings/AdditionalDataPatternFileCache.h"

// Answers repeated loads from a map that gains an entry only after the wrapped store has reported
// success, on Store as well as on Load. A hit hands out a copy without calling the wrapped store,
// while GetKeys is inherited and bypasses the map.
int32_t TAdditionalDataPatternFileCache::Store(const TByteBuffer& key, const TByteBuffer& content) {
    const int32_t result = TAdditionalDataPatternFileDecorator::Store(key, content);
    if (result == kPatternFileOk) {
        mCache.insert_or_assign(key, content);
    }
    return result;
}

int32_t TAdditionalDataPatternFileCache::Load(const TByteBuffer& key, TByteBuffer& content) {
    const auto cached = mCache.find(key);
    if (cached != mCache.end()) {
        content = cached->second;
        return kPatternFileOk;
    }
    const int32_t result = TAdditionalDataPatternFileDecorator::Load(key, content);
    if (result == kPatternFileOk) {
        mCache.emplace(key, content);
    }
    return result;
}
