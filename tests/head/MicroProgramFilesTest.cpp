// The head program and FPGA downloads of a PCI head against the simulated card and head: the
// shipped files from the configuration archive, and program files built by the tests on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "head/CoffImage.h"
#include "head/MicroSimulation.h"
#include "sim/head/HeadCommandProcessor.h"
#include "support/SourceTree.h"
#include "util/ByteOrder.h"

namespace {

using OrvelTest::MicroPciTest;
using Bytes = std::vector<uint8_t>;

// Loads head programs and FPGA images into a simulated PCI head and compares what the head
// recorded with the file's own bytes. BuildCoff lays out small program files from SectionLayout
// entries, and WriteFile puts them on disk together with the setting that goes with such files.
// LoadCodeFile sends a text section as command 1 and then, if there is one with bytes, a data
// section as command 6. LoadFlexFile sends the image as whole words and works two card registers.
// Failure tests look at both the returned code and what the head had received by then.
constexpr uint32_t kTextFlag = 0x20;
constexpr uint32_t kDataFlag = 0x40;
constexpr uint32_t kBssFlag = 0x80;
constexpr uint32_t kFpgaControlRegister = 14;
constexpr uint32_t kCardControlRegister = 15;

// The defaults let a test name just the first four members and get an honest size.
struct SectionLayout {
    std::string name;
    uint32_t flags = 0;
    uint32_t address = 0;
    Bytes bytes;
    uint32_t sizeBeyondBytes = 0;  // a size that claims more than the file holds
};

// A big-endian program file: file header, 28-byte optional header, section headers, then the
// sections' bytes in order.
Bytes BuildCoff(const std::vector<SectionLayout>& sections, uint32_t entry) {
    // One section puts its bytes at 88, two put the first section's bytes at 128.
    const std::size_t headers = 20 + 28 + 40 * sections.size();
    Bytes file(headers, 0);
    OrvelUtility::StoreBigEndian16(&file[0], 0x017A);
    OrvelUtility::StoreBigEndian16(&file[2], static_cast<uint16_t>(sections.size()));
    OrvelUtility::StoreBigEndian16(&file[16], 28);
    // The entry address sits 16 bytes into the optional header, which makes it byte 36 of the
    // file.
    OrvelUtility::StoreBigEndian32(&file[20 + 16], entry);
    uint32_t offset = static_cast<uint32_t>(headers);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        uint8_t* header = &file[20 + 28 + 40 * i];
        // Shorter names keep the zeros already in the buffer; a name of eight bytes fills the
        // field and has no terminator.
        std::memcpy(header, sections[i].name.data(),
                    std::min<std::size_t>(8, sections[i].name.size()));
        OrvelUtility::StoreBigEndian32(header + 8, sections[i].address);
        // Only the announced size is inflated. With 8 bytes of text and 4 beyond, the header says
        // 12 while the file still holds 8.
        OrvelUtility::StoreBigEndian32(
            header + 16,
            static_cast<uint32_t>(sections[i].bytes.size()) + sections[i].sizeBeyondBytes);
        OrvelUtility::StoreBigEndian32(header + 20, offset);
        OrvelUtility::StoreBigEndian32(header + 36, sections[i].flags);
        // Moves on by the bytes really written, so the offsets agree with the loop below, which
        // appends the sections in the same order.
        offset += static_cast<uint32_t>(sections[i].bytes.size());
    }
    for (const SectionLayout& section : sections) {
        file.insert(file.end(), section.bytes.begin(), section.bytes.end());
    }
    return file;
}

// The bytes 11 22 33 44 (hex) become 0x11223344. A tail shorter than four bytes is dropped.
std::vector<uint32_t> BigEndianWords(const Bytes& bytes) {
    std::vector<uint32_t> words;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        words.push_back(OrvelUtility::LoadBigEndian32(&bytes[i]));
    }
    return words;
}

// The bytes 1 2 3 4 become 0x04030201, the opposite order to the function above.
std::vector<uint32_t> LittleEndianWords(const Bytes& bytes) {
    std::vector<uint32_t> words;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        words.push_back(OrvelUtility::LoadLittleEndian32(&bytes[i]));
    }
    return words;
}

// A file that cannot be opened gives an empty vector, not an error.
Bytes FileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

const Bytes kText{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
const Bytes kData{1, 2, 3, 4};

class MicroProgramFileTest : public MicroPciTest {
protected:
    // A file of the test's own, taken from disk.
    std::string WriteFile(const std::string& name, const Bytes& bytes) {
        // Written along with each file a test builds; the tests of shipped files do not come
        // through here and leave the setting out.
        WriteIni("[System]\nTryDir=1\n");
        const auto path = Directory() / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test loads the file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // Returns a copy, which later loads do not change.
    std::vector<OrvelSim::ProgramSection> Sections() {
        return Head().Commands().Records().programSections;
    }
};

TEST_F(MicroProgramFileTest, ShippedProgramGoesAsTextWithItsEntryThenAsData) {
    Micro& micro = OpenMicro();
    // The expected bytes come from the resources folder, while the load below names a path in the
    // test's directory, where this test has put no such file.
    const Bytes file = FileBytes(OrvelTest::ResourcesFolder() / "vexa.cof");
    std::istringstream stream(std::string(file.begin(), file.end()));
    TCoffImage image;
    image.ReadHeaders(stream);
    const TCoffSection& text = image.Text();
    const TCoffSection& data = image.Data();

    EXPECT_EQ(micro.LoadCodeFile((Directory() / "vexa.cof").string().c_str()), kSuccess);

    const auto sections = Sections();
    // A fatal check, since the lines below index both sections.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].command, 1u);
    EXPECT_EQ(sections[0].sizeBytes, text.size);
    EXPECT_EQ(sections[0].loadAddress, text.physicalAddress);
    EXPECT_EQ(sections[0].entryAddress, image.OptionalHeader().entryAddress);
    const Bytes textBytes(file.begin() + text.rawDataOffset,
                          file.begin() + text.rawDataOffset + text.size);
    // Text and data travel with different byte orders: here the words are read big-endian, for the
    // data below little-endian.
    EXPECT_EQ(sections[0].words, BigEndianWords(textBytes)) << "each word as the file holds it";
    EXPECT_EQ(sections[1].command, 6u);
    EXPECT_EQ(sections[1].loadAddress, data.physicalAddress);
    const Bytes dataBytes(file.begin() + data.rawDataOffset,
                          file.begin() + data.rawDataOffset + data.size);
    EXPECT_EQ(sections[1].words, LittleEndianWords(dataBytes)) << "the data goes as read";
}

TEST_F(MicroProgramFileTest, SectionsAreChosenByFlagAndName) {
    // A section needs both the matching name and the flag. Text with the data flag is sent neither
    // as text nor as data, and command 1 still goes out with size and address 0. Data with the
    // wrong flags is dropped without replacing the text. A match inside the name is enough, as
    // "my.text_" shows. Of two text sections the later one is sent: 4 bytes at 0x400.
    const struct {
        const char* what;
        std::vector<SectionLayout> sections;
        std::vector<uint32_t> commands;
        uint32_t textSize;
        uint32_t textAddress;
    } cases[] = {
        {"text, data and bss",
         {{".text", kTextFlag, 0x100, kText},
          {".data", kDataFlag, 0x200, kData},
          {".bss", kBssFlag, 0x300, {}}},
         {1, 6},
         8,
         0x100},
        {"no data section", {{".text", kTextFlag, 0x100, kText}}, {1}, 8, 0x100},
        {"empty data section",
         {{".text", kTextFlag, 0x100, kText}, {".data", kDataFlag, 0x200, {}}},
         {1},
         8,
         0x100},
        {"text without its flag", {{".text", kDataFlag, 0x100, kText}}, {1}, 0, 0},
        {"data named without its flag",
         {{".text", kTextFlag, 0x100, kText}, {".data", kTextFlag | 0x10, 0x200, kData}},
         {1},
         8,
         0x100},
        {"a name filling all eight bytes",
         {{"my.text_", kTextFlag, 0x180, kText}, {"datadata", kDataFlag, 0x280, kData}},
         {1, 6},
         8,
         0x180},
        {"the last text section wins",
         {{".text", kTextFlag, 0x100, kText}, {".text2", kTextFlag, 0x400, kData}},
         {1},
         4,
         0x400},
    };
    Micro& micro = OpenMicro();
    for (const auto& c : cases) {
        const std::string path = WriteFile("program.cof", BuildCoff(c.sections, 0x1234));
        // The head goes on collecting across the cases, so the count before each load marks where
        // this case's sections begin.
        const std::size_t before = Sections().size();

        EXPECT_EQ(micro.LoadCodeFile(path.c_str()), kSuccess) << c.what;

        const auto all = Sections();
        const std::vector<OrvelSim::ProgramSection> sections(all.begin() + before, all.end());
        std::vector<uint32_t> commands;
        for (const auto& section : sections) {
            commands.push_back(section.command);
        }
        EXPECT_EQ(commands, c.commands) << c.what;
        // Stops before the first element is read if the head received nothing.
        ASSERT_FALSE(sections.empty()) << c.what;
        EXPECT_EQ(sections[0].sizeBytes, c.textSize) << c.what;
        EXPECT_EQ(sections[0].loadAddress, c.textAddress) << c.what;
        EXPECT_EQ(sections[0].entryAddress, 0x1234u) << c.what;
    }
}

// A program that initialises the camera again and again sends the head program each time: the
// head keeps the latest sections, the oldest going first.
TEST_F(MicroProgramFileTest, HeadKeepsTheLatestSectionsWhenFull) {
    constexpr std::size_t kCapacity = OrvelSim::HeadCommandProcessor::kProgramSectionCapacity;
    Micro& micro = OpenMicro();
    const std::string first =
        WriteFile("first.cof", BuildCoff({{".text", kTextFlag, 0x100, kText}}, 0));
    const std::string later =
        WriteFile("later.cof", BuildCoff({{".text", kTextFlag, 0x400, kText}}, 0));

    ASSERT_EQ(micro.LoadCodeFile(first.c_str()), kSuccess);
    // With the first load this makes one section more than the head can keep, so exactly the one
    // at 0x100 has to go.
    for (std::size_t load = 0; load < kCapacity; ++load) {
        ASSERT_EQ(micro.LoadCodeFile(later.c_str()), kSuccess);
    }

    const auto sections = Sections();
    ASSERT_EQ(sections.size(), kCapacity);
    EXPECT_TRUE(std::all_of(sections.begin(), sections.end(), [](const auto& section) {
        return section.loadAddress == 0x400u;
    })) << "the first load's section went first";
}

TEST_F(MicroProgramFileTest, SectionReachingPastTheFileEndIsNotSent) {
    Micro& micro = OpenMicro();
    SectionLayout text{".text", kTextFlag, 0x100, kText};
    // The header now claims 12 bytes of text where the file ends after 8.
    text.sizeBeyondBytes = 4;
    const std::string path = WriteFile("broken.cof", BuildCoff({text}, 0));

    // The same code as for a file that does not exist. The 8 bytes that are there are not sent
    // either.
    EXPECT_EQ(micro.LoadCodeFile(path.c_str()), 20006u);

    EXPECT_TRUE(Sections().empty());
}

TEST_F(MicroProgramFileTest, MissingProgramFileSendsNothing) {
    Micro& micro = OpenMicro();

    EXPECT_EQ(micro.LoadCodeFile((Directory() / "nowhere.cof").string().c_str()), 20006u);

    EXPECT_TRUE(Sections().empty());
}

TEST_F(MicroProgramFileTest, FailedTextKeepsTheDataBack) {
    Micro& micro = OpenMicro();
    const std::string path = WriteFile(
        "program.cof",
        BuildCoff({{".text", kTextFlag, 0x100, kText}, {".data", kDataFlag, 0x200, kData}}, 0));
    // The head still takes what it is sent but echoes the wrong command, so the load sees a
    // failure after the text has arrived.
    Head().Faults().mailboxWrongEcho = true;

    EXPECT_EQ(micro.LoadCodeFile(path.c_str()), 20005u);

    // Two sections here would mean the data had gone out after the failed text.
    EXPECT_EQ(Sections().size(), 1u) << "the head took the text but answered another command";
}

TEST_F(MicroProgramFileTest, FpgaImageIsSentAsWholeWordsPaddedWithZeros) {
    Micro& micro = OpenMicro();
    // Ten bytes are two words and a half, so the last word needs two bytes of padding.
    const Bytes image{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::string path = WriteFile("test.rbf", image);

    EXPECT_EQ(micro.LoadFlexFile(path.c_str()), kSuccess);

    const auto records = Head().Commands().Records();
    EXPECT_EQ(records.fpgaLoads, 1u);
    Bytes padded = image;
    padded.insert(padded.end(), {0, 0});
    EXPECT_EQ(records.fpgaImage, padded) << "12 bytes announced, the last two zero";
    // Both bits must still be set once the load is over.
    EXPECT_NE(Card().Registers().Peek(kFpgaControlRegister) & 0x1000u, 0u);
    EXPECT_NE(Card().Registers().Peek(kCardControlRegister) & 0x400u, 0u);
}

TEST_F(MicroProgramFileTest, ShippedFpgaImagesComeFromTheArchive) {
    Micro& micro = OpenMicro();
    for (const char* name : {"vexa.rbf", "vexa40.rbf", "pciifpga_66.rbf"}) {
        Bytes image = FileBytes(OrvelTest::ResourcesFolder() / name);
        // Rounds the length up to a multiple of four, as the load does: 10 becomes 12, and 12
        // stays 12.
        image.resize((image.size() + 3) / 4 * 4, 0);

        EXPECT_EQ(micro.LoadFlexFile((Directory() / name).string().c_str()), kSuccess) << name;

        // The recorded image is replaced by each load, not extended, so each round compares one
        // file.
        EXPECT_EQ(Head().Commands().Records().fpgaImage, image) << name;
    }
}

TEST_F(MicroProgramFileTest, MissingFpgaFileLeavesTheCardAlone) {
    Micro& micro = OpenMicro();
    // Both registers are noted first, because the test is about their not changing, whatever they
    // hold.
    const uint32_t fpga = Card().Registers().Peek(kFpgaControlRegister);
    const uint32_t control = Card().Registers().Peek(kCardControlRegister);

    // A missing FPGA file has its own code, different from the 20006 of a missing program file.
    EXPECT_EQ(micro.LoadFlexFile((Directory() / "nowhere.rbf").string().c_str()), 20053u);

    EXPECT_EQ(Card().Registers().Peek(kFpgaControlRegister), fpga);
    EXPECT_EQ(Card().Registers().Peek(kCardControlRegister), control);
    EXPECT_EQ(Head().Commands().Records().fpgaLoads, 0u);
}

TEST_F(MicroProgramFileTest, FpgaImageTheHeadDoesNotAnswerGivesTheMailboxResult) {
    Micro& micro = OpenMicro();
    micro.SetEMCCDHead(true);
    // Four bytes make one whole word, so padding plays no part in this failure.
    const std::string path = WriteFile("test.rbf", Bytes{1, 2, 3, 4});
    Head().Faults().mailboxWrongEcho = true;

    EXPECT_EQ(micro.LoadFlexFile(path.c_str()), 20005u);

    // The same bit as after a good load, so a failed one must not leave early and skip the closing
    // register write.
    EXPECT_NE(Card().Registers().Peek(kFpgaControlRegister) & 0x1000u, 0u)
        << "the FPGA bracket is closed all the same";
}

}  // namespace
