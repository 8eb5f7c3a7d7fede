// The delay-generator command link of the USB intensified camera over the simulated head's
// register window: transaction order, lengths, status bits, the busy time-out, replies, the failed
// command number, and the sender's chunks as the device receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ddg/DDGCommandSender.h"
#include "ddg/USBQuellDDGCommInterface.h"
#include "head/Micro.h"
#include "head/MicroSimulation.h"
#include "util/Clock.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Chunk = OrvelSim::T564DelayGenerator::Chunk;
constexpr uint8_t kDevice = 112;

class CommandLinkTest : public OrvelTest::MicroUsbTest {
protected:
    void SetUp() override {
        MicroUsbTest::SetUp();
        AttachProgrammedCamera(15);
        Micro& micro = MakeMicro();
        ASSERT_EQ(micro.OpenDevice(false), kSuccess);
        ASSERT_NE(Head().T564(), nullptr);
        Head().Bus().Log().Clear();
    }

    OrvelSim::T564DelayGenerator& T564() { return *Head().T564(); }
    // The transfers to device 112 since the last call, reads marked with a leading "R".
    std::vector<Bytes> Transfers() {
        std::vector<Bytes> transfers;
        for (const OrvelSim::I2CTransfer& transfer : Traffic()) {
            if (transfer.address != kDevice) {
                continue;
            }
            Bytes bytes = transfer.bytes;
            if (transfer.direction == OrvelSim::I2CTransfer::Direction::Read) {
                bytes.insert(bytes.begin(), 'R');
            }
            transfers.push_back(bytes);
        }
        Head().Bus().Log().Clear();
        return transfers;
    }
    int32_t Write(TUSBQuellDDGCommInterface& link, const std::string& text, int32_t count) {
        uint32_t length = static_cast<uint32_t>(text.size());
        const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(text.data()),
                                            text.size());
        const int32_t result = link.Write(data, length, count);
        EXPECT_EQ(length, text.size());
        return result;
    }
};

TEST_F(CommandLinkTest, ChunkGoesOutInOrderAndWaitsForDone) {
    TUSBQuellDDGCommInterface link(TheMicro(), true);
    EXPECT_EQ(Write(link, "A;B;C", 3), 0);
    const std::vector<Bytes> transfers = Transfers();
    ASSERT_GE(transfers.size(), 7u);
    const std::vector<Bytes> expected = {
        {224, 224}, {222, 4, 0}, {220, 'A', ';', 'B', ';', 'C'}, {225, 3, 0}, {224, 3}};
    EXPECT_EQ(std::vector<Bytes>(transfers.begin(), transfers.begin() + 5), expected);
    // Then the status: pointer 223 and a one-byte read showing done.
    EXPECT_EQ(transfers[5], (Bytes{223}));
    EXPECT_EQ(transfers[6], (Bytes{'R', 2}));
    EXPECT_EQ(T564().Chunks(), (std::vector<Chunk>{{"A;B;C", 3}}));
}

TEST_F(CommandLinkTest, LengthsOutsideOneTo256AreRefusedWithoutTraffic) {
    TUSBQuellDDGCommInterface link(TheMicro(), true);
    EXPECT_EQ(Write(link, "", 1), 1);
    EXPECT_EQ(Write(link, std::string(257, 'x'), 1), 1);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_EQ(Write(link, std::string(256, 'x'), 1), 0);
    const std::vector<Bytes> transfers = Transfers();
    EXPECT_EQ(transfers[1], (Bytes{222, 255, 0}));
    EXPECT_EQ(transfers[2].size(), 257u);
    EXPECT_EQ(T564().Chunks().back().text, std::string(256, 'x'));
}

TEST_F(CommandLinkTest, StatusBitsDecideTheOutcome) {
    struct Case {
        uint8_t status;
        int32_t result;
    };
    // Failed and done is a failure, done and busy is done, no bit at all is a failure.
    const Case cases[] = {{3, 1}, {6, 0}, {0, 1}, {1, 1}, {2, 0}};
    TUSBQuellDDGCommInterface link(TheMicro(), true);
    for (const Case& c : cases) {
        Head().Controller().SetReadHook(223, [&c](const OrvelSim::RegisterMapDevice::Bytes&) {
            return OrvelSim::RegisterMapDevice::Bytes{c.status};
        });
        EXPECT_EQ(Write(link, "AB", 1), c.result) << int{c.status};
    }
}

// A status read that answers "done" only after the ten seconds (a loaded host) is still done.
TEST_F(CommandLinkTest, DoneSeenAfterTheTimeOutIsDone) {
    TUSBQuellDDGCommInterface link(TheMicro(), true);
    Head().Controller().SetReadHook(223, [](const OrvelSim::RegisterMapDevice::Bytes&) {
        SleepMilliseconds(11000);
        return OrvelSim::RegisterMapDevice::Bytes{2};
    });
    EXPECT_EQ(Write(link, "AB", 1), 0);
}

TEST_F(CommandLinkTest, BusyDeviceTimesOutAfterTenSeconds) {
    T564().SetBusyForever(true);
    TUSBQuellDDGCommInterface link(TheMicro(), true);
    const uint64_t start = OrvelUtility::SdkClock::Microseconds();
    EXPECT_EQ(Write(link, "AB", 1), 1);
    EXPECT_GT(OrvelUtility::SdkClock::Microseconds() - start, 10'000'000u);
    // The link gives up on the device: a later chunk fails at once, and a new link tries again.
    T564().SetBusyForever(false);
    Transfers();
    EXPECT_EQ(Write(link, "CD", 1), 1);
    EXPECT_TRUE(Transfers().empty());
    TUSBQuellDDGCommInterface next(TheMicro(), true);
    EXPECT_EQ(Write(next, "CD", 1), 0);
}

TEST_F(CommandLinkTest, FailedI2CTransferFailsTheWrite) {
    TUSBQuellDDGCommInterface link(TheMicro(), false);
    Head().Faults().SetI2CNack(kDevice, true);
    EXPECT_EQ(Write(link, "AB", 1), 1);
    EXPECT_EQ(link.SendReset(), 1);
    uint32_t failed = 77;
    EXPECT_EQ(link.GetFailedCommandIndex(failed), 1);
    EXPECT_EQ(failed, 77u);
    Head().Faults().SetI2CNack(kDevice, false);
    EXPECT_EQ(link.SendReset(), 0);
    EXPECT_EQ(T564().EndsOfText(), 1u);
}

TEST_F(CommandLinkTest, RepliesAreReadWholeUnlessLongerThanTheBuffer) {
    TUSBQuellDDGCommInterface link(TheMicro(), false);
    std::array<uint8_t, 62> buffer{};
    uint32_t length = 62;
    T564().SetReply(std::string(63, 'r'));
    ASSERT_EQ(Write(link, "AB", 1), 0);
    Transfers();
    EXPECT_EQ(link.Read(buffer, length), 1);
    // Only the reply length was asked for.
    EXPECT_EQ(Transfers(), (std::vector<Bytes>{{227}, {'R', 63, 0}}));

    T564().SetReply("0123456789");
    ASSERT_EQ(Write(link, "AB", 1), 0);
    EXPECT_EQ(link.Read(buffer, length), 0);
    EXPECT_EQ(length, 62u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 11), std::string("0123456789\0", 11));
    length = 0;
    EXPECT_EQ(link.Read(buffer, length), 1);
}

TEST_F(CommandLinkTest, WriteOnlyLinkReadsNothing) {
    TUSBQuellDDGCommInterface link(TheMicro(), true);
    std::array<uint8_t, 62> buffer{};
    buffer[0] = 'x';
    uint32_t length = 62;
    EXPECT_EQ(link.Read(buffer, length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_EQ(link.Read(buffer, length), 1);
}

TEST_F(CommandLinkTest, FailedCommandNumberNamesTheCommand) {
    TUSBQuellDDGCommInterface link(TheMicro(), false);
    uint32_t failed = 9;
    ASSERT_EQ(Write(link, "AB;CD", 2), 0);
    EXPECT_EQ(link.GetFailedCommandIndex(failed), 0);
    EXPECT_EQ(failed, 0u);
    T564().SetFailingCommand(2);
    EXPECT_EQ(Write(link, "AB;CD", 2), 1);
    EXPECT_EQ(link.GetFailedCommandIndex(failed), 0);
    EXPECT_EQ(failed, 2u);
}

TEST_F(CommandLinkTest, SenderChunksReachTheDeviceAndDebugNamesTheFailedCommand) {
    TUSBQuellDDGCommInterface link(TheMicro(), false);
    TDDGCommandSender sender(&link);
    sender.SetReplyCallback(ReportDDGCommandError, &link);
    T564().SetFailingCommand(2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sender.SendCommandText("TR OF;FE\n", nullptr), 1);
    // The last field carries the chunk's carriage return.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DDG Communication Error: FE\r\n");
    EXPECT_EQ(link.SendReset(), 0);
    EXPECT_EQ(T564().Chunks(), (std::vector<Chunk>{{"TR OF;FE\r", 2}}));
    EXPECT_EQ(T564().EndsOfText(), 1u);

    // A number beyond the chunk's commands prints nothing.
    T564().SetFailingCommand(3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sender.SendCommandText("AB;CD\n", nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(CommandLinkTest, BusyDeviceFailsLaterChunksAtOnce) {
    T564().SetBusyForever(true);
    TUSBQuellDDGCommInterface link(TheMicro(), true);
    TDDGCommandSender sender(&link);
    const uint64_t start = OrvelUtility::SdkClock::Microseconds();
    EXPECT_EQ(sender.SendCommandText("AB\nCD\nEF\n", nullptr), 1);
    // The first chunk polls its ten seconds; the later ones fail before any transfer, so they
    // neither open the window nor wait (a wait polls the status), and the busy status the first
    // chunk gave up on ends the traffic.
    EXPECT_GT(OrvelUtility::SdkClock::Microseconds() - start, 10'000'000u);
    const std::vector<Bytes> transfers = Transfers();
    EXPECT_EQ(std::count(transfers.begin(), transfers.end(), Bytes{224, 224}), 1);
    ASSERT_FALSE(transfers.empty());
    EXPECT_EQ(transfers.back(), (Bytes{'R', 4}));
    EXPECT_EQ(T564().Chunks(), (std::vector<Chunk>{{"AB\r", 1}}));
}

}  // namespace
