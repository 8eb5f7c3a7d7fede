// The API's slot table holds the SDK's own readout pattern generator in every slot, and it offers
// the head controller its program texts.
#include <gtest/gtest.h>

#include "api/ApiFixture.h"
#include "api/CameraSlots.h"
#include "pattern/PatternGenerator.h"
#include "pattern/ReadoutProgramTexts.h"

TEST(ApiSlotGenerators, EverySlotHoldsAPatternGeneratorWithProgramTexts) {
    for (std::size_t slot = 0; slot < kCameraSlotCount; ++slot) {
        auto* const generator = dynamic_cast<TPatternGenerator*>(gSlotPatternGenerator[slot].get());
        ASSERT_NE(generator, nullptr) << slot;
        EXPECT_NE(dynamic_cast<IReadoutProgramTexts*>(gSlotPatternGenerator[slot].get()), nullptr);
        EXPECT_FALSE(generator->HasMainProgram());
    }
    // Emptying the tables between tests leaves a fresh generator, not an empty slot.
    gSlotPatternGenerator[3]->Allocate(3);
    ASSERT_EQ(gSlotPatternGenerator[3]->LoadMasterFile("mstr+emccd512.mst", nullptr), 0);
    OrvelTest::ClearApiSlotTables();
    auto* const fresh = dynamic_cast<TPatternGenerator*>(gSlotPatternGenerator[3].get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetMasterCount(), 0);
}
