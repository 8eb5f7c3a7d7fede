// Firmware and FPGA loading of the USB camera device against the simulated controller: the
// shipped firmware from the archive, HEX downloads with and without the loader, FX3 boot images,
// where the file comes from, and FPGA programming with its progress reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "UsbCameraSimulation.h"
#include "device/DeviceUSBLoaderImage.h"
#include "device/DeviceUSBRequests.h"
#include "device/USBCameraEnumerator.h"
#include "device/UsbIds.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/system/SimulatedSystem.h"
#include "sim/usb/UsbFirmwareIdentity.h"
#include "support/ScopedTimeScale.h"
#include "support/ScopedWorkingDirectory.h"
#include "util/ByteOrder.h"
#include "util/Clock.h"
#include "util/Progress.h"

using OrvelSim::UsbControllerProgram;
using OrvelSim::UsbFirmwareIdentity;
using OrvelTest::SeenRequest;

namespace {

using Bytes = std::vector<uint8_t>;
using Record = std::pair<uint16_t, Bytes>;  // load address, data

// Load address of the identity block in every FX3 image built here. Split into halves it gives the
// value 0xF000 and the index 0x4000 that the expected download requests carry.
constexpr uint32_t kFx3Base = 0x4000F000;

// Counts up from `first` and wraps from 255 to 0, because the counter is a byte: Pattern(10000, 3)
// starts 3, 4, 5 and reaches 0 again at offset 253.
Bytes Pattern(size_t count, uint8_t first) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The identity block the simulated controller looks for (sim/usb/UsbFirmwareIdentity.h).
Bytes IdentityBlock(uint16_t release, uint16_t bcdUsb, uint32_t externalStart = 0,
                    const Bytes& external = {}) {
    // The tag comes first and the resize fills up to the fixed size with zeros. The fixed offsets
    // below then hold vendor id, release, USB version, and the start, size and byte sum of the
    // external part; bytes 22 and 23 are not written by any of these stores. Without an external
    // part the last three fields are 0.
    Bytes block(UsbFirmwareIdentity::kTag.begin(), UsbFirmwareIdentity::kTag.end());
    block.resize(UsbFirmwareIdentity::kSize);
    OrvelUtility::StoreLittleEndian16(&block[16], OrvelUsb::kCameraVendorId);
    OrvelUtility::StoreLittleEndian16(&block[18], release);
    OrvelUtility::StoreLittleEndian16(&block[20], bcdUsb);
    OrvelUtility::StoreLittleEndian32(&block[24], externalStart);
    OrvelUtility::StoreLittleEndian32(&block[28], static_cast<uint32_t>(external.size()));
    // The start value 0u makes this an unsigned 32-bit sum of the single bytes: {1, 2} gives 3.
    OrvelUtility::StoreLittleEndian32(&block[32],
                                      std::accumulate(external.begin(), external.end(), 0u));
    return block;
}

// One HEX record: byte count, address, type, data, then a fixed 00 where the checksum belongs.
// HexLine(0x2001, 0, {1, 2}) gives ":02200100010200". The count has two digits, so `data` may hold
// at most 255 bytes; a larger count would print a third digit and shift every field after it.
std::string HexLine(uint16_t address, uint8_t type, const Bytes& data) {
    // The longest text formatted here is the eight-digit header plus its terminator, nine
    // characters for data of up to 255 bytes.
    char text[16];
    std::string line = ":";
    std::snprintf(text, sizeof text, "%02X%04X%02X", static_cast<unsigned>(data.size()),
                  unsigned{address}, unsigned{type});
    line += text;
    for (const uint8_t byte : data) {
        std::snprintf(text, sizeof text, "%02X", unsigned{byte});
        line += text;
    }
    return line + "00\r\n";  // checksums are not checked
}

// Each record as one HEX record, then the end-of-file record.
std::string HexText(const std::vector<Record>& records) {
    std::string text;
    for (const auto& [address, data] : records) {
        text += HexLine(address, 0, data);
    }
    // A type 1 record without data becomes ":0000000100". A file without this record is refused as
    // malformed, as noend.hex shows further down.
    return text + HexLine(0, 1, {});
}

// A small FX2 firmware: its identity at 0x1000 and `extra` records.
std::string Fx2Firmware(std::vector<Record> extra = {}) {
    // Both base records start below 0x2000, so this firmware by itself never needs the loader. The
    // request counts in the loader tests rest on that: whatever goes to external memory comes from
    // `extra`.
    std::vector<Record> records{{0x0000, {0x02, 0x01, 0x00}},
                                {0x1000, IdentityBlock(0x0050, UsbFirmwareIdentity::kUsb2)}};
    records.insert(records.end(), extra.begin(), extra.end());
    return HexText(records);
}

// One block of a boot image with the address it is loaded to. The length goes into the image as a
// count of 32-bit words, so a remainder of 1 to 3 bytes would be missing from the count and the
// reader would take them for the next section's header.
struct ImageSection {
    uint32_t address;
    Bytes data;  // a multiple of 4 bytes
};

// Lays out a boot image: four header bytes, then word count, address and data for each section,
// then a zero count, the entry address and a checksum word. One 36-byte section gives 4 + 8 + 36 +
// 12 = 60 bytes. `signature` must have at least two characters; a test passes another one to get
// an image that is refused.
Bytes BootImage(const std::vector<ImageSection>& sections, uint32_t entry,
                const char* signature = "CY") {
    Bytes image{static_cast<uint8_t>(signature[0]), static_cast<uint8_t>(signature[1]), 0x1C, 0xB0};
    // Appends one little-endian word. The position is kept as an index because the resize may move
    // the bytes, which would leave an earlier pointer dangling.
    const auto word = [&image](uint32_t value) {
        const size_t at = image.size();
        image.resize(at + 4);
        OrvelUtility::StoreLittleEndian32(&image[at], value);
    };
    for (const ImageSection& section : sections) {
        // Words, not bytes: a section of 10000 bytes is written as 2500.
        word(static_cast<uint32_t>(section.data.size() / 4));
        word(section.address);
        image.insert(image.end(), section.data.begin(), section.data.end());
    }
    // A count of zero ends the list of sections, and the address after it is where execution
    // starts, not where data is loaded.
    word(0);
    word(entry);
    word(0);  // checksum: not read
    return image;
}

// Keeps every progress report in the order it arrives. The text is copied into a string, so it can
// still be compared after the caller has reused its buffer.
class RecordingProgress final : public TOrvelProgress {
public:
    int32_t Report(int32_t percentage, const char* text) override {
        reports.emplace_back(percentage, text);
        return 0;
    }
    // Picks the reports whose whole text matches and keeps their order. A text that was never
    // reported gives an empty vector.
    std::vector<int32_t> PercentagesOf(const std::string& text) const {
        std::vector<int32_t> percentages;
        for (const auto& [percentage, reported] : reports) {
            if (reported == text) {
                percentages.push_back(percentage);
            }
        }
        return percentages;
    }
    std::vector<std::pair<int32_t, std::string>> reports;
};

// Fixture for the download tests. It turns "TryDir" on so that files on disk count; tests that
// want the archive's copy write the ini again.
class UsbCameraFirmware : public OrvelTest::UsbCameraTest {
protected:
    void SetUp() override {
        OrvelTest::UsbCameraTest::SetUp();
        WriteIni("[System]\nTryDir=1\n");
    }

    // Binary mode keeps the "\r\n" of HEX text and any byte of an image unchanged. The stream is a
    // temporary that closes at the end of its statement, so the file is complete on disk before
    // the path is handed to the device.
    std::string WriteFile(const std::string& name, const std::string& text) {
        const std::string path = (Directory() / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Built from the range and not from a C string, so zero bytes inside an image do not cut it
    // short.
    std::string WriteFile(const std::string& name, const Bytes& bytes) {
        return WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }

    // Filters a copy of the recorded requests by request code and keeps the order they were sent
    // in, so tests may look at first and last entries.
    std::vector<SeenRequest> RequestsOf(uint8_t request) {
        std::vector<SeenRequest> seen = VendorRequests();
        std::erase_if(seen, [request](const SeenRequest& r) { return r.request != request; });
        return seen;
    }

    // Speeds up the SDK clock for the life of the fixture, so the device's waits take little real
    // time. Times measured on that clock keep their full length, which BadBootImagesAreRefused
    // relies on.
    OrvelTest::ScopedTimeScale mFast{1000};
};

// The whole path of a camera that powers up without firmware.
TEST_F(UsbCameraFirmware, UnprogrammedFx2IsFoundLoadedReenumeratedAndOpened) {
    WriteIni("[System]\n");  // the firmware comes from the archive
    OrvelSim::SimulationDescription description =
        OrvelSim::SimulationDescriptionReader::ReadFile(OrvelTest::ShippedSystem("usb-emccd.ini"));
    description.cameras.at(0).usbIdsBeforeFirmware = false;  // the controller's own ids
    // Owns the simulated camera, so the `camera` reference below is valid only as long as this
    // object lives.
    auto system = std::make_unique<OrvelSim::SimulatedSystem>(description);
    system->AttachUsbCameras(SharedBus());
    ASSERT_EQ(system->UsbCameras().size(), 1u);
    OrvelSim::SimulatedUsbCamera& camera = *system->UsbCameras()[0];
    EXPECT_EQ(TUSBCameraEnumerator::GetInstance().GetNumberOfCameras(), 1u);

    DeviceUSB& device = OpenDevice();
    int32_t productId = 0;
    device.GetProductID(productId);
    EXPECT_EQ(productId, OrvelUsb::kUnprogrammedFx2ProductId);
    EXPECT_FALSE(device.IsFX3Product(static_cast<uint16_t>(productId)));
    // Drops the traffic of opening the device, so the counts below belong to the download alone.
    ClearTraffic();
    EXPECT_EQ(device.LoadFile("OrvelCam.hex", nullptr), DeviceUSB::kFirmwareLoaded);
    EXPECT_EQ(camera.Program(), UsbControllerProgram::CameraFirmware);
    EXPECT_EQ(RequestsOf(OrvelUsb::Request::kLoaderQuery).size(), 1u);
    // 0x800 bytes in requests of 16 bytes each make 128 requests.
    EXPECT_EQ(RequestsOf(OrvelUsb::Request::kLoaderWriteExternal).size(), 0x800u / 16)
        << "the external part went through the loader";
    // Only running camera firmware is told to stop polling; this controller was still in its boot
    // loader.
    EXPECT_TRUE(RequestsOf(OrvelUsb::Request::kPollOnOff).empty());

    // The back end finds the re-enumerated camera again under the handle the device holds.
    device.Refresh();
    uint16_t vendorId = 0;
    uint16_t product = 0;
    uint16_t release = 0;
    uint16_t usbVersion = 0;
    device.GetDeviceDetails(vendorId, product, release, usbVersion);
    EXPECT_EQ(vendorId, OrvelUsb::kCameraVendorId);
    EXPECT_EQ(product, 12);
    EXPECT_EQ(release, 0x0050);
    EXPECT_TRUE(device.GetPipes());
    EXPECT_EQ(device.GetMaxPacketSize(), 512u);
    EXPECT_EQ(device.OpenDeviceStep2(1), kSuccess);
    EXPECT_EQ(device.I2CWrite(0x70, 59, 77), kSuccess);
    // The value written over I2C arrives in the head's register, which shows that the loaded
    // firmware passes commands on to the head.
    EXPECT_EQ(camera.Head().Controller().RegisterByte(59), 77);
    // Five letters and the closing zero. The string made from the pointer below ends at that zero.
    std::array<uint8_t, 6> maker{};
    EXPECT_EQ(device.OrvelVendorRequest(178, 8, 81, 6, OrvelUsb::kDirectionIn, maker.data()),
              kSuccess);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(maker.data())), "Orvel");
    // The re-enumerated camera takes the place of the old one and is not counted as a second.
    EXPECT_EQ(TUSBCameraEnumerator::GetInstance().GetNumberOfCameras(), 1u);
    // Closed here, while `system` and its camera still exist; both go at the end of this body,
    // before the fixture is torn down.
    CloseDevice();
}

// The USB version comes from the libusb-0.1 back end, which a process of its own settles on.
TEST_F(UsbCameraFirmware, UnprogrammedFx3IsLoadedFromTheBootImage) {
    OrvelTest::ExpectInAProcessOfItsOwn([this] {
        WriteIni("[System]\n");
        OrvelSim::SimulatedUsbCamera& camera = AttachCamera(OrvelTest::UsbEmccdCamera(22));
        DeviceUSB& device = OpenDevice();
        int32_t productId = 0;
        device.GetProductID(productId);
        EXPECT_TRUE(device.IsFX3Product(static_cast<uint16_t>(productId)));
        ClearTraffic();
        EXPECT_EQ(device.LoadFile("OrvelCam.img", nullptr), DeviceUSB::kFirmwareLoaded);
        EXPECT_EQ(camera.Program(), UsbControllerProgram::CameraFirmware);
        for (const SeenRequest& chunk : RequestsOf(OrvelUsb::Request::kFirmwareLoad)) {
            EXPECT_LE(chunk.length, 4096);
        }
        // A request without data comes last and starts the program at the entry address.
        EXPECT_EQ(RequestsOf(OrvelUsb::Request::kFirmwareLoad).back().length, 0) << "the jump";

        device.Refresh();
        uint16_t vendorId = 0;
        uint16_t product = 0;
        uint16_t release = 0;
        uint16_t usbVersion = 0;
        device.GetDeviceDetails(vendorId, product, release, usbVersion);
        EXPECT_EQ(product, 22);
        EXPECT_EQ(release, 0x0060);
        EXPECT_EQ(usbVersion, 0x0300);
    });
}

// The start address of an extra record and whether it is expected to go through the loader.
struct LoaderCase {
    uint16_t address;
    bool loader;
};

// Checks both sides of the limit: a record at 0x2000 itself is still written directly, and 0x2001
// is the first address that brings in the loader.
TEST_F(UsbCameraFirmware, LoaderServesOnlyRecordsAbove0x2000) {
    for (const LoaderCase loaderCase : {LoaderCase{0x2000, false}, LoaderCase{0x2001, true}}) {
        // Each case needs a fresh camera, because the one before it ends up running camera
        // firmware.
        AttachCamera();
        DeviceUSB& device = OpenDevice();
        const std::string file = WriteFile("fw.hex", Fx2Firmware({{loaderCase.address, {1, 2}}}));
        ClearTraffic();
        EXPECT_EQ(device.LoadFile(file.c_str(), nullptr), DeviceUSB::kFirmwareLoaded);
        const std::vector<SeenRequest> queries = RequestsOf(OrvelUsb::Request::kLoaderQuery);
        const std::vector<SeenRequest> external =
            RequestsOf(OrvelUsb::Request::kLoaderWriteExternal);
        EXPECT_EQ(queries.size(), loaderCase.loader ? 1u : 0u) << loaderCase.address;
        EXPECT_EQ(external.size(), loaderCase.loader ? 1u : 0u) << loaderCase.address;
        if (loaderCase.loader) {
            EXPECT_EQ(external[0].value, 0x2001);
            // The third firmware record, at 0x2001, is not in this sum: it goes out as an external
            // write under another request code. The total is the loader's records plus 6.
            EXPECT_EQ(RequestsOf(OrvelUsb::Request::kFirmwareLoad).size(),
                      Fx2LoaderImage().size() + 2 + 2 + 2)
                << "loader records, two CPU holds and runs, two firmware records";
        }
        EXPECT_EQ(Camera().Program(), UsbControllerProgram::CameraFirmware);
    }
}

// A record belongs to the internal memory by its start address and is written whole.
TEST_F(UsbCameraFirmware, RecordStartingBelow0x2000IsWrittenWhole) {
    AttachCamera();
    DeviceUSB& device = OpenDevice();
    // 32 bytes from 0x1FF0 reach up to 0x200F, so the second half lies at 0x2000 and above. The
    // record is still neither split nor sent through the loader.
    const std::string file = WriteFile("fw.hex", Fx2Firmware({{0x1FF0, Pattern(32, 0)}}));
    ClearTraffic();
    EXPECT_EQ(device.LoadFile(file.c_str(), nullptr), DeviceUSB::kFirmwareLoaded);
    const std::vector<SeenRequest> writes = RequestsOf(OrvelUsb::Request::kFirmwareLoad);
    EXPECT_NE(std::ranges::find(writes, SeenRequest{0xA0, 0x1FF0, 0, 32, false, 32}), writes.end());
    EXPECT_TRUE(RequestsOf(OrvelUsb::Request::kLoaderQuery).empty());
    // Writes to 0xE600 are the ones that hold and release the controller's CPU. They are picked
    // from a copy, so `writes` stays complete.
    const std::vector<SeenRequest> cpu = [&] {
        std::vector<SeenRequest> seen = writes;
        std::erase_if(seen, [](const SeenRequest& r) { return r.value != 0xE600; });
        return seen;
    }();
    EXPECT_EQ(cpu.size(), 2u) << "held for the writes, then let run";
}

// The whole file is checked before the first request is sent. Both files contain records that
// could be loaded, yet no traffic is seen and the controller stays in its boot loader.
TEST_F(UsbCameraFirmware, HexThatCannotBeLoadedWholeDownloadsNothing) {
    AttachCamera();
    DeviceUSB& device = OpenDevice();
    const std::string noEnd = WriteFile("noend.hex", HexLine(0x0000, 0, {2, 1, 0}));
    // The firmware after the type 4 record is complete and valid, so that one record is the reason
    // for the refusal.
    const std::string extended =
        WriteFile("extended.hex", HexLine(0x0000, 4, {0x00, 0x01}) + Fx2Firmware());
    ClearTraffic();
    EXPECT_EQ(device.LoadFile(noEnd.c_str(), nullptr), DeviceUSB::kHexMalformed);
    EXPECT_EQ(device.LoadFile(extended.c_str(), nullptr), DeviceUSB::kHexMalformed);
    EXPECT_TRUE(VendorRequests().empty());
    EXPECT_EQ(Camera().Program(), UsbControllerProgram::BootLoader);
}

// The download itself succeeds here, but the camera does not return to the bus. Each controller
// type has its own result code: product 12 gives the FX2 one, product 22 the FX3 one.
TEST_F(UsbCameraFirmware, CameraThatStaysAwayAfterTheDownloadIsReported) {
    OrvelSim::UsbCameraOptions staysAway;
    staysAway.returnsAfterDownload = false;
    AttachCamera(OrvelTest::UsbEmccdCamera(12), staysAway);
    EXPECT_EQ(OpenDevice().LoadFile(WriteFile("fw.hex", Fx2Firmware()).c_str(), nullptr),
              DeviceUSB::kFx2NotBack);

    AttachCamera(OrvelTest::UsbEmccdCamera(22), staysAway);
    const std::string image = WriteFile(
        "fw.img",
        BootImage({{kFx3Base, IdentityBlock(0x60, UsbFirmwareIdentity::kUsb3)}}, kFx3Base));
    EXPECT_EQ(OpenDevice().LoadFile(image.c_str(), nullptr), DeviceUSB::kFx3NotBack);
}

// A section of 10 000 bytes goes out in chunks of 4096, 4096 and 1808 bytes, each address split
// into value (low half) and index (high half).
TEST_F(UsbCameraFirmware, BootImageSectionsGoOutInChunksAtTheirAddresses) {
    AttachCamera(OrvelTest::UsbEmccdCamera(22));
    DeviceUSB& device = OpenDevice();
    const uint32_t address = 0x40003000;
    // The entry is 4 past the identity section's address, so the final jump to 0xF004 can be told
    // apart from the write to 0xF000.
    const std::string image =
        WriteFile("fw.img", BootImage({{kFx3Base, IdentityBlock(0x60, UsbFirmwareIdentity::kUsb3)},
                                       {address, Pattern(10000, 3)}},
                                      kFx3Base + 4));
    ClearTraffic();
    EXPECT_EQ(device.LoadFile(image.c_str(), nullptr), DeviceUSB::kFirmwareLoaded);
    // Each full chunk moves the address on by 4096, which is 0x1000: 0x40003000, 0x40004000,
    // 0x40005000. Only the value changes and the index stays 0x4000. Comparing whole vectors also
    // fixes the order and rules out extra requests.
    const std::vector<SeenRequest> expected{
        {0xA0, 0xF000, 0x4000, 36, false, 36},     {0xA0, 0x3000, 0x4000, 4096, false, 4096},
        {0xA0, 0x4000, 0x4000, 4096, false, 4096}, {0xA0, 0x5000, 0x4000, 1808, false, 1808},
        {0xA0, 0xF004, 0x4000, 0, false, 0},
    };
    EXPECT_EQ(RequestsOf(OrvelUsb::Request::kFirmwareLoad), expected);
}

TEST_F(UsbCameraFirmware, BadBootImagesAreRefused) {
    AttachCamera(OrvelTest::UsbEmccdCamera(22));
    DeviceUSB& device = OpenDevice();
    const Bytes identity = IdentityBlock(0x60, UsbFirmwareIdentity::kUsb3);
    const std::string wrongSignature =
        WriteFile("wrong.img", BootImage({{kFx3Base, identity}}, kFx3Base, "XY"));
    // Cut back to the four header bytes, so that a section can be added by hand.
    Bytes oversized = BootImage({}, 0);
    oversized.resize(4);
    for (const uint32_t word : {0x80001u, kFx3Base}) {
        oversized.resize(oversized.size() + 4);
        OrvelUtility::StoreLittleEndian32(&oversized[oversized.size() - 4], word);
    }
    // 0x80001 words are 0x200004 bytes, one word more than 2 MiB. The data is present in full, so
    // the section is not cut short.
    oversized.resize(oversized.size() + 0x200004, 0);
    const std::string tooLarge = WriteFile("large.img", oversized);
    // Ends after two of the four bytes of the first word count.
    const std::string cutShort = WriteFile("short.img", Bytes{'C', 'Y', 0x1C, 0xB0, 1, 0});

    ClearTraffic();
    // Taken on the SDK clock, which runs faster than real time here, so the full second can be
    // checked without the test lasting that long.
    const uint64_t before = OrvelUtility::SdkClock::Microseconds();
    EXPECT_EQ(device.LoadFile(wrongSignature.c_str(), nullptr), DeviceUSB::kBootImageBad);
    EXPECT_GE(OrvelUtility::SdkClock::Microseconds() - before, 1000000u) << "the wait runs";
    EXPECT_EQ(device.LoadFile(tooLarge.c_str(), nullptr), DeviceUSB::kBootImageBad);
    EXPECT_EQ(device.LoadFile(cutShort.c_str(), nullptr), DeviceUSB::kBootImageBad);
    EXPECT_TRUE(VendorRequests().empty());

    // Set only now, because the refusals above must come from the files and not from a failing
    // bus. The image loaded next is well formed.
    Head().Faults().usbStall = true;
    EXPECT_EQ(
        device.LoadFile(WriteFile("fw.img", BootImage({{kFx3Base, identity}}, kFx3Base)).c_str(),
                        nullptr),
        DeviceUSB::kMemoryWriteFailed);
    // After the failed write there is no second try, and the jump is not sent either.
    EXPECT_EQ(RequestsOf(OrvelUsb::Request::kFirmwareLoad).size(), 1u) << "the first chunk ends it";
}

// Without "TryDir" the archive's copy is used even when the file is on disk.
TEST_F(UsbCameraFirmware, FileOnDiskCountsOnlyWithTryDir) {
    OrvelTest::FreshWorkingDirectory workingDirectory;
    // The content is no valid HEX, so the result tells which file was read: loaded means the
    // archive's copy, malformed means the one on disk.
    std::ofstream("OrvelCam.hex") << "not firmware";
    AttachCamera();
    WriteIni("[System]\nTryDir=0\n");
    EXPECT_EQ(OpenDevice().LoadFile("OrvelCam.hex", nullptr), DeviceUSB::kFirmwareLoaded);

    AttachCamera();
    WriteIni("[System]\nTryDir=1\n");
    EXPECT_EQ(OpenDevice().LoadFile("OrvelCam.hex", nullptr), DeviceUSB::kHexMalformed);
}

TEST_F(UsbCameraFirmware, AlternateDirectoryIsUsedWithOrWithoutItsSeparator) {
    const std::filesystem::path directory = Directory() / "Firmware";
    std::filesystem::create_directory(directory);
    std::ofstream(directory / "fw.hex") << Fx2Firmware();
    // The same directory without a separator, with a slash and with a backslash; all three must
    // lead to the file.
    for (const std::string& alternate :
         {directory.string(), directory.string() + "/", directory.string() + "\\"}) {
        AttachCamera();
        EXPECT_EQ(OpenDevice().LoadFile("fw.hex", alternate.c_str()), DeviceUSB::kFirmwareLoaded)
            << alternate;
    }
    AttachCamera();
    // The 300 letters alone take the path past the limit.
    const std::string overLong = directory.string() + "/" + std::string(300, 'x') + "/..";
    EXPECT_EQ(OpenDevice().LoadFile("fw.hex", overLong.c_str()), DeviceUSB::kFileNotOpened)
        << "a path past 260 characters is not looked for";
    EXPECT_EQ(Device().LoadFile("missing.hex", nullptr), DeviceUSB::kFileNotOpened);
    EXPECT_EQ(Device().LoadFile(nullptr, nullptr), DeviceUSB::kFileNotOpened);
}

// Running camera firmware is told to stop its polling before it is replaced.
TEST_F(UsbCameraFirmware, RunningFx2FirmwareStopsPollingFirst) {
    AttachProgrammedCamera(12);
    DeviceUSB& device = OpenDevice();
    ClearTraffic();
    EXPECT_EQ(device.LoadFile(WriteFile("fw.hex", Fx2Firmware()).c_str(), nullptr),
              DeviceUSB::kFirmwareLoaded);
    // Only the first request is compared: the stop must come ahead of every download write. The
    // extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(VendorRequests().front(), (SeenRequest{0xCC, 0, 0, 1, false, 1}));
    EXPECT_EQ(Camera().Program(), UsbControllerProgram::CameraFirmware);
}

// Same set-up as the firmware tests, under a suite name of its own.
class UsbCameraFpga : public UsbCameraFirmware {};

// The 40000 bytes go out as 32768 and 7232. Progress after each block is truncated to whole
// percent: 32768 of 40000 is 81.92, reported as 81, and the last block gives 100.
TEST_F(UsbCameraFpga, ImageGoesOutInBulkBlocksWithProgress) {
    AttachProgrammedCamera();
    DeviceUSB& device = OpenDevice();
    const Bytes image = Pattern(40000, 5);
    RecordingProgress progress;
    ClearTraffic();
    device.ProgramFPGA(WriteFile("fpga.bit", image).c_str(), &progress);

    std::vector<uint32_t> blocks;
    for (const auto& record : Transfers(OrvelSim::UsbTransferRecord::Kind::bulk)) {
        blocks.push_back(record.length);
    }
    EXPECT_EQ(blocks, (std::vector<uint32_t>{32768, 7232}));
    EXPECT_EQ(Camera().Firmware().FpgaImage(), image);
    EXPECT_TRUE(Camera().Firmware().FpgaConfigured());
    EXPECT_EQ(progress.PercentagesOf("Programming FPGA ..."), (std::vector<int32_t>{81, 100}));
    const std::vector<int32_t> erase = progress.PercentagesOf("Erasing FPGA ...");
    // Asserted, not just expected, because back() on an empty vector is undefined.
    ASSERT_EQ(erase.size(), 10u);
    EXPECT_EQ(erase.back(), 100);
    EXPECT_EQ(progress.PercentagesOf("Booting EEPROM ...").back(), 100);
    EXPECT_EQ(progress.PercentagesOf("Checking Configuration Pin ..."),
              (std::vector<int32_t>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50}))
        << "the pin reads 1 at the first attempt";
    // The last report is 0 with an empty text, after all steps are done.
    EXPECT_EQ(progress.reports.back(), (std::pair<int32_t, std::string>{0, ""}));
}

// The two files differ in how far they get: the empty one still has the head status read once, the
// missing one causes no request at all.
TEST_F(UsbCameraFpga, EmptyOrMissingFileSendsNoImage) {
    AttachProgrammedCamera();
    DeviceUSB& device = OpenDevice();
    RecordingProgress progress;
    ClearTraffic();
    device.ProgramFPGA(WriteFile("empty.bit", std::string()).c_str(), &progress);
    device.ProgramFPGA((Directory() / "missing.bit").c_str(), &progress);
    EXPECT_EQ(VendorRequests(), (std::vector<SeenRequest>{{0xBB, 0x23, 0x70, 1, true, 1}}))
        << "only the head status of the empty file's run, value and index as the device left them";
    EXPECT_TRUE(progress.reports.empty());
}

// With head status 22 each erase reports 120 steps, and this head is programmed in two passes, so
// 2 x 120 = 240 reports are expected where the test above sees 10.
TEST_F(UsbCameraFpga, LongEraseForStatus22AndTwoPassesForTirelHeads) {
    OrvelSim::UsbCameraOptions options;
    options.programmed = true;
    options.firmware.headStatusByte = 22;
    AttachCamera(OrvelTest::UsbEmccdCamera(7), options);
    DeviceUSB& device = OpenDevice();
    // Comes before ClearTraffic, so its own requests are not counted below.
    device.OpenDeviceStep2(1);
    RecordingProgress progress;
    ClearTraffic();
    device.ProgramFPGA(WriteFile("fpga.bit", Pattern(100, 0)).c_str(), &progress);
    const std::vector<int32_t> erase = progress.PercentagesOf("Erasing FPGA ...");
    EXPECT_EQ(erase.size(), 240u);
    EXPECT_EQ(erase[0], 0) << "trunc(1 x 100 / 120)";
    // One upload request for each of the two passes.
    EXPECT_EQ(RequestsOf(OrvelUsb::Request::kVrUpload).size(), 2u);
}

}  // namespace
