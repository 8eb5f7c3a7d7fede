// The plain decorator of a pattern-file store: forwards every operation to the store it wraps.
// The cache and the compressor build on it.
#pragma once

#include "settings/AdditionalDataPatternFile.h"

class TAdditionalDataPatternFileDecorator : public IAdditionalDataPatternFile {
public:
    // Wraps `inner`, which is not owned and must outlive the decorator.
    explicit TAdditionalDataPatternFileDecorator(IAdditionalDataPatternFile& inner)
        : mInner(inner) {}

    TAdditionalDataPatternFileDecorator(const TAdditionalDataPatternFileDecorator&) = delete;
    TAdditionalDataPatternFileDecorator& operator=(const TAdditionalDataPatternFileDecorator&) =
        delete;

    int32_t Store(const TByteBuffer& key, const TByteBuffer& content) override;
    int32_t Load(const TByteBuffer& key, TByteBuffer& content) override;
    int32_t GetKeys(std::vector<TByteBuffer>& keys) override;

private:
    IAdditionalDataPatternFile& mInner;
};
