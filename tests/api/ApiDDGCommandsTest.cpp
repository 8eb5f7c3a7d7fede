// Writing the delay generator's command text into the caller's buffer, over the control object
// and command generator Initialize gives the USB intensified camera of usb-intensified.ini.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "api/CameraSystems.h"
#include "api/DDGCommandWriting.h"
#include "api/ProcessFrame.h"
#include "api/RecordingCommandGenerator.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"
#include "support/ScopedWorkingDirectory.h"

namespace {

using OrvelTest::ControlWith;
using OrvelTest::RecordingGenerator;

constexpr unsigned long kComments = 1;
constexpr unsigned long kAllSettings = 2;
constexpr unsigned long kTriggerOnEdge = 4;

// Camera 0 of usb-intensified.ini is the USB intensified camera with its delay generator's
// command text, camera 1 the intensified CCD head with the VEZ Arar board; the EMCCD camera of
// usb-emccd.ini has no delay generator.
class DDGCommandsTest : public OrvelTest::ApiChosenUsbCameraTest {
protected:
    void Open(const OrvelSim::CameraDescription& camera) { InitializeUsbCamera(camera); }
    void OpenIntensified() { Open(Intensified(0)); }
    static OrvelSim::CameraDescription Intensified(std::size_t index) {
        return OrvelTest::ShippedCamera("usb-intensified.ini", index);
    }
    // The whole text of one write in `mode`.
    static std::string Write(unsigned long mode) {
        std::vector<char> buffer(1 << 16, '#');
        EXPECT_EQ(ovsys_WriteDDGCommands(buffer.data(), buffer.size(), mode), kSuccess);
        return buffer.data();
    }
};

TEST_F(DDGCommandsTest, CameraWithoutADelayGeneratorIsNotSupported) {
    Open(OrvelTest::ShippedCamera("usb-emccd.ini"));
    ASSERT_EQ(gSlotDDGControl[0], nullptr);
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(ovsys_WriteDDGCommands(buffer, sizeof buffer, 0), 20991u);
    EXPECT_STREQ(buffer, "xxxxxxx");
    EXPECT_TRUE(Log().HasParamsAndResult("ovsys_WriteDDGCommands"));
}

// The VEZ Arar board is set through its registers: its control object has no command generator.
TEST_F(DDGCommandsTest, DelayGeneratorWithoutCommandTextIsNotSupported) {
    Open(Intensified(1));
    ASSERT_NE(gSlotDDGControl[0], nullptr);
    ASSERT_EQ(gSlotDDGControl[0]->GetCommandGenerator(), nullptr);
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(ovsys_WriteDDGCommands(buffer, sizeof buffer, 0), 20991u);
    EXPECT_STREQ(buffer, "xxxxxxx");
}

// A refused write sets no option: the next write is the one it would have been.
TEST_F(DDGCommandsTest, RefusalsInTheirOrderLeaveTheGeneratorAlone) {
    OpenIntensified();
    Write(0);  // the first write also carries the initialisation
    const std::string before = Write(0);
    EXPECT_EQ(ovsys_WriteDDGCommands(nullptr, 0, 7), 20066u);
    char buffer[4] = "abc";
    EXPECT_EQ(ovsys_WriteDDGCommands(buffer, 0, 7), 20067u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(Write(0), before);
    EXPECT_EQ(Write(0).find("CO"), std::string::npos);

    ShutDownShippedCamera();
    {
        WriteIni(DetectorIni());
        const OrvelTest::ScopedWorkingDirectory directory(Directory());
        ASSERT_EQ(InitializeDevice(Directory().string().c_str()), kSuccess);
    }
    EXPECT_EQ(ovsys_WriteDDGCommands(nullptr, 0, 0), 20013u);
    ASSERT_EQ(ShutDown(), kSuccess);
    EXPECT_EQ(ovsys_WriteDDGCommands(buffer, 4, 0), 20075u);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(DDGCommandsTest, TextIsCutToTheBufferAndTerminated) {
    OpenIntensified();
    // With all settings every write after the first gives the same text (the first also switches
    // the gate mode).
    Write(kAllSettings);
    const std::string text = Write(kAllSettings);
    ASSERT_GT(text.size(), 4u);
    ASSERT_EQ(Write(kAllSettings), text);
    std::vector<char> exact(text.size() + 2, '#');
    EXPECT_EQ(ovsys_WriteDDGCommands(exact.data(), text.size() + 1, kAllSettings), kSuccess);
    EXPECT_EQ(std::string(exact.data()), text);
    EXPECT_EQ(exact[text.size() + 1], '#') << "bytes after the zero stay";

    char one[2] = {'#', '#'};
    EXPECT_EQ(ovsys_WriteDDGCommands(one, 1, kAllSettings), kSuccess);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(one[1], '#');

    char cut[5] = {};
    EXPECT_EQ(ovsys_WriteDDGCommands(cut, sizeof cut, kAllSettings), kSuccess);
    EXPECT_STREQ(cut, text.substr(0, 4).c_str());
}

// Comments, all settings and the trigger on its edge hold for the write that asks for them; the
// next write is back at the generator's defaults.
TEST_F(DDGCommandsTest, ChosenOptionsAreSetForOneWriteAndEndAtTheirDefaults) {
    OpenIntensified();
    ASSERT_EQ(SetTriggerMode(1), kSuccess);
    Write(kAllSettings);
    const std::string all = Write(kAllSettings);
    ASSERT_EQ(all.find("CO"), std::string::npos);
    EXPECT_NE(all.find("TR SY;"), std::string::npos) << all;

    const std::string chosen = Write(kComments | kAllSettings | kTriggerOnEdge | 8);
    EXPECT_NE(chosen.find("CO\t"), std::string::npos) << chosen;
    EXPECT_NE(chosen.find("TR\tPO;"), std::string::npos) << chosen;
    EXPECT_EQ(chosen.find("TR\tSY;"), std::string::npos) << chosen;

    const std::string next = Write(0);
    EXPECT_EQ(next.find("CO"), std::string::npos) << "no comment lines after the write";
    EXPECT_NE(next.find("TR SY;"), std::string::npos) << next;
    EXPECT_LT(next.size(), all.size()) << "only the changes again";
    EXPECT_NE(Write(kComments | kAllSettings).find("CO\t"), std::string::npos);
    EXPECT_EQ(Write(kAllSettings), all) << "no comment lines after mode 1";
}

// The generator's write failing midway is no state a simulated camera can bring about (it writes
// into memory), so this test keeps a recording generator in the slot's control entry.
TEST_F(DDGCommandsTest, OptionsEndAtTheirDefaultsWhenTheWriteThrows) {
    OpenIntensified();
    RecordingGenerator generator;
    std::unique_ptr<IDDGControlInterface> real =
        std::exchange(gSlotDDGControl[0], std::make_unique<ControlWith>(&generator));
    generator.mThrowOnWrite = true;
    char buffer[16] = "untouched";
    EXPECT_NE(ovsys_WriteDDGCommands(buffer, sizeof buffer, 7), kSuccess);
    EXPECT_EQ(generator.mCalls,
              (std::vector<std::string>{"comments 1", "only 0", "edge 1", "write only=0",
                                        "comments 0", "only 1", "edge 0"}));
    EXPECT_FALSE(generator.mComments);
    EXPECT_TRUE(generator.mOnlyChanges);
    EXPECT_STREQ(buffer, "untouched");
    gSlotDDGControl[0] = std::move(real);
}

// Records, for each call the writer makes, whether the calling thread held the global SDK lock.
class LockWitnessGenerator final : public ICommandGenerator {
public:
    int32_t WriteSettingsCommands(std::ostream& stream) override {
        Note();
        stream << "TR OF;";
        return 0;
    }
    int32_t WriteInitialisationCommands(std::ostream&) override { return Note(), 0; }
    int32_t WriteDelayStepCommands(std::ostream&, uint32_t) override { return Note(), 0; }
    int32_t WriteWidthStepCommands(std::ostream&, uint32_t) override { return Note(), 0; }
    int32_t WriteGaterCommands(std::ostream&) override { return Note(), 0; }
    bool SetCommentsEnabled(bool enabled) override { return Note(), enabled; }
    bool SetOnlyChanges(bool onlyChanges) override { return Note(), onlyChanges; }
    bool SetTriggerOnEdge(bool onEdge) override { return Note(), onEdge; }

    std::vector<bool> mHeld;

private:
    void Note() { mHeld.push_back(GetGlobalSDKLock().IsOwnedByThisThread()); }
};

// The options a write sets and puts back are the generator's, which the slot's other calls use:
// a program's direct call, outside any other, holds the global SDK lock for them too.
TEST_F(DDGCommandsTest, OptionsAreSetAndPutBackUnderTheGlobalLock) {
    OpenIntensified();
    LockWitnessGenerator generator;
    std::unique_ptr<IDDGControlInterface> real =
        std::exchange(gSlotDDGControl[0], std::make_unique<ControlWith>(&generator));
    ASSERT_FALSE(GetGlobalSDKLock().IsOwnedByThisThread());
    char buffer[16] = "";
    EXPECT_EQ(ovsys_WriteDDGCommands(buffer, sizeof buffer, 7), kSuccess);
    EXPECT_EQ(generator.mHeld, std::vector<bool>(7, true))
        << "three options set, the write, three put back";
    EXPECT_FALSE(GetGlobalSDKLock().IsOwnedByThisThread());
    gSlotDDGControl[0] = std::move(real);
}

}  // namespace
