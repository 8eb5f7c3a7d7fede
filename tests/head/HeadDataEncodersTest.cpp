// The page encoders against their decoders: for every page kind, the bytes an encoder writes are
// exactly the bytes its decoder reads, each holding what was decoded from it, and decoding what
// was encoded gives the same page again. Then the points where writing differs from reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PageImage.h"
#include "SimulatedBusController.h"
#include "head/HeadData.h"
#include "head/HeadStructureCopiedPages.h"
#include "settings/AcqData.h"
#include "settings/VoltageAdjustValues.h"
#include "sim/head/SimulatedSensitivityTable.h"
#include "sim/i2c/RegisterMapDevice.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps in memory what a decoder sets, so that the encoder can read the same values back. It needs
// both bases for that: one takes the values and the other gives them out again.
class FixedVoltageAdjust : public TCCDVoltageAdjust, public IVoltageAdjustValues {
public:
    void SetVoltage(int32_t index, uint8_t value) override {
        // Two voltages exist. Another index is ignored when setting and reads as 0, so the array
        // is not overrun.
        if (index == 0 || index == 1) {
            mVoltages[index] = value;
        }
    }
    void SetEnable(uint8_t value) override { mEnable = value; }
    uint8_t GetVoltage(int32_t index) const override {
        return index == 0 || index == 1 ? mVoltages[index] : 0;
    }
    uint8_t GetEnable() const override { return mEnable; }

private:
    uint8_t mVoltages[2] = {};
    uint8_t mEnable = 0;
};

// A head of one product on a bus whose front end passes the reference-offset test, with a
// count conversion of the product's table shape and a voltage adjuster.
struct TestHead {
    // Product and version together decide the page layouts, so both are given for each head and
    // the version is in place before a block is decoded or encoded.
    explicit TestHead(int32_t productId, int32_t version) {
        controller.productId = productId;
        auto frontEnd = std::make_shared<OrvelSim::RegisterMapDevice>();
        const uint8_t boardId[] = {20};
        const uint8_t revision[] = {1};
        frontEnd->SetRegister(0, boardId);
        frontEnd->SetRegister(255, revision);
        // The front end is attached before the head record is made, so the record finds it on the
        // bus from the start.
        controller.bus.Attach(IHeadController::kFrontEndDevice, frontEnd);
        acqData.SetCountConvert(std::make_unique<OrvelSim::SimulatedSensitivityTable>(productId));
        head = std::make_unique<THeadData>(controller, acqData);
        head->Description.EPROMVersion = version;
        // A fresh head has an adjuster, and so the voltage bytes take part in the round trip. The
        // test for a head without one removes it again.
        head->Description.VoltageAdjust = std::make_unique<FixedVoltageAdjust>();
    }

    SimulatedBusController controller;
    TAcqData acqData;
    // Declared last, so it is destroyed first, while the controller and acquisition data it was
    // built on still exist.
    std::unique_ptr<THeadData> head;
};

using Decode = std::function<int32_t(THeadData&, std::span<const uint8_t>)>;
using Encode = std::function<int32_t(THeadData&, std::span<uint8_t>)>;

// Both ends belong to the range: {94, 96} means three bytes and {23, 23} means one.
struct Range {
    std::size_t first;
    std::size_t last;
};

// One page layout, given by product and version. The prepare step runs after the random fill and
// sets the bytes that must hold a particular value; decode and encode report failure with a
// negative result.
struct RoundTripCase {
    std::string name;
    int32_t productId;
    int32_t version;
    std::size_t blockBytes;
    std::vector<Range> unused;  // bytes neither side touches
    std::function<void(Bytes&)> prepare;
    Decode decode;
    Encode encode;
};

// Bytes 1 to 63: no NUL ends a text early, and every float is positive and finite.
Bytes RandomBlock(std::size_t size, uint32_t seed) {
    // Seeded by the caller, so each case has its own bytes and gets them again on the next run.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(1, 0x3F);
    Bytes block(size);
    for (uint8_t& b : block) {
        b = static_cast<uint8_t>(byte(random));
    }
    return block;
}

bool IsUnused(const std::vector<Range>& unused, std::size_t i) {
    for (const Range& range : unused) {
        if (i >= range.first && i <= range.last) {
            return true;
        }
    }
    return false;
}

// Encodes onto a block filled with a known byte, so that the bytes the encoder leaves alone can be
// recognised afterwards.
Bytes EncodeOver(THeadData& head, const Encode& encode, std::size_t size, uint8_t filler) {
    Bytes block(size, filler);
    // Set back before each run, so that a second encode starts from the same count as the first.
    head.RegisterEntryCount = 0;
    EXPECT_GE(encode(head, block), 0);
    return block;
}

// For the cases whose random bytes can be decoded as they are.
void Nothing(Bytes&) {}

std::vector<RoundTripCase> Cases() {
    using H = THeadData;
    // The version byte at 10 has to match the head's version, because the decoder takes the layout
    // from the page and the encoder from the record. Six characters are copied, the closing NUL
    // among them.
    const auto identity = [](uint8_t version) {
        return [version](Bytes& page) {
            const char maker[] = "Orvel";
            std::copy(maker, maker + 6, page.begin());
            page[10] = version;
        };
    };
    // The list is captured by value, since the returned function is kept in the case and runs long
    // after the argument is gone.
    const auto zero = [](std::vector<std::size_t> bytes) {
        return [bytes](Bytes& page) {
            for (std::size_t i : bytes) {
                page[i] = 0;
            }
        };
    };
    const auto set = [](std::size_t i, uint8_t value) {
        return [i, value](Bytes& page) { page[i] = value; };
    };
    const Decode identityDecode = [](H& h, auto p) { return h.DecodeIdentityBlock(p); };
    const Encode identityEncode = [](H& h, auto p) { return h.EncodeIdentityBlock(p); };
    const Decode descriptionDecode = [](H& h, auto p) { return h.DecodeDescriptionBlock(p); };
    const Encode descriptionEncode = [](H& h, auto p) { return h.EncodeDescriptionBlock(p); };
    // The temperature control bytes, 142 to 144, lie in the middle of the CDS page but have a
    // decoder of their own, so the two are run as one to account for the whole page. Joining the
    // results with | keeps a failure visible: 0 | -1 is -1, and a negative on either side stays
    // negative.
    const Decode cdsDecode = [](H& h, auto p) {
        return h.DecodeCDSBlock(p) | h.DecodeTemperatureControlBytes(p);
    };
    const Encode cdsEncode = [](H& h, auto p) {
        return h.EncodeCDSBlock(p) | h.EncodeTemperatureControlBytes(p);
    };
    // The intensifier page, too, is shared by two decoders. Their unused ranges cannot be given
    // separately, so they count as one here, with the results joined in the same way.
    const Decode intensifierDecode = [](H& h, auto p) {
        return h.DecodeIntensifierBlock(p) | h.DecodeIntensifierGainBlock(p);
    };
    const Encode intensifierEncode = [](H& h, auto p) {
        return h.EncodeIntensifierBlock(p) | h.EncodeIntensifierGainBlock(p);
    };
    const Decode gaterDecode = [](H& h, auto p) { return h.DecodeGaterBlock(p); };
    const Encode gaterEncode = [](H& h, auto p) { return h.EncodeGaterBlock(p); };
    const Decode gatePointDecode = [](H& h, auto p) { return h.DecodeGatePointBlock(p); };
    const Encode gatePointEncode = [](H& h, auto p) { return h.EncodeGatePointBlock(p); };
    const Decode cameraConfigDecode = [](H& h, auto p) { return h.DecodeCameraConfigBlock(p); };
    const Encode cameraConfigEncode = [](H& h, auto p) { return h.EncodeCameraConfigBlock(p); };
    const Decode clockDecode = [](H& h, auto p) { return h.DecodeClockConfigBlock(p); };
    const Encode clockEncode = [](H& h, auto p) { return h.EncodeClockConfigBlock(p); };
    const Decode potsDecode = [](H& h, auto p) { return h.DecodePotsVoltagesBlock(p); };
    const Encode potsEncode = [](H& h, auto p) { return h.EncodePotsVoltagesBlock(p); };
    const Decode voltageDecode = [](H& h, auto p) { return h.DecodeSensorVoltageBlock(p); };
    const Encode voltageEncode = [](H& h, auto p) { return h.EncodeSensorVoltageBlock(p); };
    // A result of 0 must count as a failure here, unlike with the other decoders. Taking 1 away
    // turns it into -1, which the common check for a negative result then catches.
    const Decode speedDecode = [](H& h, auto p) { return h.DecodeSpeedRegisterBlock(p, 0) - 1; };
    const Encode speedEncode = [](H& h, auto p) { return h.EncodeSpeedRegisterBlock(p, 0) - 1; };

    // The unused ranges are the expected layouts, and many can be worked out. A CDS table of 24
    // floats from byte 146 ends before 242, and one of 48 floats before 338, which needs a
    // 512-byte block. Four speed registers of 63 bytes fill 252 bytes, five of 43 fill 215. 25
    // gate points of 16 bytes from byte 17 end before 417. A range of the whole block means that
    // the product has no such page and its encoder must write nothing. Cases in pairs of versions
    // pin the version at which a field appears.
    return {
        {"identity v43",
         5,
         43,
         256,
         {{23, 23}, {34, 34}, {94, 96}, {220, 252}},
         identity(43),
         identityDecode,
         identityEncode},
        {"identity v6",
         5,
         6,
         256,
         {{23, 23}, {34, 34}, {109, 116}, {219, 252}, {255, 255}},
         identity(6),
         identityDecode,
         identityEncode},
        {"description v43",
         5,
         43,
         256,
         {{93, 101}, {104, 107}, {173, 178}},
         Nothing,
         descriptionDecode,
         descriptionEncode},
        {"description v3",
         5,
         3,
         256,
         {{85, 107}, {117, 120}, {203, 255}},
         Nothing,
         descriptionDecode,
         descriptionEncode},
        {"gain table",
         5,
         30,
         256,
         {},
         Nothing,
         [](H& h, auto p) { return h.DecodeGainTableBlock(p, 1, -1); },
         [](H& h, auto p) { return h.EncodeGainTableBlock(p, 1, -1); }},
        {"gain table extended",
         17,
         30,
         256,
         {},
         Nothing,
         [](H& h, auto p) { return h.DecodeGainTableBlock(p, 2, 17); },
         [](H& h, auto p) { return h.EncodeGainTableBlock(p, 2, 17); }},
        {"HR offsets",
         5,
         30,
         256,
         {{8, 15}, {192, 199}, {208, 255}},
         Nothing,
         [](H& h, auto p) { return h.DecodeHROffsetBlock(p, -1); },
         [](H& h, auto p) { return h.EncodeHROffsetBlock(p, -1); }},
        {"HR offsets extended",
         18,
         30,
         256,
         {{96, 255}},
         Nothing,
         [](H& h, auto p) { return h.DecodeHROffsetBlock(p, 18); },
         [](H& h, auto p) { return h.EncodeHROffsetBlock(p, 18); }},
        {"VGA PxGA clamp",
         5,
         30,
         256,
         {{8, 15}, {192, 199}, {208, 255}},
         Nothing,
         [](H& h, auto p) { return h.DecodeFrontEndGainBlock(p); },
         [](H& h, auto p) { return h.EncodeFrontEndGainBlock(p); }},
        {"sensor voltages v22",
         5,
         22,
         256,
         {{80, 99}, {116, 138}, {142, 255}},
         Nothing,
         voltageDecode,
         voltageEncode},
        {"sensor voltages v14",
         5,
         14,
         256,
         {{80, 99}, {104, 107}, {116, 255}},
         Nothing,
         voltageDecode,
         voltageEncode},
        {"CDS v40", 5, 40, 256, {{140, 141}, {242, 255}}, set(142, 1), cdsDecode, cdsEncode},
        {"CDS v17", 5, 17, 256, {{60, 255}}, Nothing, cdsDecode, cdsEncode},
        {"CDS v40 eight-row table",
         26,
         40,
         512,
         {{140, 141}, {338, 511}},
         set(142, 0),
         cdsDecode,
         cdsEncode},
        {"CDS v40 Vexa Ultra",
         17,
         40,
         256,
         {{140, 141}, {146, 255}},
         set(142, 1),
         cdsDecode,
         cdsEncode},
        {"sensitivity page",
         22,
         30,
         256,
         {{96, 255}},
         Nothing,
         [](H& h, auto p) { return h.DecodeSensitivityBlock(p); },
         [](H& h, auto p) { return h.EncodeSensitivityBlock(p); }},
        {"camera configuration v43",
         26,
         43,
         256,
         {{4, 4}, {202, 255}},
         Nothing,
         cameraConfigDecode,
         cameraConfigEncode},
        {"camera configuration v31",
         26,
         31,
         256,
         {{4, 4}, {189, 189}, {191, 255}},
         zero({188, 190}),
         cameraConfigDecode,
         cameraConfigEncode},
        {"XCDS",
         26,
         30,
         256,
         {{176, 255}},
         Nothing,
         [](H& h, auto p) { return h.DecodeXCDSBlock(p); },
         [](H& h, auto p) { return h.EncodeXCDSBlock(p); }},
        {"X PAG offsets",
         26,
         30,
         256,
         {},
         Nothing,
         [](H& h, auto p) { return h.DecodeXPAGOffsetBlock(p); },
         [](H& h, auto p) { return h.EncodeXPAGOffsetBlock(p); }},
        {"analogue pre-amp",
         26,
         30,
         256,
         {{48, 255}},
         Nothing,
         [](H& h, auto p) { return h.DecodeAnaloguePreAmpBlock(p); },
         [](H& h, auto p) { return h.EncodeAnaloguePreAmpBlock(p); }},
        {"dynamic CDS offsets",
         26,
         34,
         512,
         {{386, 511}},
         Nothing,
         [](H& h, auto p) { return h.DecodeDynamicOffsetBlock(p); },
         [](H& h, auto p) { return h.EncodeDynamicOffsetBlock(p); }},
        {"R2HV",
         26,
         35,
         256,
         {{194, 255}},
         Nothing,
         [](H& h, auto p) { return h.DecodeR2HVBlock(p); },
         [](H& h, auto p) { return h.EncodeR2HVBlock(p); }},
        {"timing-chip registers",
         26,
         35,
         1792,
         {{1728, 1791}},
         Nothing,
         [](H& h, auto p) { return h.DecodeTimingChipRegisterBlock(p); },
         [](H& h, auto p) { return h.EncodeTimingChipRegisterBlock(p); }},
        {"timing-chip shorten",
         26,
         35,
         256,
         {{242, 255}},
         Nothing,
         [](H& h, auto p) { return h.DecodeTimingChipShortenBlock(p); },
         [](H& h, auto p) { return h.EncodeTimingChipShortenBlock(p); }},
        {"clock configuration v40", 26, 40, 512, {{416, 511}}, Nothing, clockDecode, clockEncode},
        {"clock configuration v39", 26, 39, 512, {{386, 511}}, Nothing, clockDecode, clockEncode},
        {"pots voltages v41", 26, 41, 256, {{97, 255}}, set(0, 0x01), potsDecode, potsEncode},
        {"pots voltages v40", 26, 40, 256, {{1, 255}}, set(0, 0x01), potsDecode, potsEncode},
        {"high-capacity PAG",
         26,
         43,
         256,
         {},
         Nothing,
         [](H& h, auto p) { return h.DecodeHighCapacityPAGBlock(p); },
         [](H& h, auto p) { return h.EncodeHighCapacityPAGBlock(p); }},
        {"intensifier product 9 v20",
         9,
         20,
         256,
         {{0, 9}, {88, 95}, {100, 115}, {138, 255}},
         Nothing,
         intensifierDecode,
         intensifierEncode},
        {"intensifier product 9 v18",
         9,
         18,
         256,
         {{88, 95}, {100, 255}},
         Nothing,
         intensifierDecode,
         intensifierEncode},
        {"intensifier product 15 v20",
         15,
         20,
         256,
         {{0, 9}, {50, 115}, {136, 255}},
         Nothing,
         intensifierDecode,
         intensifierEncode},
        {"intensifier product 5",
         5,
         20,
         256,
         {{0, 255}},
         Nothing,
         intensifierDecode,
         intensifierEncode},
        {"gater v26",
         15,
         26,
         256,
         {{80, 255}},
         zero({7, 31, 39, 48, 57}),
         gaterDecode,
         gaterEncode},
        {"gater v23",
         15,
         23,
         256,
         {{60, 77}, {80, 255}},
         zero({7, 31, 39, 48, 57}),
         gaterDecode,
         gaterEncode},
        {"gater product 5", 5, 26, 256, {{0, 255}}, Nothing, gaterDecode, gaterEncode},
        {"gate points v31, 25 points",
         15,
         31,
         512,
         {{0, 0}, {2, 4}, {417, 511}},
         set(1, 25),
         gatePointDecode,
         gatePointEncode},
        {"gate points v30, 3 points",
         15,
         30,
         512,
         {{0, 0}, {2, 4}, {69, 511}},
         set(1, 3),
         gatePointDecode,
         gatePointEncode},
        {"gate points v31, 26 points",
         15,
         31,
         512,
         {{0, 0}, {2, 4}, {17, 511}},
         set(1, 26),
         gatePointDecode,
         gatePointEncode},
        {"gate points product 5",
         5,
         31,
         512,
         {{0, 511}},
         set(1, 3),
         gatePointDecode,
         gatePointEncode},
        {"speed registers of 63 bytes",
         17,
         43,
         256,
         {{252, 255}},
         Nothing,
         speedDecode,
         speedEncode},
        {"speed registers of 43 bytes",
         5,
         30,
         256,
         {{215, 255}},
         Nothing,
         speedDecode,
         speedEncode},
        {"AFE page",
         7,
         30,
         256,
         {{0, 87}, {96, 255}},
         Nothing,
         [](H& h, auto p) {
             // The copied pages report success as true or false, which is turned into 0 or -1 to
             // suit the common check.
             return HeadStructureCopiedPages::ReadAFEPage(p, h.Description) ? 0 : -1;
         },
         [](H& h, auto p) {
             return HeadStructureCopiedPages::WriteAFEPage(h.Description, p) ? 0 : -1;
         }},
        {"speed PAG state page",
         -1,
         14,
         256,
         {{100, 255}},
         Nothing,
         [](H& h, auto p) {
             // Works on the description alone, as the AFE page does. The fields take the first 100
             // bytes and the rest of the page is left alone.
             return HeadStructureCopiedPages::ReadSpeedPAGStatePage(p, h.Description) ? 0 : -1;
         },
         [](H& h, auto p) {
             return HeadStructureCopiedPages::WriteSpeedPAGStatePage(h.Description, p) ? 0 : -1;
         }},
    };
}

// Finds out which bytes an encoder writes without knowing its fields, by encoding the same record
// over two different fillers.
TEST(HeadDataEncoders, EveryPageKindWritesExactlyWhatItsDecoderReads) {
    uint32_t seed = 1;
    for (const RoundTripCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TestHead first(c.productId, c.version);
        // Six speeds are more than a speed-register page holds (four records of 63 bytes or five
        // of 43), so each place on the page is used.
        first.acqData.number_readout_speeds = 6;
        Bytes page = RandomBlock(c.blockBytes, seed++);
        // Comes after the random fill, which would otherwise overwrite the maker, version and
        // count bytes it sets.
        c.prepare(page);
        first.head->RegisterEntryCount = 0;
        // Stops the test if the block is refused, since the record would then hold nothing that
        // came from the page.
        ASSERT_GE(c.decode(*first.head, page), 0);

        const Bytes overZeros = EncodeOver(*first.head, c.encode, c.blockBytes, 0x00);
        const Bytes overOnes = EncodeOver(*first.head, c.encode, c.blockBytes, 0xFF);
        for (std::size_t i = 0; i < c.blockBytes; ++i) {
            // A byte left alone is 0x00 in one block and 0xFF in the other, so equal bytes were
            // written. A byte written only in part, with some bits kept from the filler, differs
            // and counts as unwritten.
            const bool written = overZeros[i] == overOnes[i];
            // Fails both ways: for a write into a byte listed as unused and for a byte the encoder
            // forgot.
            EXPECT_EQ(written, !IsUnused(c.unused, i)) << "byte " << i;
            if (written) {
                EXPECT_EQ(overZeros[i], page[i]) << "byte " << i;
            }
        }

        // What was encoded decodes into a record that encodes the same bytes.
        TestHead second(c.productId, c.version);
        // The second head needs the same speed count as the first, or the speed registers would be
        // decoded to a different extent.
        second.acqData.number_readout_speeds = 6;
        second.head->RegisterEntryCount = 0;
        ASSERT_GE(c.decode(*second.head, overZeros), 0);
        // Whole blocks can be compared here, since the unused bytes are 0x00 in both.
        EXPECT_EQ(EncodeOver(*second.head, c.encode, c.blockBytes, 0x00), overZeros);
    }
}

// A refusal has to come before the first write; otherwise a block that is too short would be left
// half changed.
TEST(HeadDataEncoders, ShortBlocksAreRefusedAndLeftUntouched) {
    TestHead test(26, 43);
    THeadData& head = *test.head;
    const std::vector<std::pair<std::string, Encode>> encoders{
        {"identity", [](THeadData& h, auto p) { return h.EncodeIdentityBlock(p); }},
        {"description", [](THeadData& h, auto p) { return h.EncodeDescriptionBlock(p); }},
        {"gain table", [](THeadData& h, auto p) { return h.EncodeGainTableBlock(p, 0, -1); }},
        {"CDS", [](THeadData& h, auto p) { return h.EncodeCDSBlock(p); }},
        {"dynamic offsets", [](THeadData& h, auto p) { return h.EncodeDynamicOffsetBlock(p); }},
        {"timing chip", [](THeadData& h, auto p) { return h.EncodeTimingChipRegisterBlock(p); }},
        {"clock", [](THeadData& h, auto p) { return h.EncodeClockConfigBlock(p); }},
        {"intensifier", [](THeadData& h, auto p) { return h.EncodeIntensifierBlock(p); }},
        {"gater", [](THeadData& h, auto p) { return h.EncodeGaterBlock(p); }},
        {"gate points", [](THeadData& h, auto p) { return h.EncodeGatePointBlock(p); }},
    };
    for (const auto& [name, encode] : encoders) {
        // 16 bytes are fewer than any of these pages needs. The filler 0xA5 is neither a usual
        // zero nor 0xFF, so a cleared or erased byte would be noticed.
        Bytes block(16, 0xA5);
        EXPECT_EQ(encode(head, block), THeadData::kBlockRefused) << name;
        EXPECT_EQ(block, Bytes(16, 0xA5)) << name;
    }
    Bytes page(256, 0xA5);
    // This block is long enough, but there are three gain tables, numbered 0 to 2, so gain 3 is
    // refused for its number.
    EXPECT_EQ(head.EncodeGainTableBlock(page, 3, -1), THeadData::kBlockRefused);
    EXPECT_EQ(page, Bytes(256, 0xA5));
}

// The two references are bound to the head made just before them, so test has to stay declared
// first. Version 30 is a starting point that most of the tests replace.
class HeadDataEncoderRules : public ::testing::Test {
protected:
    TestHead test{5, 30};
    THeadData& head = *test.head;
    THeadDescription& d = head.Description;
};

TEST_F(HeadDataEncoderRules, OldStructureKeepsOnePatternPrefix) {
    // Version 3 has room for one prefix, at byte 173; from the four different texts it can be seen
    // which one is kept.
    d.EPROMVersion = 3;
    const char* prefixes[] = {"AAA", "BBB", "CCC", "DDD"};
    for (int i = 0; i < 4; ++i) {
        std::snprintf(d.PatternPrefix[i], sizeof(d.PatternPrefix[i]), "%s", prefixes[i]);
    }
    Bytes page(256, 0);
    ASSERT_EQ(head.EncodeDescriptionBlock(page), 0);
    EXPECT_EQ(std::string(page.begin() + 173, page.begin() + 176), "AAA");

    TestHead reader(5, 3);
    ASSERT_EQ(reader.head->DecodeDescriptionBlock(page), 0);
    // Reading spreads the single stored prefix over all four places, so BBB, CCC and DDD are lost
    // on the way through an old structure.
    for (const auto& prefix : reader.head->Description.PatternPrefix) {
        EXPECT_STREQ(prefix, "AAA");
    }
}

TEST_F(HeadDataEncoderRules, Version4StoresNoMasterFileAndReadingAppliesItsOwnRule) {
    d.EPROMVersion = 4;
    std::snprintf(d.HeadModelNumber, sizeof(d.HeadModelNumber), "%s", "4240");
    std::snprintf(d.HellMaster, sizeof(d.HellMaster), "%s", "other.txt");
    // Filled with 0xEE so that the 29 bytes from 227 to the end show whether anything was written
    // there.
    Bytes page(256, 0xEE);
    ASSERT_EQ(head.EncodeDescriptionBlock(page), 0);
    EXPECT_EQ(Bytes(page.begin() + 227, page.end()), Bytes(29, 0xEE));

    TestHead reader(5, 4);
    // The file name is put together from the model number in the reading record, so that has to be
    // set before decoding. The text needs five bytes with its NUL and fits the six allowed.
    std::snprintf(reader.head->Description.HeadModelNumber, 6, "%s", "4240");
    ASSERT_EQ(reader.head->DecodeDescriptionBlock(page), 0);
    // The result is the name built from 4240, although the writing record said other.txt: at
    // version 4 that name does not get through a write and a read.
    EXPECT_STREQ(reader.head->Description.HellMaster, "master4240.txt");
}

TEST_F(HeadDataEncoderRules, HeadConfigurationKeepsThreeCharacters) {
    d.EPROMVersion = 30;
    // Four characters are put in so that the loss of the last one can be seen: ABCD comes back as
    // ABC.
    std::snprintf(d.CameraHeadConfiguration, sizeof(d.CameraHeadConfiguration), "%s", "ABCD");
    Bytes page(256, 0);
    ASSERT_EQ(head.EncodeCameraConfigBlock(page), 0);
    TestHead reader(26, 30);
    ASSERT_EQ(reader.head->DecodeCameraConfigBlock(page), 0);
    EXPECT_STREQ(reader.head->Description.CameraHeadConfiguration, "ABC");
}

TEST_F(HeadDataEncoderRules, NarrowFieldsKeepTheirLowBits) {
    struct OffsetCase {
        int8_t offset;
        uint8_t stored;
    };
    d.EPROMVersion = 21;
    // The offset is stored with 128 added, so that the signed range fits an unsigned byte: -1
    // becomes 127, 0 becomes 128, and the ends -128 and 127 become 0 and 255.
    for (const OffsetCase c :
         {OffsetCase{-1, 127}, OffsetCase{0, 128}, OffsetCase{127, 255}, OffsetCase{-128, 0}}) {
        d.TemperatureOffset[1] = c.offset;
        Bytes page(256, 0);
        ASSERT_EQ(head.EncodeIdentityBlock(page), 0);
        EXPECT_EQ(page[114], c.stored) << int{c.offset};
    }

    d.TemperatureRateControl.TemperatureShutdown = -10;
    // 300 does not fit the single byte kept for it: 300 - 256 = 44 is what is stored and also what
    // reading gives back. The shutdown value -10 is stored as 0xF6 and survives, because it is
    // read as a signed byte.
    d.TemperatureRateControl.TemperatureRate = 300;
    d.TemperatureRateControl.TempRateControlEnable = true;
    Bytes page(256, 0);
    ASSERT_EQ(head.EncodeTemperatureControlBytes(page), 0);
    EXPECT_EQ(page[142], 1);
    EXPECT_EQ(page[143], 44);
    EXPECT_EQ(page[144], 0xF6);
    TestHead reader(5, 21);
    ASSERT_EQ(reader.head->DecodeTemperatureControlBytes(page), 0);
    EXPECT_EQ(reader.head->Description.TemperatureRateControl.TemperatureShutdown, -10);
    EXPECT_EQ(reader.head->Description.TemperatureRateControl.TemperatureRate, 44u);
}

TEST_F(HeadDataEncoderRules, GatePointCountWithoutATableWritesNoPoints) {
    TestHead quell(15, 31);
    TFixedStringArray& table = quell.head->Description.GateTable;
    // One more than the 25 points a table can have, so the count is stored but no points follow
    // it.
    table.NumberGatePoints = 26;
    table.GateTableValid = false;
    Bytes block(512, 0xEE);
    // Too many points is no failure for the encoder: it returns 0 and writes the fields before
    // byte 17, the count among them.
    ASSERT_EQ(quell.head->EncodeGatePointBlock(block), 0);
    EXPECT_EQ(block[1], 26);
    EXPECT_EQ(Bytes(block.begin() + 17, block.end()), Bytes(512 - 17, 0xEE));
    EXPECT_FALSE(table.GateTableValid);

    table.NumberGatePoints = 2;
    // The encoder changes the record here: with a count it accepts, it sets the valid flag that
    // was false before.
    ASSERT_EQ(quell.head->EncodeGatePointBlock(block), 0);
    EXPECT_TRUE(table.GateTableValid) << "writing a table marks it valid";
    table.NumberGatePoints = 1;
    // The flag is still set from the step before, so what is shown is that a count of 1 does not
    // clear it, not that it would set it.
    ASSERT_EQ(quell.head->EncodeGatePointBlock(block), 0);
    EXPECT_TRUE(table.GateTableValid) << "never cleared by the encoder";
}

TEST_F(HeadDataEncoderRules, HeadWithoutVoltageAdjusterLeavesItsBytes) {
    // From version 22 the page has places for the adjuster's values at bytes 139 to 141. With an
    // older version such as 14 they would stay untouched in any case and the test would prove
    // nothing.
    d.EPROMVersion = 22;
    d.VoltageAdjust.reset();
    Bytes page(256, 0xEE);
    // A missing adjuster is not an error: the rest of the page is still written and the result is
    // 0.
    ASSERT_EQ(head.EncodeSensorVoltageBlock(page), 0);
    EXPECT_EQ(page[139], 0xEE);
    EXPECT_EQ(page[140], 0xEE);
    EXPECT_EQ(page[141], 0xEE);
}

}  // namespace
