// Port mode record: only the three known modes are ever stored.
#include "settings/PortMode.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "util/OrvelException.h"

TEST(PortMode, StoresTheThreeModesAndRefusesOthersKeepingTheMode) {
    TPortMode mode;
    EXPECT_TRUE(mode.IsSinglePort());

    // The list ends with 0, the mode a new object already has, so the loop also shows that Set can
    // return to single port from another mode.
    const struct {
        int32_t value;
        bool single, all, dual;
    } modes[] = {{1, false, true, false}, {2, false, false, true}, {0, true, false, false}};
    for (const auto& m : modes) {
        mode.Set(m.value);
        EXPECT_EQ(mode.IsSinglePort(), m.single) << m.value;
        EXPECT_EQ(mode.IsAllPorts(), m.all) << m.value;
        EXPECT_EQ(mode.IsDualPort(), m.dual) << m.value;
    }

    // Starting from 2 matters: a refused Set that fell back to the default 0 would go unnoticed if
    // the mode were 0 already.
    mode.Set(2);
    for (const int32_t refused : {3, -1, 5, INT32_MIN}) {
        try {
            mode.Set(refused);
            ADD_FAILURE() << refused << " was stored";
        } catch (const TOrvelException& e) {
            EXPECT_EQ(e.GetCode(), 101);
            EXPECT_STREQ(e.GetText(), "TPortMode::Set parameter is invalid");
        }
        EXPECT_TRUE(mode.IsDualPort()) << refused;
    }
    // The constructor taking a value refuses 3 just as Set does.
    EXPECT_THROW(TPortMode{3}, TOrvelException);
}
