// Line format, data lines, request names and request filter of the USB vendor-request log.
#include "util/VRLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "support/ScopedWorkingDirectory.h"
#include "util/TextLogTestSupport.h"

using OrvelTest::LoggedTexts;
using OrvelTest::WriteDetectorIni;

namespace {

// The direction argument of LogVendorRequest. The plain OUT case below passes 2 instead and still
// expects OUT, so the tests hold the log to reading 1 as IN, not every nonzero value.
constexpr int kIn = 1;
constexpr int kOut = 0;

// The lines a log call writes, without the time stamp of the request line.
std::vector<std::string> Lines(const std::string& keys, int cameraIndex,
                               const std::function<void(TVRLog&)>& call) {
    // Declared outside the inner block, so the directory is still there when the log's file is
    // read back.
    OrvelTest::FreshWorkingDirectory directory;
    {
        // The inner block destroys the log before its file is read, so the result does not depend
        // on when the log flushes.
        TVRLog log(WriteDetectorIni("LogVR=1\n" + keys).c_str(), cameraIndex);
        call(log);
    }
    // The file name carries the constructor's camera index, not the one in the request: the last
    // case of the first test logs index 12 and is read from VRLog7.txt.
    return LoggedTexts("VRLog" + std::to_string(cameraIndex) + ".txt");
}

}  // namespace

// The name goes straight before the code and brings its own colon, so a name without one runs into
// it: USB_OR_PCI0xC5. Hex form pads the length as four decimal digits, 16 becoming 0016. With null
// data a length of 16 still gives a data line, "[]", while a length of 0 gives none.
TEST(VRLog, RequestLinesInHexAndPlainForm) {
    const uint8_t four[] = {1, 2, 3, 4};
    const struct {
        const char* what;
        std::string keys;
        int cameraIndex;
        std::function<void(TVRLog&)> call;
        std::vector<std::string> lines;
    } cases[] = {
        {"IN with data, hex by default",
         "",
         0,
         [&](TVRLog& log) { log.LogVendorRequest(0, 0xB7, 0, 0, 4, kIn, four, 20002); },
         {": VR(0): IN: {GET_REV:0xB7, 0x0000, 0x0000, 0004}: Ret=20002",
          "\t[0x01, 0x02, 0x03, 0x04]"}},
        {"OUT plain without data",
         "HexVR=0\nVRLogIncludeData=0\n",
         1,
         [&](TVRLog& log) { log.LogVendorRequest(1, 0xB1, 72, 0, 2, 2, four, 20002); },
         {": VR(1):OUT: {RW_I2C:177, 72, 0, 2}: Ret=20002"}},
        {"code without a name",
         "",
         0,
         [&](TVRLog& log) { log.LogVendorRequest(0, 0x99, 0, 0, 0, kOut, nullptr, 20002); },
         {": VR(0):OUT: {0x99, 0x0000, 0x0000, 0000}: Ret=20002"}},
        {"name without colon, hex",
         "",
         0,
         [&](TVRLog& log) { log.LogVendorRequest(0, 0xC5, 0x1234, 0xABCD, 0, kOut, nullptr, 1); },
         {": VR(0):OUT: {USB_OR_PCI0xC5, 0x1234, 0xABCD, 0000}: Ret=1"}},
        {"name without colon, plain",
         "HexVR=0\n",
         0,
         [&](TVRLog& log) { log.LogVendorRequest(0, 0xC5, 16, 3, 0, kIn, nullptr, 20002); },
         {": VR(0): IN: {USB_OR_PCI197, 16, 3, 0}: Ret=20002"}},
        {"camera index and length decimal in hex form, failure code unsigned",
         "",
         7,
         [&](TVRLog& log) { log.LogVendorRequest(12, 0xEE, 0, 0, 16, kOut, nullptr, -1); },
         {": VR(12):OUT: {RENUM:0xEE, 0x0000, 0x0000, 0016}: Ret=4294967295", "\t[]"}},
    };
    // Lines gives each case a directory and log of its own, so the cases that share camera 0 do
    // not read each other's lines.
    for (const auto& c : cases) {
        EXPECT_EQ(Lines(c.keys, c.cameraIndex, c.call), c.lines) << c.what;
    }
}

// A break comes after the comma, and the next row starts with a tab and a space to line up behind
// the bracket. The 25 bytes make rows of 10, 10 and 5, with one closing bracket at the end.
TEST(VRLog, DataOfTwentyFiveBytesBreaksAfterTheTenthAndTwentieth) {
    std::vector<uint8_t> data(25);
    // Each byte's value is its position, 1 to 25, so the expected text shows where the rows end.
    std::iota(data.begin(), data.end(), uint8_t{1});
    const auto call = [&](TVRLog& log) {
        log.LogVendorRequest(0, 0xB2, 0, 0, 25, kIn, data.data(), 20002);
    };
    EXPECT_EQ(Lines("HexVR=0\n", 0, call),
              (std::vector<std::string>{": VR(0): IN: {RW_EEPROM:178, 0, 0, 25}: Ret=20002",
                                        "\t[1, 2, 3, 4, 5, 6, 7, 8, 9, 10,",
                                        "\t 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,",
                                        "\t 21, 22, 23, 24, 25]"}));
}

// Both calls pass the same buffer and differ only in length, so it is the length and not the
// pointer that leaves out the data line of the first.
TEST(VRLog, DataLinesOnlyForRequestsWithDataWhenIncluded) {
    const uint8_t two[] = {5, 6};
    const auto call = [&](TVRLog& log) {
        log.LogVendorRequest(0, 0xB0, 0, 0, 0, kOut, two, 20002);
        log.LogVendorRequest(0, 0xB0, 0, 0, 2, kOut, two, 20002);
    };
    EXPECT_EQ(
        Lines("HexVR=0\n", 0, call),
        (std::vector<std::string>{": VR(0):OUT: {RW_FPGA:176, 0, 0, 0}: Ret=20002",
                                  ": VR(0):OUT: {RW_FPGA:176, 0, 0, 2}: Ret=20002", "\t[5, 6]"}));
    EXPECT_EQ(Lines("HexVR=0\nVRLogIncludeData=0\n", 0, call),
              (std::vector<std::string>{": VR(0):OUT: {RW_FPGA:176, 0, 0, 0}: Ret=20002",
                                        ": VR(0):OUT: {RW_FPGA:176, 0, 0, 2}: Ret=20002"}));
}

// An empty list logs every probed code in either mode. With a list, mode 0 keeps the listed codes
// and any nonzero mode, -3 included, drops them. Entries are hex with or without a prefix. Empty
// entries are skipped, or 0x00 would show up for ",0XB1,,B1,", but the unreadable "zz" counts as
// code 0.
TEST(VRLog, RequestListAndFilterModeSelectTheLoggedRequests) {
    const struct {
        const char* keys;
        std::vector<int> logged;
    } cases[] = {
        {"", {0x00, 0xB1, 0xB8, 0xFF}},
        {"VRLogFilterMode=1\n", {0x00, 0xB1, 0xB8, 0xFF}},
        {"VRLogRequests=B1\n", {0xB1}},
        {"VRLogRequests=B1\nVRLogFilterMode=1\n", {0x00, 0xB8, 0xFF}},
        {"VRLogRequests=B1\nVRLogFilterMode=-3\n", {0x00, 0xB8, 0xFF}},
        {"VRLogRequests=0xB1,b8\n", {0xB1, 0xB8}},
        {"VRLogRequests=,0XB1,,B1,\n", {0xB1}},
        {"VRLogRequests=177\n", {}},  // read as 0x177: above any request code
        {"VRLogRequests=zz\n", {0x00}},
    };
    // Kept in ascending order, as the vectors are compared element by element. 0x00 is among them
    // to show entries that are read as 0.
    const std::vector<int> codes = {0x00, 0xB1, 0xB8, 0xFF};
    for (const auto& c : cases) {
        OrvelTest::FreshWorkingDirectory directory;
        // These settings have no LogVR=1: IsRequestLogged answers from the list and the mode even
        // so.
        TVRLog log(WriteDetectorIni(c.keys).c_str(), 0);
        std::vector<int> logged;
        for (const int code : codes) {
            if (log.IsRequestLogged(static_cast<uint8_t>(code))) {
                logged.push_back(code);
            }
        }
        EXPECT_EQ(logged, c.logged) << c.keys;
    }
}

TEST(VRLog, FilterLooksAtTheLowEightBitsOfTheCode) {
    const auto call = [](TVRLog& log) {
        // 0x1B1 is 433; its low eight bits are 0xB1, which both pass the filter and pick the name
        // RW_I2C, while the line prints the full 433. The 0xB8 call shows that the filter is in
        // force.
        log.LogVendorRequest(0, 0x1B1, 0, 0, 0, kOut, nullptr, 20002);
        log.LogVendorRequest(0, 0xB8, 0, 0, 0, kOut, nullptr, 20002);
    };
    EXPECT_EQ(Lines("HexVR=0\nVRLogRequests=B1\n", 0, call),
              std::vector<std::string>{": VR(0):OUT: {RW_I2C:433, 0, 0, 0}: Ret=20002"});
}

// A code without a name gives an empty string, so the log can put the result before any code as it
// is: 0x99 above prints as {0x99, ...}.
TEST(VRLog, NamesComeFromTheRequestTableOthersHaveNone) {
    EXPECT_EQ(VendorRequestName(0x40), "VR_DOWNLD:");
    EXPECT_EQ(VendorRequestName(0xA0), "FW_UP/DNLD:");
    EXPECT_EQ(VendorRequestName(0xD1), "EXT_BRSTI2C:");
    EXPECT_EQ(VendorRequestName(0xB5), "");
    EXPECT_EQ(VendorRequestName(0x00), "");
}
