/*
 * Exercises the conversion from counts to electrons and photons, from picking an object by product
 * id to the finished numbers. Objects come from TCountConvert::Create; their sensitivity entries
 * are filled one by one, from a byte buffer or from an ini file, while the spectral response comes
 * from a table picked by model text. GetConversionFactor is static and sees none of that state, so
 * a caller first fetches the sensitivity and interpolates the quantum efficiency, then passes both
 * in. The known-frame test runs this chain in order, and the other tests take its links one at a
 * time.
 */
#include "settings/CountConvert.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDirectory.h"

namespace {

// One product id and whether the factory must answer it with a TVexaUltraCountConvert.
struct FactoryCase {
    uint32_t productId;
    bool vexaUltra;
};

TEST(CountConvert, FactoryChoosesTheFamilyByProductId) {
    // The refused ids 25 and 27 sit on both sides of 26, so a check written as a range from 17 to
    // 26 would fail here. Zero and the largest 32-bit value cover the ends of the id range.
    const std::vector<FactoryCase> cases{{17, true},  {18, true},          {26, true},
                                         {15, false}, {25, false},         {27, false},
                                         {0, false},  {0xFFFFFFFFu, false}};
    for (const FactoryCase& c : cases) {
        const auto countConvert = TCountConvert::Create(c.productId, nullptr);
        ASSERT_NE(countConvert, nullptr);
        // The cast gives null for an object of another type, so the comparison with null turns the
        // type into a bool that can be matched against the flag.
        EXPECT_EQ(dynamic_cast<TVexaUltraCountConvert*>(countConvert.get()) != nullptr, c.vexaUltra)
            << c.productId;
        // Only the speed count depends on the family. It makes the table 8 × 3 × 2 = 48 entries
        // for the listed ids and 4 × 3 × 2 = 24 for the rest.
        EXPECT_EQ(countConvert->GetSpeedCount(), c.vexaUltra ? 8 : 4) << c.productId;
        EXPECT_EQ(countConvert->GetPreAmpGainCount(), 3);
        EXPECT_EQ(countConvert->GetAmplifierCount(), 2);
        EXPECT_NE(SensitivityTableOf(countConvert.get()), nullptr)
            << "the head data fills the table through ISensitivityTable";
    }
}

TEST(CountConvert, FreshObjectConvertsNothing) {
    const auto countConvert = TCountConvert::Create(0, nullptr);
    EXPECT_EQ(countConvert->GetMode(), TCountConvert::kModeNone);
    EXPECT_EQ(countConvert->GetWavelength(), 500.0f);
    EXPECT_FALSE(countConvert->IsLoaded());
    EXPECT_STREQ(countConvert->GetTableName(), "");
    EXPECT_STREQ(countConvert->GetDescription(), "");
    // Starts at 0 so that the 100 below proves a write: without a table Interpolate reports 1, yet
    // still stores 100 in the output.
    float qe = 0.0f;
    EXPECT_EQ(countConvert->Interpolate(500.0f, 0, &qe), 1);
    EXPECT_EQ(qe, 100.0f);
}

TEST(CountConvert, ResetEmptiesEverythingAndTakesTheDescription) {
    const auto countConvert = TCountConvert::Create(17, "first");
    EXPECT_STREQ(countConvert->GetDescription(), "first");
    // Each value is first moved away from its default; otherwise the checks after Reset would pass
    // even if it did nothing.
    countConvert->SetLoaded(true);
    countConvert->SetMode(TCountConvert::kModePhotons);
    countConvert->SetWavelength(650.0f);
    // Speed index 7 exists only because product 17 has eight speeds. With a four-speed object the
    // value would be refused, and the 0 read after Reset would prove nothing.
    countConvert->SetSensitivity(3.5f, 7, 2, 1);
    ASSERT_EQ(countConvert->LoadSensitivityFile("QU8C97_BV"), 0);

    countConvert->Reset("second");
    EXPECT_FALSE(countConvert->IsLoaded());
    EXPECT_EQ(countConvert->GetMode(), 0);
    EXPECT_EQ(countConvert->GetWavelength(), 500.0f);
    EXPECT_EQ(countConvert->GetSensitivity(7, 2, 1), 0.0f);
    EXPECT_STREQ(countConvert->GetTableName(), "");
    EXPECT_STREQ(countConvert->GetDescription(), "second");
    EXPECT_EQ(countConvert->GetSpectralResponse().GetRowCount(), 0);

    // Null is a valid argument here and empties the text, while SetDescription refuses null by
    // returning false.
    countConvert->Reset(nullptr);
    EXPECT_STREQ(countConvert->GetDescription(), "");
}

TEST(CountConvert, DescriptionIsCutTo254Characters) {
    const auto countConvert = TCountConvert::Create(0, nullptr);
    EXPECT_FALSE(countConvert->SetDescription(nullptr));
    const std::string longText(300, 'd');
    // Cutting the text is no failure: 300 characters return true and 254 of them are kept.
    EXPECT_TRUE(countConvert->SetDescription(longText.c_str()));
    EXPECT_EQ(std::strlen(countConvert->GetDescription()), 254u);
}

TEST(CountConvert, ModeAndWavelengthTakeOnlyMeaningfulValues) {
    const auto countConvert = TCountConvert::Create(0, nullptr);
    EXPECT_TRUE(countConvert->SetMode(TCountConvert::kModeElectrons));
    // A refused mode must leave the previous one in place, which the later GetMode check confirms
    // for both 3 and -1.
    EXPECT_FALSE(countConvert->SetMode(3));
    EXPECT_FALSE(countConvert->SetMode(-1));
    EXPECT_EQ(countConvert->GetMode(), TCountConvert::kModeElectrons);
    EXPECT_TRUE(countConvert->SetWavelength(633.0f));
    EXPECT_FALSE(countConvert->SetWavelength(0.0f));
    // NaN compares false with everything, so a test such as "value <= 0" would let it through. The
    // setter has to catch it as well, or the 633 stored before would be lost.
    EXPECT_FALSE(countConvert->SetWavelength(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(countConvert->GetWavelength(), 633.0f);
}

// One value with its indices and the return code wanted from each family, where 0 means stored and
// 1 means refused.
struct SensitivityCase {
    float value;
    int32_t speed;
    int32_t gain;
    int32_t amplifier;
    int32_t genericResult;
    int32_t vexaUltraResult;
};

// The indices probe the corners of both shapes. (3, 2, 1) is the last entry with four speeds and
// (7, 2, 1) the last with eight, so speed 4 is refused for product 0 but stored for product 17.
// Gain 3, amplifier 2, speed 8 and speed -1 lie outside both.
TEST(CountConvert, SensitivityTableTakesOnlyValuesInsideItsShape) {
    const std::vector<SensitivityCase> cases{
        {2.5f, 3, 2, 1, 0, 0},  {2.5f, 4, 0, 0, 1, 0},
        {2.5f, 7, 2, 1, 1, 0},  {2.5f, 8, 0, 0, 1, 1},
        {2.5f, 0, 3, 0, 1, 1},  {2.5f, 0, 0, 2, 1, 1},
        {2.5f, -1, 0, 0, 1, 1}, {0.0f, 0, 0, 0, 0, 0},
        {-1.0f, 0, 0, 0, 1, 1}, {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 1, 1},
    };
    for (const uint32_t productId : {0u, 17u}) {
        for (const SensitivityCase& c : cases) {
            const auto countConvert = TCountConvert::Create(productId, nullptr);
            // Seeds the first entry so that a refused value can be told from one that was stored
            // as 0.
            countConvert->SetSensitivity(9.0f, 0, 0, 0);
            const int32_t expected = productId == 17 ? c.vexaUltraResult : c.genericResult;
            EXPECT_EQ(countConvert->SetSensitivity(c.value, c.speed, c.gain, c.amplifier), expected)
                << productId << ": " << c.value << " at " << c.speed << c.gain << c.amplifier;
            const float stored = countConvert->GetSensitivity(c.speed, c.gain, c.amplifier);
            // An accepted 0.0 must replace the seeded 9.0: zero is a legal sensitivity, and only
            // negative values and NaN are refused for their value.
            if (expected == 0) {
                EXPECT_EQ(stored, c.value);
            } else if (c.speed == 0 && c.gain == 0 && c.amplifier == 0) {
                EXPECT_EQ(stored, 9.0f) << "a refused value leaves the entry";
            } else {
                EXPECT_EQ(stored, 0.0f) << "outside the table reads 0";
            }
        }
    }
}

TEST(CountConvert, BufferRoundTripRestoresEveryEntry) {
    for (const uint32_t productId : {0u, 26u}) {
        const auto source = TCountConvert::Create(productId, nullptr);
        const int32_t speeds = source->GetSpeedCount();
        for (int32_t s = 0; s < speeds; ++s) {
            for (int32_t g = 0; g < 3; ++g) {
                for (int32_t a = 0; a < 2; ++a) {
                    // The value spells out its own indices, for example 121 for speed 1, gain 2,
                    // amplifier 1. No two entries share a number, so swapped indices or a wrong
                    // stride show up at once.
                    source->SetSensitivity(static_cast<float>(s * 100 + g * 10 + a), s, g, a);
                }
            }
        }
        // Each speed takes 3 gains × 2 amplifiers = 6 floats of four bytes, which gives 96 bytes
        // for product 0 and 192 for product 26.
        std::vector<uint8_t> buffer(static_cast<std::size_t>(speeds) * 6 * 4);
        EXPECT_EQ(buffer.size() / 4, productId == 0 ? 24u : 48u);
        source->WriteSensitivitiesToBuffer(buffer);

        // Entry (1, 2, 1) is float (1 × 3 + 2) × 2 + 1 = 11, little-endian.
        float entry = 0.0f;
        // Copying the bytes avoids reading a float through a cast byte pointer, which the language
        // does not allow. The result is read in the byte order of the host.
        std::memcpy(&entry, buffer.data() + 11 * 4, 4);
        EXPECT_EQ(entry, 121.0f);

        // The copy needs the same product id as the source, because the speed count decides how
        // many entries the table has room for.
        const auto copy = TCountConvert::Create(productId, nullptr);
        copy->ReadSensitivitiesFromBuffer(buffer);
        for (int32_t s = 0; s < speeds; ++s) {
            for (int32_t g = 0; g < 3; ++g) {
                for (int32_t a = 0; a < 2; ++a) {
                    EXPECT_EQ(copy->GetSensitivity(s, g, a), source->GetSensitivity(s, g, a));
                }
            }
        }
    }
}

TEST(CountConvert, ShortBufferFillsOnlyTheEntriesItHolds) {
    const auto countConvert = TCountConvert::Create(0, nullptr);
    // Sets the last entry beforehand, to show that entries beyond the end of the buffer keep their
    // value instead of being cleared.
    countConvert->SetSensitivity(7.0f, 3, 2, 1);
    const std::array<float, 2> values{1.5f, -4.0f};
    // Ten bytes hold two whole floats and two bytes over, too few for a third entry, so the
    // remainder has to be ignored.
    std::array<uint8_t, 10> bytes{};
    std::memcpy(bytes.data(), values.data(), sizeof values);
    countConvert->ReadSensitivitiesFromBuffer(bytes);
    EXPECT_EQ(countConvert->GetSensitivity(0, 0, 0), 1.5f);
    EXPECT_EQ(countConvert->GetSensitivity(0, 0, 1), 0.0f) << "negative values are not stored";
    EXPECT_EQ(countConvert->GetSensitivity(3, 2, 1), 7.0f);
    // An empty buffer must be accepted in both directions; these two calls pass by returning
    // normally.
    countConvert->ReadSensitivitiesFromBuffer({});
    countConvert->WriteSensitivitiesToBuffer({});
}

TEST(CountConvert, IniKeysFillTheTableNumberedFromOne) {
    const OrvelTest::TempDirectory directory;
    const std::string path = (directory / "head.ini").string();
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before it is read. The digits of a key are speed, gain and amplifier, each one
    // higher than its index: Sensitivity432 is entry (3, 2, 1).
    std::ofstream(path) << "[Head]\nSensitivity111=4.5\nSensitivity432=12.25\n"
                           "Sensitivity832=3\nSensitivity212=abc\nSensitivity121=-2\n";
    for (const uint32_t productId : {0u, 18u}) {
        const auto countConvert = TCountConvert::Create(productId, nullptr);
        // Presets the three entries whose keys are unusable, so that their outcomes differ
        // visibly: key 212 holds no number, key 121 is negative, and key 331 is absent.
        countConvert->SetSensitivity(5.0f, 1, 0, 1);
        countConvert->SetSensitivity(5.0f, 0, 1, 0);
        countConvert->SetSensitivity(5.0f, 2, 2, 0);
        // The section is written as "Head" in the file and asked for as "head", so the lookup must
        // ignore case.
        countConvert->ReadSensitivitiesFromIni("head", path.c_str());
        EXPECT_EQ(countConvert->GetSensitivity(0, 0, 0), 4.5f);
        EXPECT_EQ(countConvert->GetSensitivity(3, 2, 1), 12.25f);
        // Key 832 means speed index 7. That is outside the four-speed table, so product 0 drops
        // the value and reads 0 there.
        EXPECT_EQ(countConvert->GetSensitivity(7, 2, 1), productId == 18 ? 3.0f : 0.0f);
        EXPECT_EQ(countConvert->GetSensitivity(1, 0, 1), 0.0f) << "no number stores 0";
        EXPECT_EQ(countConvert->GetSensitivity(2, 2, 0), 0.0f) << "a missing key stores 0";
        EXPECT_EQ(countConvert->GetSensitivity(0, 1, 0), 5.0f) << "negative is not stored";
    }
    const auto untouched = TCountConvert::Create(0, nullptr);
    untouched->SetSensitivity(5.0f, 0, 0, 0);
    // A null section or path stops the read before it touches the table. This differs from a
    // missing key, which would overwrite the 5.0 with 0.
    untouched->ReadSensitivitiesFromIni(nullptr, path.c_str());
    untouched->ReadSensitivitiesFromIni("head", nullptr);
    EXPECT_EQ(untouched->GetSensitivity(0, 0, 0), 5.0f);
}

struct FileNameCase {
    const char* modelText;
    const char* fileName;  // null: none
};

// Leading underscores are skipped, then the text up to the next underscore is passed over. From
// what follows, leading commas are dropped and the name runs to the next comma. So "__ABC_DEF"
// gives "DEF", "ABC_DE_F" keeps its second underscore, and "ABC_,," has nothing left and gives no
// name.
TEST(CountConvert, SpectralFileIsNamedByTheModelTextAfterItsFirstUnderscore) {
    const std::vector<FileNameCase> cases{
        {"ABC_DEF", "DEF.txt"},
        {"ABC_DEF,GHI", "DEF.txt"},
        {"ABC_DE_F", "DE_F.txt"},
        {"__ABC_DEF", "DEF.txt"},
        {"ABC_,,DEF", "DEF.txt"},
        {"ABC__DEF", "_DEF.txt"},
        {"ABC", nullptr},
        {"_ABC", nullptr},
        {"ABC_", nullptr},
        {"ABC_,,", nullptr},
        {"", nullptr},
        {"___", nullptr},
    };
    for (const FileNameCase& c : cases) {
        const auto fileName = SpectralResponseFileName(c.modelText);
        if (c.fileName == nullptr) {
            EXPECT_FALSE(fileName.has_value()) << c.modelText;
        } else {
            // The fallback text turns a missing name into an ordinary mismatch instead of reading
            // an empty optional.
            EXPECT_EQ(fileName.value_or("none"), c.fileName) << c.modelText;
        }
    }
}

// A model text with the size of the table it must load and one interpolated value from it. Columns
// count from 0, so column 1 needs a table of two columns.
struct ShippedTableCase {
    const char* modelText;
    int32_t rows;
    int32_t columns;
    float wavelength;
    uint32_t column;
    float response;
};

TEST(CountConvert, ShippedSpectralTablesLoadFromTheArchive) {
    const std::vector<ShippedTableCase> cases{
        {"QU8C97_BV", 16, 1, 525.0f, 0, 0.85f},
        {"QU8C97_UB", 15, 2, 550.0f, 1, 0.80f},
        {"XYZ_uvb,extra", 17, 2, 425.0f, 1, 0.64f},
    };
    for (const ShippedTableCase& c : cases) {
        const auto countConvert = TCountConvert::Create(0, nullptr);
        ASSERT_EQ(countConvert->LoadSensitivityFile(c.modelText), 0) << c.modelText;
        // The stored name is the whole model text, ",extra" included, although only "uvb" from it
        // goes into the file name.
        EXPECT_STREQ(countConvert->GetTableName(), c.modelText);
        EXPECT_EQ(countConvert->GetSpectralResponse().GetRowCount(), c.rows) << c.modelText;
        EXPECT_EQ(countConvert->GetSpectralResponse().GetColumnCount(), c.columns);
        float response = 0.0f;
        EXPECT_EQ(countConvert->Interpolate(c.wavelength, c.column, &response), 0);
        EXPECT_NEAR(response, c.response, 1e-6) << c.modelText;
    }
}

TEST(CountConvert, FailedLoadLeavesNoTableAndNoName) {
    const auto countConvert = TCountConvert::Create(0, nullptr);
    for (const char* modelText :
         {"QU8C97_NOSUCHTABLE", "QU8C97", static_cast<const char*>(nullptr)}) {
        // Loads a good table anew in each round, so that the failing load after it has something
        // to clear.
        ASSERT_EQ(countConvert->LoadSensitivityFile("QU8C97_BV"), 0);
        EXPECT_EQ(countConvert->LoadSensitivityFile(modelText), 1);
        // For a null model text only the return code is checked, and the state of the earlier
        // table is left open.
        if (modelText != nullptr) {
            EXPECT_STREQ(countConvert->GetTableName(), "") << modelText;
            float response = 0.0f;
            EXPECT_EQ(countConvert->Interpolate(525.0f, 0, &response), 1) << modelText;
            EXPECT_EQ(response, 100.0f);
        }
    }
    EXPECT_EQ(countConvert->ReadResponseFile(nullptr), 1);
}

TEST(CountConvert, TableNameKeeps63CharactersOfALongModelText) {
    // Text after the comma plays no part in the file name, so the BV table still loads. The 90
    // characters are kept as the ten up to the comma and 53 of the x's.
    const std::string modelText = "QU8C97_BV," + std::string(80, 'x');
    const auto countConvert = TCountConvert::Create(0, nullptr);
    ASSERT_EQ(countConvert->LoadSensitivityFile(modelText.c_str()), 0);
    EXPECT_EQ(std::string(countConvert->GetTableName()), modelText.substr(0, 63));
}

struct FactorCase {
    int32_t mode;
    float sensitivity;
    int32_t gain;
    float quantumEfficiency;
    float factor;
};

// Mode 1 divides the sensitivity by the gain, 12 / 10 = 1.2, and mode 2 divides that by the
// quantum efficiency as well, 5 / 10 / 0.5 = 1.0. A gain of 0 leaves the sensitivity undivided, so
// 12 stays 12. Modes 0 and 3 give a factor of 0.
TEST(CountConvert, ConversionFactorPerMode) {
    const std::vector<FactorCase> cases{
        {1, 12.0f, 10, 0.9f, 1.2f}, {1, 5.0f, 10, 0.9f, 0.5f},  {2, 12.0f, 10, 0.9f, 1.2f / 0.9f},
        {2, 5.0f, 10, 0.5f, 1.0f},  {1, 12.0f, 0, 1.0f, 12.0f}, {0, 12.0f, 10, 0.9f, 0.0f},
        {3, 12.0f, 10, 0.9f, 0.0f},
    };
    for (const FactorCase& c : cases) {
        EXPECT_FLOAT_EQ(
            TCountConvert::GetConversionFactor(c.mode, c.sensitivity, c.gain, c.quantumEfficiency),
            c.factor)
            << "mode " << c.mode << " sensitivity " << c.sensitivity << " gain " << c.gain;
    }
}

// The values the strategy hands to acquisition memory convert a known frame to the numbers
// worked out by hand: pixel 1100 over a baseline of 100 is 1000 counts; at 5 electrons per count
// and EM gain 10 that is 500 electrons; the BV sensor's quantum efficiency at 525 nm lies half
// way between 0.82 (500 nm) and 0.88 (550 nm), 0.85, so 500 electrons are 588.235 photons.
TEST(CountConvert, KnownFrameConvertsAsComputedByHand) {
    const OrvelTest::TempDirectory directory;
    const std::string path = (directory / "head.ini").string();
    // Key 221 is entry (1, 1, 0), the one read below. Key 222 differs only in the amplifier, so
    // picking the wrong one would give 2.0 and spoil the results.
    std::ofstream(path) << "[QU8C97_BV]\nSensitivity221=5.0\nSensitivity222=2.0\n";

    const auto countConvert = TCountConvert::Create(0, nullptr);
    countConvert->ReadSensitivitiesFromIni("QU8C97_BV", path.c_str());
    ASSERT_EQ(countConvert->LoadSensitivityFile("QU8C97_BV"), 0);
    ASSERT_TRUE(countConvert->SetWavelength(525.0f));

    const float sensitivity = countConvert->GetSensitivity(1, 1, 0);
    float quantumEfficiency = 0.0f;
    ASSERT_EQ(countConvert->Interpolate(countConvert->GetWavelength(), 0, &quantumEfficiency), 0);
    constexpr int32_t kGain = 10;
    constexpr int32_t kBaseline = 100;
    const std::array<uint32_t, 4> frame{100, 600, 1100, 2100};

    struct Expected {
        int32_t mode;
        std::array<double, 4> values;
    };
    const std::array<Expected, 2> expected{
        Expected{TCountConvert::kModeElectrons, {0.0, 250.0, 500.0, 1000.0}},
        Expected{TCountConvert::kModePhotons, {0.0, 294.1176, 588.2353, 1176.4706}},
    };
    for (const Expected& e : expected) {
        // With 5.0 and gain 10 the factor is 0.5 for electrons and 0.5 / 0.85 = 0.588235 for
        // photons, so pixel 600 becomes 250 and 294.1176.
        const float factor =
            TCountConvert::GetConversionFactor(e.mode, sensitivity, kGain, quantumEfficiency);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // The pixel is widened to double before the subtraction. In 32-bit unsigned arithmetic
            // a pixel below the baseline would wrap to a huge number.
            const double converted = (static_cast<double>(frame[i]) - kBaseline) * factor;
            // The tolerance leaves room for the rounding of a float factor, which is multiplied by
            // up to 2000 counts.
            EXPECT_NEAR(converted, e.values[i], 1e-3) << "mode " << e.mode << " pixel " << i;
        }
    }
}

TEST(CountConvert, ComparisonEpsilonIsTheDoubleEpsilon) {
    // This is far below the spacing of floats near 1, so floats of that size compared with it
    // count as equal only when they are identical.
    EXPECT_FLOAT_EQ(GetComparisonEpsilon(), 2.220446e-16f);
}

}  // namespace
