// The head controller's additional-data chain against simulated USB heads: when it is built,
// which layers a head gets, how far a failing build goes, and files stored and read through it.
#include <gtest/gtest.h>

#include <iterator>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "MicroSimulation.h"
#include "head/Micro.h"
#include "settings/AdditionalData.h"
#include "settings/AdditionalDataEEPROM.h"
#include "settings/AdditionalDataPatternFile.h"
#include "settings/AdditionalDataPatternFileCompress.h"
#include "settings/ByteBuffer.h"

namespace OrvelTest {
namespace {

constexpr int32_t kVexaUltra = 17;
constexpr int32_t kKolm = 12;
// The order matters: index 0 is the EEPROM the tests load and inspect directly, and the chain's
// item list is compared with this array index by index.
constexpr std::array<uint8_t, 4> kEepromAddresses{82, 83, 86, 87};

TByteBuffer BufferOf(const std::string& bytes) {
    TByteBuffer buffer(static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer.GetBytes().begin());
    return buffer;
}

// A file name as the camera-memory opener passes it: the name and one terminating zero byte.
TByteBuffer FileKey(const std::string& name) {
    // The zero is appended as a one-character string because appending the literal "\0" would add
    // nothing: it reads as an empty C string.
    return BufferOf(name + std::string(1, '\0'));
}

// Unlike a key, content gets no terminating zero, so the size read back equals the size of the
// text.
TByteBuffer Content(const std::string& text) {
    return BufferOf(text);
}

class MicroAdditionalDataTest : public MicroUsbTest {
protected:
    // A USB head of `productId` whose first additional-data EEPROM holds an empty container
    // (version record 1, 1 and the terminator) unless `blank`.
    void AttachHead(int32_t productId, bool blank = false) {
        AttachProgrammedCamera(productId);
        if (!blank) {
            // The terminator stands at offset 4, which is also where the first stored field begins
            // once a file is written.
            const uint8_t emptyContainer[] = {1, 0, 1, 0, 0, 0};
            Head().AdditionalDataEeprom(kEepromAddresses[0])->Load(emptyContainer, 0);
        }
        // Drops the traffic of the set-up, so that a later count covers only what the head
        // controller itself causes.
        Head().Bus().Log().Clear();
    }
    // The word is read when the chain is built, so set it before MakeMicro or call
    // InitialiseAdditionalData afterwards. OpenCameraStoredFile heeds a change without a rebuild.
    void SetAdditionalDataWord(uint16_t word) { Slots().Settings(0).mAdditionalDataEnabled = word; }

    // Counts by address, so traffic to other devices on the same bus does not disturb the tests
    // that expect zero.
    std::size_t EepromTransfers() {
        // Held in a local so that both iterators below come from the same container.
        const auto traffic = Traffic();
        return static_cast<std::size_t>(
            std::count_if(traffic.begin(), traffic.end(), [](const OrvelSim::I2CTransfer& t) {
                return std::find(kEepromAddresses.begin(), kEepromAddresses.end(), t.address) !=
                       kEepromAddresses.end();
            }));
    }
};

// The word is never set here: the test relies on fresh slot settings holding zero.
TEST_F(MicroAdditionalDataTest, SettingsWordZeroBuildsNoChainAndTouchesNoEeprom) {
    AttachHead(kVexaUltra);

    Micro& micro = MakeMicro();

    EXPECT_EQ(micro.GetAdditionalDataItems(), nullptr);
    EXPECT_EQ(micro.GetAdditionalDataEEPROM(), nullptr);
    EXPECT_EQ(micro.GetAdditionalData(), nullptr);
    EXPECT_EQ(micro.GetPatternFileData(), nullptr);
    EXPECT_EQ(EepromTransfers(), 0u);
}

TEST_F(MicroAdditionalDataTest, VexaUltraWithAValidStoreGetsTheWholeChainOverFourEeproms) {
    AttachHead(kVexaUltra);
    SetAdditionalDataWord(1);

    Micro& micro = MakeMicro();

    ASSERT_NE(micro.GetAdditionalDataItems(), nullptr);
    const std::vector<TEepromInfo>& items = *micro.GetAdditionalDataItems();
    ASSERT_EQ(items.size(), 4u);
    for (std::size_t index = 0; index < items.size(); ++index) {
        EXPECT_EQ(items[index].address, kEepromAddresses[index]);
        EXPECT_EQ(items[index].size, 65536u);
    }
    ASSERT_NE(micro.GetAdditionalDataEEPROM(), nullptr);
    // Four EEPROMs of 65536 bytes are addressed as one store: 4 * 65536 = 262144.
    EXPECT_EQ(micro.GetAdditionalDataEEPROM()->GetCapacity(), 262144u);
    ASSERT_NE(micro.GetAdditionalData(), nullptr);
    // An empty but valid container gives a layer with no fields, whereas a blank store gives no
    // layer at all.
    EXPECT_EQ(micro.GetAdditionalData()->GetFieldCount(), 0);
    // The cast also gives null when there is no pattern-file layer, so this one check covers both
    // presence and type.
    EXPECT_NE(dynamic_cast<TAdditionalDataPatternFileCompress*>(micro.GetPatternFileData()),
              nullptr)
        << "clients see the compression layer";
}

TEST_F(MicroAdditionalDataTest, BuildStopsSilentlyWhereALayerRefusesToBeBuilt) {
    const struct {
        int32_t productId;
        bool blank;
        // Tells how far the build gets: true when the head lists EEPROMs and the device layer over
        // them exists, false when it ends at an empty list.
        bool eepromDevice;
    } cases[] = {
        {kVexaUltra, true, true},  // no container on the blank store
        {18, true, true},
        {kKolm, false, false},  // no additional-data EEPROMs at all
        {22, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.productId);
        AttachHead(c.productId, c.blank);
        SetAdditionalDataWord(1);

        Micro& micro = MakeMicro();

        // The list exists even for a head without EEPROMs, where it is merely empty. A null list
        // means that the settings word was zero.
        ASSERT_NE(micro.GetAdditionalDataItems(), nullptr);
        EXPECT_EQ(micro.GetAdditionalDataItems()->empty(), !c.eepromDevice);
        EXPECT_EQ(micro.GetAdditionalDataEEPROM() != nullptr, c.eepromDevice);
        EXPECT_EQ(micro.GetAdditionalData(), nullptr);
        EXPECT_EQ(micro.GetPatternFileData(), nullptr);
    }
}

TEST_F(MicroAdditionalDataTest, StoredFileIsReadBackByTheNextChainFromTheEeproms) {
    AttachHead(kVexaUltra);
    SetAdditionalDataWord(1);
    const std::string text(3000, 'p');
    {
        Micro& writer = MakeMicro();
        ASSERT_NE(writer.GetPatternFileData(), nullptr);
        ASSERT_EQ(writer.GetPatternFileData()->Store(FileKey("ovida.ptn"), Content(text)),
                  kPatternFileOk);
    }
    const std::vector<uint8_t> field = Head().AdditionalDataEeprom(kEepromAddresses[0])->Contents();
    // Offsets within the EEPROM: the container's first four bytes come before the field, its name
    // starts at 12 and takes 32 bytes, so the stored data begins at 12 + 32 = 44.
    EXPECT_EQ(field[4], 1) << "a pattern-file field";
    EXPECT_EQ(std::memcmp(&field[12], "ovida.ptn", 9), 0);
    EXPECT_EQ(field[12 + 32], 0x4C) << "stored packed";

    // A second head controller has a chain of its own, so the text has to come from the EEPROMs
    // and not from what the writer's chain cached.
    Micro& reader = MakeMicro();
    TByteBuffer loaded;
    ASSERT_EQ(reader.GetPatternFileData()->Load(FileKey("ovida.ptn"), loaded), kPatternFileOk);
    // The size is passed explicitly because the loaded bytes carry no terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded.GetData()), loaded.GetSize()), text);
}

// The largest pattern file the SDK ships, stored beside the file the camera of
// usb-vexa-ultra-stored-pattern.ini carries: the camera keeps it, so a new head of the same
// camera (the next process) holds the same EEPROMs.
TEST_F(MicroAdditionalDataTest, LargestPatternFileStoredIsKeptForTheCamerasNextHead) {
    OrvelSim::UsbCameraOptions options;
    options.programmed = true;
    // The description supplies the EEPROM contents here, so no empty container is loaded; doing so
    // would overwrite the file the camera already carries.
    AttachCamera(OrvelSim::SimulationDescriptionReader::ReadFile(
                     ShippedSystems() / "usb-vexa-ultra-stored-pattern.ini")
                     .cameras.at(0),
                 options);
    SetAdditionalDataWord(1);
    // Binary mode keeps the line endings as they are on disk, since the comparison at the end is
    // byte for byte.
    std::ifstream in(ResourcesFolder() / "patc97_2n.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Also catches a file that could not be opened, which would leave the text empty.
    ASSERT_GT(text.size(), 10000u);
    {
        Micro& writer = MakeMicro();
        ASSERT_NE(writer.GetPatternFileData(), nullptr);
        ASSERT_EQ(writer.GetPatternFileData()->Store(FileKey("patc97_2n.txt"), Content(text)),
                  kPatternFileOk);
    }
    const std::vector<uint8_t> written =
        Head().AdditionalDataEeprom(kEepromAddresses[0])->Contents();
    // Built from the same description while the first head still exists, so equal contents show
    // that the state was kept at the time of the store and not when the head was destroyed.
    const OrvelSim::SimulatedHead next(Head().Description());
    EXPECT_TRUE(next.KeptState().Restored());
    EXPECT_EQ(next.AdditionalDataEeprom(kEepromAddresses[0])->Contents(), written);

    Micro& reader = MakeMicro();
    TByteBuffer loaded;
    ASSERT_EQ(reader.GetPatternFileData()->Load(FileKey("patc97_2n.txt"), loaded), kPatternFileOk);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded.GetData()), loaded.GetSize()), text);
}

TEST_F(MicroAdditionalDataTest, MissingFileIsNotFoundAndAnOverlongNameIsNotLookedUp) {
    AttachHead(kVexaUltra);
    SetAdditionalDataWord(1);
    Micro& micro = MakeMicro();
    Head().Bus().Log().Clear();
    TByteBuffer content;

    EXPECT_EQ(micro.GetPatternFileData()->Load(FileKey("absent.ptn"), content),
              kPatternFileNotFound);
    // The lookup above may have read the EEPROMs, so the log is cleared again and the count below
    // belongs to the overlong name alone.
    Head().Bus().Log().Clear();
    // 32 characters and the terminating zero make 33 bytes, one more than the 32 a key can hold.
    // Any result but success is accepted.
    EXPECT_NE(micro.GetPatternFileData()->Load(FileKey(std::string(32, 'n')), content),
              kPatternFileOk);
    EXPECT_EQ(EepromTransfers(), 0u);
}

TEST_F(MicroAdditionalDataTest, StoredFileOpensAsAStreamWhenItsNameFitsTheKey) {
    AttachHead(kVexaUltra);
    SetAdditionalDataWord(1);
    Micro& micro = MakeMicro();
    // 27 + 4 = 31 characters, and with the terminating zero exactly the 32 bytes of a key: the
    // longest name that fits.
    const std::string fits = std::string(27, 'f') + ".txt";
    ASSERT_EQ(micro.GetPatternFileData()->Store(FileKey(fits), Content("stored")), kPatternFileOk);

    // Drive and folders are dropped whichever separator they use, as the archive drops them.
    for (const std::string folder : {"/some/folder/", "C:\\Heads\\", "D:", "C:\\Heads/x\\"}) {
        SCOPED_TRACE(folder);
        // Each pass opens a new stream, because reading the content below uses the stream up.
        const auto stream = micro.OpenCameraStoredFile((folder + fits).c_str());
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*stream), {}), "stored");
    }

    Head().Bus().Log().Clear();
    // One character more than the name that fits: 28 + 4 = 32, or 33 bytes with the zero.
    EXPECT_EQ(micro.OpenCameraStoredFile((std::string(28, 'f') + ".txt").c_str()), nullptr);
    EXPECT_EQ(EepromTransfers(), 0u) << "a name too long for a key is not looked up";
    SetAdditionalDataWord(0);
    // This name was stored and opened above, so the null result comes from the settings word
    // alone, without the chain having been rebuilt.
    EXPECT_EQ(micro.OpenCameraStoredFile(fits.c_str()), nullptr);
}

TEST_F(MicroAdditionalDataTest, EachBuildReplacesTheChainBeforeAndWordZeroReleasesIt) {
    AttachHead(kVexaUltra);
    SetAdditionalDataWord(1);
    Micro& micro = MakeMicro();
    ASSERT_EQ(micro.GetPatternFileData()->Store(FileKey("a.ptn"), Content("first")),
              kPatternFileOk);

    // Empties the store behind the chain's back: the existing chain is not told, so only a newly
    // built one is sure to see that the file is gone.
    Head()
        .AdditionalDataEeprom(kEepromAddresses[0])
        ->Load(std::array<uint8_t, 6>{1, 0, 1, 0, 0, 0});
    // Replaces every layer, so pointers taken from the getters before this call must be fetched
    // again, as the next lines do.
    micro.InitialiseAdditionalData();
    TByteBuffer content;
    EXPECT_EQ(micro.GetPatternFileData()->Load(FileKey("a.ptn"), content), kPatternFileNotFound)
        << "the new chain keeps nothing of the old one's cache";

    SetAdditionalDataWord(0);
    micro.InitialiseAdditionalData();
    // Back to the state of a head controller made with the word at zero: the list is null, not
    // just empty.
    EXPECT_EQ(micro.GetAdditionalDataItems(), nullptr);
    EXPECT_EQ(micro.GetPatternFileData(), nullptr);
}

}  // namespace
}  // namespace OrvelTest
