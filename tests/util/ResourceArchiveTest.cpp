/*
 * Checks how embedded resources are found by type and name: the comparison itself, the search
 * through a small table, and the lookup that takes an optional module and uses the SDK's own
 * resources when given null.
 */
#include "util/ResourceArchive.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using OrvelPlatform::EmbeddedResource;
using OrvelPlatform::EqualIgnoringAsciiCase;
using OrvelPlatform::ResourceArchive;

TEST(ResourceArchive, NamesMatchIgnoringOnlyAsciiLetterCase) {
    struct Case {
        std::string_view left;
        std::string_view right;
        bool equal;
    };
    constexpr std::array<Case, 9> kCases{{
        {"ConfigFiles", "CONFIGFILES", true},
        {"master4240.txt", "Master4240.TXT", true},
        {"", "", true},
        {"a.txt", "a.txt ", false},
        {"a.txt", "b.txt", false},
        {"[", "{", false},  // differ by the case bit but are not letters
        {"@", "`", false},
        {"\xC9", "\xE9", false},  // non-ASCII bytes compare exactly
        {"pat53.txt", "Pat53.txt", true},
    }};
    for (const Case& c : kCases) {
        EXPECT_EQ(EqualIgnoringAsciiCase(c.left, c.right), c.equal) << c.left << " / " << c.right;
    }
}

TEST(ResourceArchive, FindsTheFirstResourceOfTypeAndNameIgnoringCase) {
    constexpr std::array<std::uint8_t, 2> kFirst{1, 2};
    constexpr std::array<std::uint8_t, 1> kSecond{3};
    const std::array<EmbeddedResource, 3> resources{{
        {"ZIP", "OTHER", {}},
        {"ZIP", "CONFIGFILES", kFirst},
        {"zip", "configfiles", kSecond},
    }};
    const ResourceArchive module(resources);

    const auto found = module.Find("zip", "ConfigFiles");
    ASSERT_TRUE(found);
    // Comparing addresses rather than bytes shows that the result refers to the first match's own
    // storage and that the later lower-case entry did not win.
    EXPECT_EQ(found->data(), kFirst.data());
    EXPECT_EQ(found->size(), kFirst.size());
    EXPECT_FALSE(module.Find("bin", "ConfigFiles"));
    // A prefix of a stored name is not a match.
    EXPECT_FALSE(module.Find("zip", "Config"));
}

TEST(ResourceArchive, NullModuleIsTheSdkWithItsConfigurationArchive) {
    const auto archive = OrvelPlatform::FindModuleResource(nullptr, "zip", "Configfiles");
    ASSERT_TRUE(archive);
    // Stops the test on a short result, so the indexing below stays in bounds. ZIP files begin
    // with the letters PK.
    ASSERT_GE(archive->size(), 4u);
    EXPECT_EQ((*archive)[0], 'P');
    EXPECT_EQ((*archive)[1], 'K');

    // An archive without resources is still a module of its own, so the lookup must not fall back
    // to the SDK's.
    const ResourceArchive empty({});
    EXPECT_FALSE(OrvelPlatform::FindModuleResource(&empty, "zip", "ConfigFiles"));
}
