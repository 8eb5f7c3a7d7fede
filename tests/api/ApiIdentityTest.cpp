#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/ProcessFrame.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ScopedWorkingDirectory.h"
#include "util/CriticalSection.h"
#include "util/ProductVersion.h"

namespace {

// default.ini's camera brought up by Initialize.
class ApiIdentityTest : public OrvelTest::ApiShippedPciTest {};

// default.ini's camera opened by InitializeDevice only: a slot in state 2.
class ApiIdentityDeviceOnlyTest : public ApiIdentityTest {
protected:
    void InitializeDeviceOnly() {
        WriteIni(DetectorIni());
        const OrvelTest::ScopedWorkingDirectory directory(Directory());
        ASSERT_EQ(InitializeDevice(Directory().string().c_str()), 20002u);
    }
};

}  // namespace

TEST_F(ApiIdentityTest, SerialNumberChecksThePointerBeforeTheSlot) {
    EXPECT_EQ(GetCameraSerialNumber(nullptr), 20066u);

    int number = -1;
    EXPECT_EQ(GetCameraSerialNumber(&number), 20075u);
    EXPECT_EQ(number, 0);

    InitializeShippedCamera();
    EXPECT_EQ(GetCameraSerialNumber(&number), 20002u);
    EXPECT_EQ(number, 9701) << "default.ini's SerialNumber";

    // Kept by hand: a slot no longer initialised whose head controller is still there (ShutDown
    // removes both) still hands over the head controller's number.
    gSlotState[0].store(TSlotState::none);
    number = -1;
    EXPECT_EQ(GetCameraSerialNumber(&number), 20075u);
    EXPECT_EQ(number, 9701);
    EXPECT_TRUE(Log().HasParamsAndResult("GetCameraSerialNumber"));
    EXPECT_EQ(Log().RecordsOf("GetCameraSerialNumber").back(),
              "Result: ui ret[ 20075 ]  number[ 9701 ]");
    gSlotState[0].store(TSlotState::initialised);
}

// The head model is detector.ini's head name.
TEST_F(ApiIdentityTest, HeadModelIsCopiedWholeAndTerminated) {
    char name[260];
    EXPECT_EQ(GetHeadModel(nullptr), 20075u);
    InitializeShippedCamera();
    EXPECT_EQ(GetHeadModel(nullptr), 20066u);
    std::memset(name, 'x', sizeof(name));
    EXPECT_EQ(GetHeadModel(name), 20002u);
    EXPECT_STREQ(name, "EMCCD");

    // Kept by hand: texts longer than a detector.ini head name gives (Initialize keeps at most
    // 48 characters of it), and an empty one.
    const std::string longest(259, 'H');
    gSlotAcqData[0]->mHeadModel = longest;
    std::memset(name, 'x', sizeof(name));
    EXPECT_EQ(GetHeadModel(name), 20002u);
    EXPECT_EQ(std::string(name), longest);

    // A longer text in the record is cut to what a 260-byte buffer holds.
    gSlotAcqData[0]->mHeadModel.assign(400, 'L');
    EXPECT_EQ(GetHeadModel(name), 20002u);
    EXPECT_EQ(std::strlen(name), 259u);

    gSlotAcqData[0]->mHeadModel.clear();
    EXPECT_EQ(GetHeadModel(name), 20002u);
    EXPECT_EQ(Log().RecordsOf("GetHeadModel").back(), "Result: ui ret[ 20002 ]  name[  ]");
}

TEST_F(ApiIdentityTest, HeadModelLeavesTheBufferWithoutASettingsRecord) {
    InitializeShippedCamera();
    // Kept by hand: a slot without a settings record, which Initialize never leaves. Taken away
    // under the global lock, as the temperature monitor reads the record under it.
    {
        const OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
        gSlotAcqData[0].reset();
    }
    char name[260];
    std::strcpy(name, "kept");
    EXPECT_EQ(GetHeadModel(name), 20002u);
    EXPECT_STREQ(name, "kept");
}

TEST_F(ApiIdentityDeviceOnlyTest, ControllerCardModelByTransport) {
    char model[16];
    EXPECT_EQ(GetControllerCardModel(nullptr), 20066u);
    EXPECT_EQ(Log().RecordsOf("GetControllerCardModel").back(),
              "Result: ui ret[ 20066 ]  model[  ]");
    EXPECT_EQ(GetControllerCardModel(model), 20075u);
    EXPECT_STREQ(model, "None Present");

    InitializeDeviceOnly();
    EXPECT_EQ(GetControllerCardModel(model), 20002u);
    EXPECT_STREQ(model, "") << "nothing stored yet";
    // Kept by hand: a model longer than any the set-up stores (at most nine characters).
    gSlotMicro[0]->SetControllerCardModel("KCB-019-123456");
    EXPECT_EQ(GetControllerCardModel(model), 20002u);
    EXPECT_STREQ(model, "KCB-019-12") << "at most 10 characters, terminated";
    ASSERT_EQ(ShutDown(), 20002u);

    InitializeShippedCamera();
    EXPECT_EQ(GetControllerCardModel(model), 20002u);
    EXPECT_STREQ(model, "KCB-31") << "the set-up's model of default.ini's card";
}

// usb-emccd.ini's camera opened by InitializeDevice: a USB camera has no controller card.
class ApiIdentityUsbTest : public OrvelTest::ApiShippedUsbTest {};

TEST_F(ApiIdentityUsbTest, ControllerCardModelOfAUsbCameraIsUsb) {
    AttachShippedCamera();
    WriteIni(DetectorIni());
    {
        const OrvelTest::ScopedWorkingDirectory directory(Directory());
        ASSERT_EQ(InitializeDevice(Directory().string().c_str()), 20002u);
    }
    char model[16];
    EXPECT_EQ(GetControllerCardModel(model), 20002u);
    EXPECT_STREQ(model, "USB");
    ASSERT_EQ(ShutDown(), 20002u);
}

TEST_F(ApiIdentityTest, HeadModelTextOfTheHeadController) {
    Micro& micro = InitializeShippedCamera();
    EXPECT_STREQ(micro.GetHeadModel(), "EMCCD") << "detector.ini's head name";
    const std::string name(259, 'n');
    micro.SetHeadModel(name.c_str());
    EXPECT_EQ(std::string(micro.GetHeadModel()), name);
    micro.SetHeadModel(std::string(400, 'z').c_str());
    EXPECT_EQ(std::strlen(micro.GetHeadModel()), Micro::kHeadModelSize - 1);
}

TEST(ProductVersion, SplitsDotSeparatedNumbers) {
    struct Case {
        const char* text;
        int32_t expected[4];
    };
    const Case cases[] = {
        {"2.10.300.4", {2, 10, 300, 4}},   {"2..10.300.4", {2, 10, 300, 4}},
        {".2.10.300.4.", {2, 10, 300, 4}}, {"A2.10.300.4", {0, 10, 300, 4}},
        {" 7x.-3.1.1", {7, -3, 1, 1}},     {"5.6", {5, 6, -1, -1}},
        {"7", {-1, -1, -1, -1}},           {"...", {-1, -1, -1, -1}},
    };
    for (const Case& test : cases) {
        int32_t numbers[4] = {-1, -1, -1, -1};
        SplitProductVersion(test.text, &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
        for (int index = 0; index < 4; ++index) {
            EXPECT_EQ(numbers[index], test.expected[index]) << test.text << " #" << index;
        }
    }
}

TEST(ProductVersion, ReadsTheGeneratedVersionBoundedAndTerminated) {
    char text[260];
    ASSERT_EQ(ReadVersionString("ProductVersion", text, sizeof(text)), 0);
    int dots = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        dots += *c == '.' ? 1 : 0;
    }
    EXPECT_EQ(dots, 3) << text;

    char small[4];
    std::memset(small, 'x', sizeof(small));
    ASSERT_EQ(ReadVersionString("ProductVersion", small, sizeof(small)), 0);
    EXPECT_EQ(small[3], '\0');
    EXPECT_EQ(std::string(small), std::string(text).substr(0, 3));

    EXPECT_EQ(ReadVersionString("Nothing", text, sizeof(text)), -1);
    EXPECT_EQ(ReadVersionString(nullptr, text, sizeof(text)), -1);
    EXPECT_EQ(ReadVersionString("ProductVersion", nullptr, 4), -1);
    EXPECT_EQ(ReadVersionString("ProductVersion", text, 0), -1);

    int32_t numbers[4] = {-1, -1, -1, -1};
    GetProductVersionNumbers(&numbers[0], &numbers[1], &numbers[2], &numbers[3]);
    for (const int32_t number : numbers) {
        EXPECT_GE(number, 0);
    }
}
