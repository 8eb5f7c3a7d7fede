#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/ApiFixture.h"
#include "api/orvelsdk.h"
#include "util/ProductVersion.h"

namespace {

using OrvelTest::ApiPciTest;

}  // namespace

TEST_F(ApiPciTest, SerialNumberChecksThePointerBeforeTheSlot) {
    EXPECT_EQ(GetCameraSerialNumber(nullptr), 20066u);

    int number = -1;
    EXPECT_EQ(GetCameraSerialNumber(&number), 20075u);
    EXPECT_EQ(number, 0);

    Micro& micro = PutCameraInSlot(TSlotState::initialised);
    micro.SetCameraSerialNumber(4711);
    EXPECT_EQ(GetCameraSerialNumber(&number), 20002u);
    EXPECT_EQ(number, 4711);

    // A slot that is no longer initialised still hands over its head controller's number.
    gSlotState[0].store(TSlotState::none);
    number = -1;
    EXPECT_EQ(GetCameraSerialNumber(&number), 20075u);
    EXPECT_EQ(number, 4711);
    EXPECT_TRUE(Log().HasParamsAndResult("GetCameraSerialNumber"));
    EXPECT_EQ(Log().RecordsOf("GetCameraSerialNumber").back(),
              "Result: ui ret[ 20075 ]  number[ 4711 ]");
}

TEST_F(ApiPciTest, HeadModelIsCopiedWholeAndTerminated) {
    char name[260];
    EXPECT_EQ(GetHeadModel(nullptr), 20075u);
    PutCameraInSlot(TSlotState::initialised);
    EXPECT_EQ(GetHeadModel(nullptr), 20066u);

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

    // Without a settings record the buffer stays as it was.
    gSlotAcqData[0].reset();
    std::strcpy(name, "kept");
    EXPECT_EQ(GetHeadModel(name), 20002u);
    EXPECT_STREQ(name, "kept");
}

TEST_F(ApiPciTest, ControllerCardModelByTransport) {
    char model[16];
    EXPECT_EQ(GetControllerCardModel(nullptr), 20066u);
    EXPECT_EQ(Log().RecordsOf("GetControllerCardModel").back(),
              "Result: ui ret[ 20066 ]  model[  ]");
    EXPECT_EQ(GetControllerCardModel(model), 20075u);
    EXPECT_STREQ(model, "None Present");

    Micro& micro = PutCameraInSlot(TSlotState::deviceOnly);
    EXPECT_EQ(GetControllerCardModel(model), 20002u);
    EXPECT_STREQ(model, "") << "nothing stored yet";
    micro.SetControllerCardModel("KCB-019-123456");
    EXPECT_EQ(GetControllerCardModel(model), 20002u);
    EXPECT_STREQ(model, "KCB-019-12") << "at most 10 characters, terminated";

    micro.SetUSB(1);
    EXPECT_EQ(GetControllerCardModel(model), 20002u);
    EXPECT_STREQ(model, "USB");
}

TEST_F(ApiPciTest, HeadModelTextOfTheHeadController) {
    Micro& micro = PutCameraInSlot(TSlotState::initialised);
    EXPECT_STREQ(micro.GetHeadModel(), "");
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
