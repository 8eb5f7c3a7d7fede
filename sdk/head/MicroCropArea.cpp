// Fitting the detector size to the crop area before a readout pattern is built. The crop-capable
// heads' rules come with the head identity set-up; until then the record is left as it is.
#include "head/Micro.h"

void Micro::ApplyCropArea(TAcqData& /*settings*/) {}
