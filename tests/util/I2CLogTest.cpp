// Line formats and device filter of the I2C traffic log.
#include "util/I2CLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ScopedWorkingDirectory.h"
#include "util/TextLogTestSupport.h"

using OrvelTest::LoggedTexts;
using OrvelTest::WriteDetectorIni;

namespace {

// The digit is the index passed to the log's constructor; a log made with index 3 is read from
// I2CLog3.txt further down.
constexpr const char* kLogName = "I2CLog0.txt";

// The one line a log call writes, without its time stamp.
std::string OneLine(const std::string& keys, const std::function<void(TI2CLog&)>& call) {
    // A new directory for each call keeps the lines of one case from being counted in the next.
    OrvelTest::FreshWorkingDirectory directory;
    {
        // The inner scope ends the log's life before LoggedTexts reads its file.
        TI2CLog log(WriteDetectorIni(keys).c_str(), 0);
        call(log);
    }
    const std::vector<std::string> texts = LoggedTexts(kLogName);
    // A wrong count is only recorded, because ASSERT_EQ cannot be used in a function that returns
    // a value. The caller then compares the first line, or an empty text when there is none.
    EXPECT_EQ(texts.size(), 1u);
    return texts.empty() ? std::string() : texts.front();
}

}  // namespace

TEST(I2CLog, LinesInHexAndPlainForm) {
    // 0x3C is 60, the value of the write case, so reading and writing must print the same number.
    const uint8_t readByte = 0x3C;
    const uint8_t burst[] = {1, 2, 255};
    const struct {
        const char* what;
        std::function<void(TI2CLog&)> call;
        const char* hex;
        const char* plain;
    } cases[] = {
        {"write", [](TI2CLog& log) { log.LogWrite(72, 1, 60); }, ":  I2C_WR:0x48-0x01-0x3C",
         ":  I2C_WR:72-1-60"},
        {"read", [&](TI2CLog& log) { log.LogRead(72, 1, &readByte); }, ":  I2C_RD:0x48-0x01-0x3C",
         ":  I2C_RD:72-1-60"},
        {"burst write", [&](TI2CLog& log) { log.LogBurstWrite(72, 3, burst); },
         ": I2C_BWR:0x48-0003-[0x01, 0x02, 0xFF]", ": I2C_BWR:72-3-[1, 2, 255]"},
        {"burst read", [&](TI2CLog& log) { log.LogBurstRead(72, 3, burst); },
         ": I2C_BRD:0x48-0003-[0x01, 0x02, 0xFF]", ": I2C_BRD:72-3-[1, 2, 255]"},
        {"burst of 12 bytes",
         [&](TI2CLog& log) {
             // Twelve bytes tell a decimal length from a hexadecimal one: the hex form shows 0012
             // and not 000C, while the device and the bytes are in hex. The plain form writes the
             // length without padding, as 12.
             const uint8_t twelve[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
             log.LogBurstRead(5, 12, twelve);
         },
         ": I2C_BRD:0x05-0012-[0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, "
         "0x0B]",
         ": I2C_BRD:5-12-[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OneLine("LogI2C=1\nHexI2C=1\n", c.call), c.hex) << c.what;
        // HexI2C missing: plain decimal is the default of this log.
        EXPECT_EQ(OneLine("LogI2C=1\n", c.call), c.plain) << c.what;
    }
}

// A negative length or a null data pointer gives empty brackets, yet the length is still printed
// as passed. In "72--1-" the first dash is the separator and the second the minus sign.
TEST(I2CLog, BurstWithoutUsableBytesShowsAnEmptyList) {
    EXPECT_EQ(OneLine("LogI2C=1\n", [](TI2CLog& log) { log.LogBurstWrite(72, -1, nullptr); }),
              ": I2C_BWR:72--1-[]");
    EXPECT_EQ(OneLine("LogI2C=1\n", [](TI2CLog& log) { log.LogBurstRead(72, 4, nullptr); }),
              ": I2C_BRD:72-4-[]");
}

// The list is split at commas and an item counts as the number it starts with: blanks and a plus
// sign in front are skipped and the rest is ignored, so " +80x" selects 80. An item with no
// leading digits selects device 0, whereas an empty item between commas selects nothing. With an
// empty list no device is filtered out.
TEST(I2CLog, DeviceListSelectsTheLoggedDevices) {
    const struct {
        const char* list;
        std::vector<int> logged;
    } cases[] = {
        {"", {0, 72, 80, 255}},
        {"72", {72}},
        {"72,,80", {72, 80}},
        {",72,80,", {72, 80}},
        {" 72 , +80x", {72, 80}},
        {"0x48", {0}},  // decimal only: "0x48" reads as 0
        {"abc", {0}},
    };
    // Device 0 is among the probes because unreadable items select it; 255 is the largest address
    // a uint8_t holds.
    const std::vector<int> devices = {0, 72, 80, 255};
    for (const auto& c : cases) {
        OrvelTest::FreshWorkingDirectory directory;
        TI2CLog log(WriteDetectorIni(std::string("LogI2CDevices=") + c.list + "\n").c_str(), 0);
        std::vector<int> logged;
        for (const int device : devices) {
            if (log.IsDeviceLogged(static_cast<uint8_t>(device))) {
                logged.push_back(device);
            }
        }
        EXPECT_EQ(logged, c.logged) << c.list;
    }
}

TEST(I2CLog, FilteredDevicesWriteNoLine) {
    OrvelTest::FreshWorkingDirectory directory;
    {
        // Devices 73 and 81 are not in the list, so the four calls below leave two lines, in the
        // order of the calls.
        TI2CLog log(WriteDetectorIni("LogI2C=1\nLogI2CDevices=72,80\n").c_str(), 3);
        const uint8_t byte = 9;
        log.LogWrite(72, 1, 2);
        log.LogWrite(73, 1, 2);
        log.LogRead(80, 4, &byte);
        log.LogBurstRead(81, 1, &byte);
    }
    EXPECT_EQ(LoggedTexts("I2CLog3.txt"),
              (std::vector<std::string>{":  I2C_WR:72-1-2", ":  I2C_RD:80-4-9"}));
}
