// Writing the delay generator's command text into the caller's buffer, over a recording command
// generator put into the slot's control interface.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/ApiFixture.h"
#include "api/DDGCommandWriting.h"
#include "api/RecordingCommandGenerator.h"

namespace {

using OrvelTest::ApiUsbTest;
using OrvelTest::ControlWith;
using OrvelTest::RecordingGenerator;

constexpr unsigned int kSuccess = 20002;

class DDGCommandsTest : public ApiUsbTest {
protected:
    void SetUp() override {
        ApiUsbTest::SetUp();
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(OrvelTest::MicroUsbCamera(15), options);
        PutCameraInSlot(TSlotState::initialised);
    }
    RecordingGenerator& InstallGenerator() {
        gSlotDDGControl[0] = std::make_unique<ControlWith>(&mGenerator);
        return mGenerator;
    }
    RecordingGenerator mGenerator;
};

TEST_F(DDGCommandsTest, NoControlInterfaceOrGeneratorIsNotSupported) {
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(ovsys_WriteDDGCommands(buffer, sizeof buffer, 0), 20991u);
    gSlotDDGControl[0] = std::make_unique<ControlWith>(nullptr);
    EXPECT_EQ(ovsys_WriteDDGCommands(buffer, sizeof buffer, 0), 20991u);
    EXPECT_STREQ(buffer, "xxxxxxx");
    EXPECT_TRUE(Log().HasParamsAndResult("ovsys_WriteDDGCommands"));
}

TEST_F(DDGCommandsTest, RefusalsInTheirOrderLeaveTheGeneratorAlone) {
    RecordingGenerator& generator = InstallGenerator();
    EXPECT_EQ(ovsys_WriteDDGCommands(nullptr, 0, 0), 20066u);
    char buffer[4] = "abc";
    EXPECT_EQ(ovsys_WriteDDGCommands(buffer, 0, 0), 20067u);
    gSlotState[0].store(TSlotState::deviceOnly);
    EXPECT_EQ(ovsys_WriteDDGCommands(nullptr, 0, 0), 20013u);
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(ovsys_WriteDDGCommands(buffer, 4, 0), 20075u);
    EXPECT_TRUE(generator.mCalls.empty());
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(DDGCommandsTest, TextIsCutToTheBufferAndTerminated) {
    RecordingGenerator& generator = InstallGenerator();
    const std::string text = generator.mText;
    std::vector<char> exact(text.size() + 2, '#');
    EXPECT_EQ(ovsys_WriteDDGCommands(exact.data(), text.size() + 1, 0), kSuccess);
    EXPECT_EQ(std::string(exact.data()), text);
    EXPECT_EQ(exact[text.size() + 1], '#') << "bytes after the zero stay";

    char one[2] = {'#', '#'};
    EXPECT_EQ(ovsys_WriteDDGCommands(one, 1, 0), kSuccess);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(one[1], '#');
    EXPECT_EQ(generator.mCalls.size(), 2u) << "the write happens even into one byte";

    char cut[5] = {};
    EXPECT_EQ(ovsys_WriteDDGCommands(cut, sizeof cut, 0), kSuccess);
    EXPECT_STREQ(cut, text.substr(0, 4).c_str());
}

TEST_F(DDGCommandsTest, ChosenOptionsAreSetForOneWriteAndEndAtTheirDefaults) {
    RecordingGenerator& generator = InstallGenerator();
    std::vector<char> buffer(256);
    EXPECT_EQ(ovsys_WriteDDGCommands(buffer.data(), buffer.size(), 7 | 8), kSuccess);
    EXPECT_EQ(generator.mCalls,
              (std::vector<std::string>{"comments 1", "only 0", "edge 1", "write only=0",
                                        "comments 0", "only 1", "edge 0"}));
    generator.mCalls.clear();
    EXPECT_EQ(ovsys_WriteDDGCommands(buffer.data(), buffer.size(), 1), kSuccess);
    EXPECT_EQ(std::string(buffer.data()).rfind("CO\t", 0), 0u);
    EXPECT_EQ(ovsys_WriteDDGCommands(buffer.data(), buffer.size(), 0), kSuccess);
    EXPECT_EQ(std::string(buffer.data()), generator.mText) << "no comment lines after mode 1";
    EXPECT_EQ(generator.mCalls, (std::vector<std::string>{"comments 1", "write only=1",
                                                          "comments 0", "write only=1"}));
}

TEST_F(DDGCommandsTest, OptionsEndAtTheirDefaultsWhenTheWriteThrows) {
    RecordingGenerator& generator = InstallGenerator();
    generator.mThrowOnWrite = true;
    char buffer[16] = "untouched";
    EXPECT_NE(ovsys_WriteDDGCommands(buffer, sizeof buffer, 7), kSuccess);
    EXPECT_EQ(generator.mCalls,
              (std::vector<std::string>{"comments 1", "only 0", "edge 1", "write only=0",
                                        "comments 0", "only 1", "edge 0"}));
    EXPECT_FALSE(generator.mComments);
    EXPECT_TRUE(generator.mOnlyChanges);
    EXPECT_STREQ(buffer, "untouched");
}

}  // namespace
