/*
 * Builds a selector from a set of camera modes and flags and checks the answers it gives: SRN
 * scheme, external image scheme, trigger kind, frame transfer and support level. Inputs holds a
 * baseline for which the SRN scheme is chosen, and a case in the table names just the fields it
 * changes. Select passes the fields on to the constructor, and the loop compares the answers with
 * the expected ones.
 */
#include "settings/ReadoutSchemeSelector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Changing a default here changes the meaning of the cases below that leave that field out. The
// initializers in the table must also name fields in the order of this declaration.
struct Inputs {
    bool enabled = false;
    int32_t srnSupport = 1;
    int32_t acquisitionMode = 5;
    int32_t triggerMode = 10;
    int32_t readMode = 4;
    int32_t srnPermitted = 1;
    bool srDump = false;
    bool cropFrameTransfer = false;
};

struct Answers {
    bool srn;
    bool externalImage;
    int32_t triggerKind;
    bool frameTransfer;
};

TReadoutSchemeSelector Select(const Inputs& in) {
    // The arguments are positional, and bool and int32_t convert into each other silently, so a
    // swapped pair would still compile.
    return TReadoutSchemeSelector(in.enabled, in.srnSupport, in.acquisitionMode, in.triggerMode,
                                  in.readMode, in.srnPermitted, in.srDump, in.cropFrameTransfer);
}

}  // namespace

TEST(ReadoutSchemeSelector, SchemesByModesAndFlags) {
    struct Case {
        const char* what;
        Inputs in;
        Answers out;
    };
    // Several cases come in pairs that differ in one input. In acquisition mode 6 with trigger 1,
    // srDump alone decides whether SRN is used, while frame transfer is reported both times. With
    // enabled set and trigger 1, SRN wins in mode 5, and taking away srnPermitted lets the
    // external image scheme through.
    const Case cases[] = {
        {"kinetic series, trigger 10", {}, {true, false, 1, false}},
        {"trigger 7", {.triggerMode = 7}, {true, false, 2, false}},
        {"trigger 11", {.triggerMode = 11}, {true, false, 2, true}},
        {"trigger 1", {.triggerMode = 1}, {true, false, 1, false}},
        {"trigger 0", {.triggerMode = 0}, {false, false, 0, false}},
        {"no support", {.srnSupport = 0}, {false, false, 0, false}},
        {"support level 4", {.srnSupport = 4}, {true, false, 1, false}},
        {"read mode 0", {.readMode = 0}, {false, false, 0, false}},
        {"crop frame transfer", {.cropFrameTransfer = true}, {false, false, 0, false}},
        {"acquisition mode 3", {.acquisitionMode = 3}, {false, false, 0, false}},
        {"frame transfer, trigger 1, no dump",
         {.acquisitionMode = 6, .triggerMode = 1},
         {false, false, 0, true}},
        {"frame transfer, trigger 1, dump",
         {.acquisitionMode = 6, .triggerMode = 1, .srDump = true},
         {true, false, 1, true}},
        {"run till abort, trigger 10", {.acquisitionMode = 7}, {true, false, 1, true}},
        {"single scan, external, enabled",
         {.enabled = true, .acquisitionMode = 1, .triggerMode = 1},
         {false, true, 0, false}},
        {"external image but SRN takes precedence",
         {.enabled = true, .triggerMode = 1},
         {true, false, 1, false}},
        {"external image needs the capability",
         {.acquisitionMode = 1, .triggerMode = 1},
         {false, false, 0, false}},
        {"external image not in fast kinetics",
         {.enabled = true, .acquisitionMode = 4, .triggerMode = 1},
         {false, false, 0, false}},
        {"external image not in mode 10",
         {.enabled = true, .acquisitionMode = 10, .triggerMode = 1},
         {false, false, 0, false}},
        {"SRN not permitted", {.srnPermitted = 0}, {false, false, 0, false}},
        {"SRN not permitted, external image stays",
         {.enabled = true, .triggerMode = 1, .srnPermitted = 0},
         {false, true, 0, false}},
    };
    for (const Case& c : cases) {
        const TReadoutSchemeSelector selector = Select(c.in);
        EXPECT_EQ(selector.UsesSRNScheme(), c.out.srn) << c.what;
        EXPECT_EQ(selector.UsesExternalImageScheme(), c.out.externalImage) << c.what;
        // The kind is 0 in the cases without SRN; with SRN it is 1 for triggers 1 and 10 and 2 for
        // triggers 7 and 11.
        EXPECT_EQ(selector.GetSRNTriggerKind(), c.out.triggerKind) << c.what;
        EXPECT_EQ(selector.IsFrameTransferScheme(), c.out.frameTransfer) << c.what;
        // The level is the constructor argument handed back, even where the SRN scheme is refused.
        EXPECT_EQ(selector.GetSRNSupportLevel(), c.in.srnSupport) << c.what;
    }
}
