// Scope guard of one readout-program build: while it lives the settings may show the geometry of
// one sensor port; when it ends they show the whole sensor again, also when an exception leaves
// the scope.
#pragma once

class TAcqData;

class TPortConverterHolder {
public:
    // Keeps `acqData`, which must outlive the holder; creates nothing yet.
    explicit TPortConverterHolder(TAcqData* acqData) : mAcqData(acqData) {}
    // Releases whatever converter the settings hold, restoring their geometry, whether or not
    // EnsureConverter was called or succeeded.
    ~TPortConverterHolder();

    TPortConverterHolder(const TPortConverterHolder&) = delete;
    TPortConverterHolder& operator=(const TPortConverterHolder&) = delete;

    // Has the settings create the converter of their port mode. True when they held none and now
    // hold one; false when one existed already or it could not be made (the geometry is then
    // the whole sensor's, unchanged). Never throws.
    bool EnsureConverter();

private:
    TAcqData* const mAcqData;
};
