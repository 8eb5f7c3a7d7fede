// A pattern-file decorator that keeps in memory what passed through it, so a file loaded again
// costs no EEPROM traffic. Nothing is evicted or written back; the cache lives as long as the
// head's chain.
#pragma once

#include <map>

#include "settings/AdditionalDataPatternFileDecorator.h"

class TAdditionalDataPatternFileCache : public TAdditionalDataPatternFileDecorator {
public:
    using TAdditionalDataPatternFileDecorator::TAdditionalDataPatternFileDecorator;

    // Forwards; once stored, the content is what later loads of the key return.
    int32_t Store(const TByteBuffer& key, const TByteBuffer& content) override;
    // Answers from memory when the key is held, else forwards and keeps what loaded. Keys match
    // only as whole byte strings of equal length. A failed load leaves the cache as it was.
    int32_t Load(const TByteBuffer& key, TByteBuffer& content) override;

private:
    std::map<TByteBuffer, TByteBuffer> mCache;
};
