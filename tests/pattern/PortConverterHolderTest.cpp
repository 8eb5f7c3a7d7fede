// The converter holder over a real settings record: one port's geometry inside the scope, the
// whole sensor after it (also when an exception leaves it), and the refused geometries that
// leave the record untouched.
#include "pattern/PortConverterHolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "settings/AcqData.h"

namespace {

// Compares a settings record before, during and after the life of a TPortConverterHolder. A
// snapshot copies the sensor size and the areas, so it keeps the old geometry while the converter
// rewrites the record in place. EnsureConverter applies the conversion, and the holder's
// destructor takes it back, which is why the tests open an inner scope and look at the record
// again once it has closed. The snapshot leaves out the area count and the port.
struct GeometrySnapshot {
    int32_t width;
    int32_t height;
    std::vector<TSubImageArea> areas;

    explicit GeometrySnapshot(const TAcqData& acq)
        : width(acq.no_horizontal_pixels), height(acq.no_vertical_pixels), areas(acq.sub_images) {}

    bool operator==(const GeometrySnapshot& other) const {
        // The sizes are compared first, so the loop can index both vectors with one bound.
        if (width != other.width || height != other.height || areas.size() != other.areas.size()) {
            return false;
        }
        for (std::size_t i = 0; i < areas.size(); ++i) {
            const TSubImageArea& a = areas[i];
            const TSubImageArea& b = other.areas[i];
            if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom ||
                a.vertical_bin != b.vertical_bin || a.horizontal_bin != b.horizontal_bin) {
                return false;
            }
        }
        return true;
    }
};

std::unique_ptr<TAcqData> Settings(int32_t portMode, std::vector<TSubImageArea> areas) {
    auto acq = std::make_unique<TAcqData>();
    acq->no_horizontal_pixels = 1024;
    acq->no_vertical_pixels = 1024;
    // The count is taken before the areas are moved out; after the move the vector's size could no
    // longer be relied on.
    acq->no_subimages = static_cast<int32_t>(areas.size());
    acq->sub_images = std::move(areas);
    acq->mPortMode.Set(portMode);
    return acq;
}

const TSubImageArea kFullSensor{1, 1024, 1024, 1, 1, 1};
const TSubImageArea kLowBand{1, 100, 1024, 1, 1, 1};

}  // namespace

TEST(PortConverterHolder, ScopeShowsOnePortAndItsEndRestoresTheWholeSensor) {
    const auto acq = Settings(TPortMode::kAllPorts, {kFullSensor});
    const GeometrySnapshot before(*acq);
    {
        TPortConverterHolder holder(acq.get());
        ASSERT_TRUE(holder.EnsureConverter());
        EXPECT_EQ(acq->no_horizontal_pixels, 512);
        EXPECT_EQ(acq->no_vertical_pixels, 512);
        EXPECT_EQ(acq->sub_images[0].right, 512);
        EXPECT_EQ(acq->sub_images[0].top, 512);

        // The second call finds a converter already in place and returns false. Had it converted
        // again, the width would be halved twice, to 256.
        EXPECT_FALSE(holder.EnsureConverter()) << "one converter per settings record";
        EXPECT_EQ(acq->no_horizontal_pixels, 512) << "and it is not applied twice";
    }
    EXPECT_EQ(acq->GetPortConverter(), nullptr);
    EXPECT_TRUE(GeometrySnapshot(*acq) == before);
}

TEST(PortConverterHolder, ExceptionLeavingTheScopeStillRestores) {
    const auto acq = Settings(TPortMode::kSinglePort, {kLowBand, kFullSensor});
    acq->mSensorPort = TSensorPort(2);
    const GeometrySnapshot before(*acq);
    try {
        TPortConverterHolder holder(acq.get());
        ASSERT_TRUE(holder.EnsureConverter());
        // This port's rows are mirrored and the areas change order with them: the low band, rows 1
        // to 100, is now second and starts at 1024 - 100 + 1 = 925.
        EXPECT_EQ(acq->sub_images[1].bottom, 925);
        // Unwinding destroys the holder before the handler is entered, so the record is already
        // restored when it is compared below.
        throw std::runtime_error("program build failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(GeometrySnapshot(*acq) == before);
}

TEST(PortConverterHolder, RefusedGeometryGivesNoConverterAndLeavesTheRecordAlone) {
    const struct {
        const char* name;
        int32_t mode;
        std::vector<TSubImageArea> areas;
        int32_t count;
    } cases[] = {
        {"all ports, two areas", TPortMode::kAllPorts, {kLowBand, kFullSensor}, 2},
        {"dual port, two areas", TPortMode::kDualPort, {kLowBand, kFullSensor}, 2},
        {"dual port, no areas", TPortMode::kDualPort, {}, 1},
        {"single port, no area array", TPortMode::kSinglePort, {}, 0},
        {"single port, more counted than held", TPortMode::kSinglePort, {kLowBand}, 2},
        {"single port, negative count", TPortMode::kSinglePort, {kLowBand}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto acq = Settings(c.mode, c.areas);
        // Replaces the count Settings took from the vector, so that the number of areas claimed
        // and the number held can disagree.
        acq->no_subimages = c.count;
        acq->mSensorPort = TSensorPort(3);
        const GeometrySnapshot before(*acq);
        {
            TPortConverterHolder holder(acq.get());
            EXPECT_FALSE(holder.EnsureConverter());
            EXPECT_EQ(acq->GetPortConverter(), nullptr);
            EXPECT_TRUE(GeometrySnapshot(*acq) == before);
        }
        // Compared again after the scope, because the destructor of a holder that made no
        // converter must not undo a conversion that never took place.
        EXPECT_TRUE(GeometrySnapshot(*acq) == before);
    }
}

TEST(PortConverterHolder, ReleasesAConverterItDidNotCreate) {
    const auto acq = Settings(TPortMode::kDualPort, {kFullSensor});
    ASSERT_TRUE(acq->CreatePortConverter());
    // Shows that the conversion took effect, so the 1024 below is a restored width and not one
    // that never changed.
    ASSERT_EQ(acq->no_horizontal_pixels, 512);
    { const TPortConverterHolder holder(acq.get()); }
    // EnsureConverter was never called on this holder; its destructor alone removes the record's
    // converter and restores the geometry.
    EXPECT_EQ(acq->GetPortConverter(), nullptr);
    EXPECT_EQ(acq->no_horizontal_pixels, 1024);
    EXPECT_EQ(acq->sub_images[0].right, 1024);
}
