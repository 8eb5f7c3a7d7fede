// Set-up steps that belong to the exposure writer, the EM gain control and the pre-amp gain code.
// The acquisition set-up calls them in its order; until their code lands they write nothing and
// answer that the operation is not supported, so no caller mistakes them for done.
#include "head/Micro.h"

namespace {

constexpr uint32_t kNotSupported = 20991;

}  // namespace

uint32_t Micro::SetExposureTimes(TAcqData& /*settings*/, int32_t /*scheme*/, bool /*ring*/,
                                 const TExposureSchemeRequest& /*request*/) {
    return kNotSupported;
}

uint32_t Micro::ApplyEMCCDGain(TAcqData& /*settings*/) {
    return kNotSupported;
}

void Micro::WritePreAmpGainBits(TAcqData& /*settings*/) {}

void Micro::WriteReadoutGainCode(TAcqData& /*settings*/) {}

void Micro::WriteGainTableEntries(TAcqData& /*settings*/, bool /*extendedTables*/) {}

void Micro::WriteGainValue(TAcqData& /*settings*/) {}

void Micro::WriteEMCompensatedGainValue(TAcqData& /*settings*/) {}

uint32_t Micro::WritePreAmpGainToHead(TAcqData& /*settings*/) {
    return kNotSupported;
}

Micro::THeadCodeTables Micro::GetHeadCodeTables() const {
    return {};
}

int32_t Micro::GetGainTableIndex(const TAcqData& /*settings*/) const {
    return -1;
}
