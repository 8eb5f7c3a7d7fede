// The USB camera device's I2C buses over the simulated camera: acknowledgement through GET_REGS,
// the requests of each device address class, long blocks into the head's EEPROMs, the external
// bus, and the limits the operations refuse.
#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>
#include <vector>

#include "UsbCameraSimulation.h"
#include "device/DeviceUSBRequests.h"
#include "sim/i2c/RegisterMapDevice.h"

using OrvelTest::SeenRequest;

namespace {

// The tests attach nothing at this address, so a write to it goes unacknowledged on the head's bus
// and on the external bus alike.
constexpr uint8_t kAbsentDevice = 0x33;

// The values count up from `first` and wrap from 255 to 0, so a long block repeats itself every
// 256 bytes.
std::vector<uint8_t> Pattern(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The helpers attach a camera before they open the device. Tests that look at the recorded
// requests call ClearTraffic after this preparation, so that requests from opening or unlocking
// are not counted with those of the operation under test.
class UsbCameraI2C : public OrvelTest::UsbCameraTest {
protected:
    DeviceUSB& ProgrammedDevice(int32_t productId = 12) {
        AttachProgrammedCamera(productId);
        return OpenDevice();
    }

    // A programmed camera of `productId` whose 64 KiB EEPROMs sit at `eeproms`.
    DeviceUSB& ProgrammedDeviceWithEeproms(int32_t productId, std::vector<uint8_t> eeproms) {
        // The EEPROM addresses have to be in the description before AttachCamera, which is given
        // it to set up the simulated head.
        OrvelSim::CameraDescription description = OrvelTest::UsbEmccdCamera(productId);
        description.additionalDataEeproms = std::move(eeproms);
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(description, options);
        return OpenDevice();
    }

    // Sends the 16-byte unlock text, without which the EEPROM at 0x53 does not acknowledge a
    // block. A failed ASSERT leaves just this helper: the test runs on, and its later block writes
    // then fail as well.
    void OpenProtectedStorage(DeviceUSB& device) {
        // A copy, because the request takes a pointer to bytes it could modify.
        auto text = OrvelUsb::kProtectedAccessUnlockText;
        ASSERT_EQ(device.OrvelVendorRequest(OrvelUsb::Request::kEepWrOn, 0, 0, 16,
                                            OrvelUsb::kDirectionOut,
                                            reinterpret_cast<uint8_t*>(text.data())),
                  kSuccess);
    }

    size_t CountOf(uint8_t request) {
        const std::vector<SeenRequest> seen = VendorRequests();
        return static_cast<size_t>(std::ranges::count(seen, request, &SeenRequest::request));
    }

    // Leaves the data requests in the order they were sent, so that a chunked write can be
    // compared with a plain list of chunks.
    std::vector<SeenRequest> WithoutStatusReads() {
        std::vector<SeenRequest> seen = VendorRequests();
        std::erase_if(seen, [](const SeenRequest& r) { return r.request == 0xB8; });
        return seen;
    }
};

TEST_F(UsbCameraI2C, WriteIsAcknowledgedThroughOneOrTwoStatusReads) {
    DeviceUSB& device = ProgrammedDevice();
    ClearTraffic();
    EXPECT_EQ(device.I2CWrite(0x70, 59, 200), kSuccess);
    // An acknowledgement on the first status read ends the wait, so no second read is sent.
    EXPECT_EQ(CountOf(0xB8), 1u);
    EXPECT_EQ(Head().Controller().RegisterByte(59), 200);

    ClearTraffic();
    EXPECT_EQ(device.I2CWrite(kAbsentDevice, 1, 2), DeviceUSB::kI2CNotAcknowledged);
    EXPECT_EQ(CountOf(0xB8), 2u) << "the status is read a second time before giving up";
}

TEST_F(UsbCameraI2C, AcknowledgementOnTheSecondStatusReadCounts) {
    DeviceUSB& device = ProgrammedDevice();
    int statusReads = 0;
    // The handler answers in place of the simulated firmware. It reports full length for the write
    // itself, which leaves the status byte alone to decide the result.
    Camera().Device().SetControlHandler(
        [&statusReads](const OrvelSim::UsbControlSetup& setup, std::span<uint8_t> data) {
            if (setup.request == OrvelUsb::Request::kGetRegs) {
                std::fill(data.begin(), data.end(), 0);
                // The count is raised before the comparison: read 1 gives 0, read 2 gives the
                // acknowledgement, and a third read would give 0 again.
                data[0] = ++statusReads == 2 ? OrvelUsb::kGetRegsAcknowledged : 0;
            }
            return static_cast<int>(data.size());
        });
    EXPECT_EQ(device.I2CWrite(0x70, 1, 2), kSuccess);
    EXPECT_EQ(statusReads, 2);
}

// A status read that fails leaves nothing to take an acknowledgement from: an earlier write's
// acknowledgement must not stand in for it.
TEST_F(UsbCameraI2C, FailedStatusReadIsNoAcknowledgement) {
    DeviceUSB& device = ProgrammedDevice();
    ASSERT_EQ(device.I2CWrite(0x70, 1, 2), kSuccess);
    // Installed after the first write, which needs the normal firmware to be acknowledged. From
    // here status reads fail with -EPIPE while the write request still reports full length, so the
    // missing status is the sole reason for the refusal.
    Camera().Device().SetControlHandler(
        [](const OrvelSim::UsbControlSetup& setup, std::span<uint8_t> data) {
            return setup.request == OrvelUsb::Request::kGetRegs ? -EPIPE
                                                                : static_cast<int>(data.size());
        });
    EXPECT_EQ(device.I2CWrite(0x70, 1, 2), DeviceUSB::kI2CNotAcknowledged);
}

struct ReadCase {
    int32_t productId;
    uint8_t device;
    uint8_t request;
};

// The request code depends on address and head together: 0x52 is read with 0xB2 on product 7 but
// with 0xB0 on product 12, the code that plain device 0x70 gets there.
TEST_F(UsbCameraI2C, SingleReadRequestDependsOnDeviceAndHead) {
    const ReadCase cases[] = {
        {12, 0x51, 0xB2}, {7, 0x52, 0xB2}, {12, 0x52, 0xB0}, {12, 0x70, 0xB0}};
    for (const ReadCase& readCase : cases) {
        DeviceUSB& device = ProgrammedDevice(readCase.productId);
        ClearTraffic();
        uint8_t value = 0;
        device.I2CRead(readCase.device, 0x0A, value);
        const std::vector<SeenRequest> seen = VendorRequests();
        // A single read is one request without a status read after it. The ASSERT also keeps
        // seen[0] from being read out of an empty list.
        ASSERT_EQ(seen.size(), 1u);
        // The expected result is taken from the request itself, so the comparison covers the code,
        // register, device address, length and direction. Whether a device answers at that address
        // does not matter here.
        EXPECT_EQ(seen[0],
                  (SeenRequest{readCase.request, 0x0A, readCase.device, 1, true, seen[0].result}))
            << "product " << readCase.productId;
    }
}

TEST_F(UsbCameraI2C, ReadOfAnAbsentDeviceFails) {
    DeviceUSB& device = ProgrammedDevice();
    uint8_t value = 0;
    EXPECT_TRUE(device.I2CRead(0x70, 0, value));
    EXPECT_EQ(value, Head().Description().boardId);
    // A single read reports failure through its bool, where the writes return a result code.
    EXPECT_FALSE(device.I2CRead(kAbsentDevice, 0, value));
}

struct BlockWriteCase {
    const char* what;
    int32_t productId;
    uint8_t device;
    std::vector<uint8_t> bytes;
    SeenRequest request;  // the data request (the status read follows)
};

TEST_F(UsbCameraI2C, BlockWriteRequestFollowsTheAddressClass) {
    // The leading address bytes move into the request's value and are not counted in its length:
    // {0x10, 1, 2, 3, 4} goes out as value 0x10 with 4 bytes, and {0x01, 0x20, 9} as value 0x0120,
    // high byte first, with 1 byte. A plain device gets value 0 and the whole block, register
    // number 59 included. A lone address byte still sends a request of length 0.
    const std::vector<BlockWriteCase> cases{
        {"one-byte address", 12, 0x51, {0x10, 1, 2, 3, 4}, {0xB2, 0x10, 0x51, 4, false, 4}},
        {"address byte only", 12, 0x51, {0x33}, {0xB2, 0x33, 0x51, 0, false, 0}},
        {"two-byte address, Vexa Ultra",
         17,
         0x53,
         {0x01, 0x20, 9},
         {0xB3, 0x0120, 0x53, 1, false, 1}},
        {"two-byte address, other heads",
         12,
         0x53,
         {0x01, 0x20, 9},
         {0xB2, 0x0120, 0x53, 1, false, 1}},
        {"Kolm-XL", 22, 0x54, {0x00, 0x40, 9, 9}, {0xB3, 0x0040, 0x54, 2, false, 2}},
        {"plain device", 12, 0x70, {59, 77}, {0xB1, 0, 0x70, 2, false, 2}},
    };
    for (const BlockWriteCase& blockCase : cases) {
        DeviceUSB& device = ProgrammedDevice(blockCase.productId);
        ClearTraffic();
        device.I2CBlockWrite(blockCase.device, static_cast<uint32_t>(blockCase.bytes.size()),
                             blockCase.bytes.data());
        const std::vector<SeenRequest> seen = VendorRequests();
        // The data request and one status read. On product 12 the EEPROM at 0x53 is still
        // protected here, so its block is not acknowledged, and even then no second status read
        // follows as it does for a single write.
        ASSERT_EQ(seen.size(), 2u) << blockCase.what;
        EXPECT_EQ(seen[0], blockCase.request) << blockCase.what;
        EXPECT_EQ(seen[1].request, 0xB8) << blockCase.what;
    }
}

// `dataBytes` leaves out the two address bytes that precede the data in the block. `lengths` lists
// the expected chunks, which have to add up to it.
struct LongWriteCase {
    int32_t productId;
    uint8_t device;
    uint8_t request;
    uint32_t dataBytes;
    std::vector<uint16_t> lengths;
};

// Each chunk goes to the address after the previous one, so the block lands in one piece.
TEST_F(UsbCameraI2C, LongBlockLandsInOnePieceInATwoByteEeprom) {
    // 5000 bytes split into 4096 and 904. 8192 is an exact multiple of the chunk size and has to
    // end after two chunks, without an empty third one.
    const LongWriteCase cases[] = {{12, 0x53, 0xB2, 5000, {4096, 904}},
                                   {22, 0x54, 0xB3, 8192, {4096, 4096}}};
    for (const LongWriteCase& longCase : cases) {
        DeviceUSB& device = ProgrammedDeviceWithEeproms(longCase.productId, {longCase.device});
        OpenProtectedStorage(device);
        // The start address 0x0100, high byte first, as a device with two-byte addresses expects
        // it at the front of the block.
        std::vector<uint8_t> block{0x01, 0x00};
        const std::vector<uint8_t> data = Pattern(longCase.dataBytes, 1);
        block.insert(block.end(), data.begin(), data.end());
        // Has to follow the unlock, whose request would otherwise stand at the head of the
        // recorded list.
        ClearTraffic();
        EXPECT_EQ(device.I2CBlockWrite(longCase.device, static_cast<uint32_t>(block.size()),
                                       block.data()),
                  kSuccess);

        std::vector<SeenRequest> expected;
        uint16_t address = 0x0100;
        for (const uint16_t length : longCase.lengths) {
            expected.push_back({longCase.request, address, longCase.device, length, false, length});
            // 0x1000 is the full chunk of 4096 bytes, so the second chunk is expected at 0x1100.
            // The sum is computed as int, hence the cast back to 16 bits.
            address = static_cast<uint16_t>(address + 0x1000);
        }
        EXPECT_EQ(WithoutStatusReads(), expected);
        EXPECT_EQ(CountOf(0xB8), longCase.lengths.size()) << "a status read after each chunk";
        const std::vector<uint8_t> stored =
            Head().AdditionalDataEeprom(longCase.device)->Contents();
        // Reads the memory of the simulated EEPROM directly, so the check does not depend on the
        // device's own read operations.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), stored.begin() + 0x0100));
    }
}

TEST_F(UsbCameraI2C, ProtectedEepromRefusesTheBlock) {
    DeviceUSB& device = ProgrammedDevice();
    const std::vector<uint8_t> block{0x00, 0x10, 1, 2, 3};
    EXPECT_EQ(device.I2CBlockWrite(0x53, 5, block.data()), DeviceUSB::kI2CNotAcknowledged);
    std::array<uint8_t, 16> wrongText{};
    EXPECT_NE(device.OrvelVendorRequest(OrvelUsb::Request::kEepWrOn, 0, 0, 16,
                                        OrvelUsb::kDirectionOut, wrongText.data()),
              kSuccess);
    // A refused unlock leaves the protection in place. The same five bytes are sent three times,
    // so the accepted unlock before the third write is what changes the outcome.
    EXPECT_EQ(device.I2CBlockWrite(0x53, 5, block.data()), DeviceUSB::kI2CNotAcknowledged);
    OpenProtectedStorage(device);
    EXPECT_EQ(device.I2CBlockWrite(0x53, 5, block.data()), kSuccess);
}

// The last chunk's acknowledgement does not hide a chunk that never reached the camera.
TEST_F(UsbCameraI2C, ALostChunkFailsTheBlockWrite) {
    DeviceUSB& device = ProgrammedDevice();
    OpenProtectedStorage(device);
    std::vector<uint8_t> block{0x00, 0x00};
    const std::vector<uint8_t> data = Pattern(5000, 9);
    block.insert(block.end(), data.begin(), data.end());
    // Has to stand after the unlock and directly before the block write, so that the failure hits
    // the first chunk of 4096 bytes. The remaining 904 bytes go out in a later request that is
    // acknowledged.
    Camera().Device().FailNextControls(EIO);
    EXPECT_EQ(device.I2CBlockWrite(0x53, static_cast<uint32_t>(block.size()), block.data()),
              DeviceUSB::kI2CNotAcknowledged);
}

TEST_F(UsbCameraI2C, BlocksOutsideTheLimitsAreRefusedUnsent) {
    DeviceUSB& device = ProgrammedDevice();
    const std::vector<uint8_t> block(5000, 1);
    ClearTraffic();
    EXPECT_EQ(device.I2CBlockWrite(0x70, 0, block.data()), DeviceUSB::kI2CNotAcknowledged);
    EXPECT_EQ(device.I2CBlockWrite(0x53, 1, block.data()), DeviceUSB::kI2CNotAcknowledged)
        << "a two-byte-address device needs both address bytes";
    // The buffer holds 5000 bytes, so 4097 stays inside it and is refused for being one more than
    // a 4096-byte block. The 5002-byte block for 0x53 elsewhere is split instead.
    EXPECT_EQ(device.I2CBlockWrite(0x70, 4097, block.data()), DeviceUSB::kI2CNotAcknowledged)
        << "a plain device takes one block";
    EXPECT_EQ(device.I2CBlockWrite(0x70, 4, nullptr), DeviceUSB::kI2CNotAcknowledged);
    // A read from 0x53 takes its start address from the first two bytes of the buffer, which a
    // one-byte buffer cannot supply.
    std::vector<uint8_t> buffer(1, 0x53);
    device.I2CBlockRead(0x53, 1, buffer.data());
    // Covers the four writes and the read together, since the traffic is not cleared between them.
    EXPECT_TRUE(VendorRequests().empty());
}

// The head structure of device 81 (0x51) starts at EEPROM byte 8; a long read runs on from there.
TEST_F(UsbCameraI2C, StructureReadStartsAtByte8AndRunsOn) {
    DeviceUSB& device = ProgrammedDevice();
    // Longer than the 5000 bytes asked for, so the read ends inside the image.
    const std::vector<uint8_t> structure = Pattern(6000, 40);
    Head().LoadStructureImage(structure);
    std::vector<uint8_t> buffer(5000, 0);
    ClearTraffic();
    // For 0x51 the buffer supplies no address: the start is fixed at 8, and the second request
    // goes to 8 + 4096 = 4104 for the remaining 904 bytes.
    device.I2CBlockRead(0x51, 5000, buffer.data());
    EXPECT_EQ(buffer, std::vector<uint8_t>(structure.begin(), structure.begin() + 5000));
    EXPECT_EQ(VendorRequests(), (std::vector<SeenRequest>{{0xB2, 8, 0x51, 4096, true, 4096},
                                                          {0xB2, 8 + 4096, 0x51, 904, true, 904}}));
}

TEST_F(UsbCameraI2C, TwoByteClassReadTakesItsAddressFromTheBuffer) {
    DeviceUSB& device = ProgrammedDevice();
    const std::vector<uint8_t> data = Pattern(16, 0xA0);
    Head().AdditionalDataEeprom(0x53)->Load(data, 0x0120);
    std::vector<uint8_t> buffer(16, 0);
    // The address 0x0120, high byte first. The read then overwrites these two bytes with data: all
    // 16 bytes are filled, not the 14 after the address.
    buffer[0] = 0x01;
    buffer[1] = 0x20;
    ClearTraffic();
    device.I2CBlockRead(0x53, 16, buffer.data());
    EXPECT_EQ(buffer, data);
    EXPECT_EQ(VendorRequests(), (std::vector<SeenRequest>{{0xB2, 0x0120, 0x53, 16, true, 16}}));
}

class UsbCameraExternalBus : public UsbCameraI2C {
protected:
    DeviceUSB& DeviceWithExternalBus() {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        // This option decides the route: without it, external writes go over the head's own bus.
        options.firmware.externalI2CBus = true;
        AttachCamera(OrvelTest::UsbEmccdCamera(), options);
        mExternalDevice = std::make_shared<OrvelSim::RegisterMapDevice>();
        Camera().Firmware().ExternalBus().Attach(0x20, mExternalDevice);
        return OpenDevice();
    }

    // Shared with the simulated bus, so that a test can look at the registers directly. It stays
    // null in tests that do not call DeviceWithExternalBus.
    std::shared_ptr<OrvelSim::RegisterMapDevice> mExternalDevice;
};

TEST_F(UsbCameraExternalBus, WritesAndReadsGoOverTheExternalBus) {
    DeviceUSB& device = DeviceWithExternalBus();
    ClearTraffic();
    EXPECT_EQ(device.ExternalI2CWrite(0x20, 5, 0x66), kSuccess);
    EXPECT_EQ(CountOf(OrvelUsb::Request::kExtBrstI2C), 1u);
    EXPECT_EQ(CountOf(0xB8), 1u);
    EXPECT_EQ(mExternalDevice->RegisterByte(5), 0x66);
    uint8_t value = 0;
    device.ExternalI2CRead(0x20, 5, value);
    EXPECT_EQ(value, 0x66);

    const std::vector<uint8_t> burst{7, 1, 2, 3};
    EXPECT_EQ(device.ExternalI2CBurstWrite(0x20, 4, burst.data()), kSuccess);
    EXPECT_EQ(device.ExternalI2CWrite(kAbsentDevice, 1, 1), DeviceUSB::kI2CNotAcknowledged);
    ClearTraffic();
    // One byte more than the 16-bit length of a control request can express; cut to 16 bits it
    // would become 0. The burst is therefore refused before anything is sent.
    const std::vector<uint8_t> tooLong(0x10000, 0);
    EXPECT_EQ(device.ExternalI2CBurstWrite(0x20, 0x10000, tooLong.data()),
              DeviceUSB::kI2CNotAcknowledged);
    EXPECT_EQ(CountOf(OrvelUsb::Request::kExtBrstI2C), 0u);
}

TEST_F(UsbCameraExternalBus, WithoutTheBusTheHeadBusServes) {
    DeviceUSB& device = ProgrammedDevice();
    ClearTraffic();
    // Device 0x70 is the head's controller, so the value has to appear in its register 59 although
    // the external call was used.
    EXPECT_EQ(device.ExternalI2CWrite(0x70, 59, 9), kSuccess);
    EXPECT_EQ(CountOf(OrvelUsb::Request::kRwI2C), 1u);
    EXPECT_EQ(CountOf(OrvelUsb::Request::kExtBrstI2C), 0u);
    EXPECT_EQ(Head().Controller().RegisterByte(59), 9);
}

TEST_F(UsbCameraExternalBus, ControllerWithoutFirmwareIsNotAskedAboutIt) {
    // Attached without options, the controller has no firmware that could answer a revision
    // request. The feature query still succeeds and reports 0.
    AttachCamera();
    DeviceUSB& device = OpenDevice();
    ClearTraffic();
    // Starts at a value other than the expected 0, which shows that the call writes its output.
    uint32_t feature = 7;
    EXPECT_EQ(device.GetFeatureSupport(feature), kSuccess);
    EXPECT_EQ(feature, 0u);
    EXPECT_EQ(CountOf(OrvelUsb::Request::kGetRev), 0u);
}

}  // namespace
