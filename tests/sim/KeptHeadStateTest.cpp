// A simulated camera keeps its EEPROMs between processes: what the host writes is in the file of
// its serial, a new head of the same description starts from it, a factory reset or a file it
// cannot trust (damaged, of another description or layout) gives the description's factory state
// and a line that says why, and the file is only ever replaced whole.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/KeptStateFile.h"
#include "sim/head/SimulatedHead.h"
#include "support/ScopedEnvironment.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"

namespace {

using namespace OrvelSim;
using Bytes = std::vector<uint8_t>;

CameraDescription Shipped(const char* file) {
    return SimulationDescriptionReader::ReadFile(OrvelTest::ShippedSystems() / file).cameras.at(0);
}

// Every EEPROM of `head` that a camera keeps.
std::vector<std::shared_ptr<EepromMemory>> KeptMemories(SimulatedHead& head) {
    std::vector<std::shared_ptr<EepromMemory>> memories;
    memories.emplace_back(std::shared_ptr<EepromMemory>(), &head.StructureEeprom());
    for (const uint8_t address : head.Description().additionalDataEeproms) {
        memories.push_back(head.AdditionalDataEeprom(address));
    }
    if (head.SensorCompensationEeprom()) {
        memories.push_back(head.SensorCompensationEeprom());
    }
    return memories;
}

std::vector<Bytes> ContentsOf(SimulatedHead& head) {
    std::vector<Bytes> contents;
    for (const auto& memory : KeptMemories(head)) {
        contents.push_back(memory->Contents());
    }
    return contents;
}

// The host's writes, with the write enable (PCI register 251) and protection (0x2F) open: a few
// bytes into each kept EEPROM, each memory's own.
void WriteIntoEveryMemory(SimulatedHead& head) {
    const uint8_t enable[] = {1};
    head.Controller().SetRegister(SimulatedHead::kRegisterEepromWriteEnable, enable);
    head.SetProtectedAccess(true);
    uint8_t mark = 0x5A;
    for (const auto& memory : KeptMemories(head)) {
        const Bytes bytes{mark, static_cast<uint8_t>(mark + 1), static_cast<uint8_t>(mark + 2)};
        ASSERT_EQ(memory->WriteAt(16, bytes), I2CResult::Ack);
        ++mark;
    }
}

std::filesystem::path KeptFile(const CameraDescription& camera) {
    return KeptStateFile::PathIn(KeptStateFile::Folder(), camera.serialNumber);
}

class KeptHeadStateTest : public ::testing::TestWithParam<const char*> {};

// The description's kinds of memory: PCI device-80 pages, the intensifier record, a USB head
// with its stored pattern files, a USB head with a sensor compensation EEPROM.
INSTANTIATE_TEST_SUITE_P(EveryMedium, KeptHeadStateTest,
                         ::testing::Values("default.ini", "pci-intensified.ini",
                                           "usb-vexa-ultra-stored-pattern.ini", "usb-kolm-xl.ini"));

TEST_P(KeptHeadStateTest, ANewHeadOnTheSameSerialStartsFromWhatTheHostWrote) {
    const CameraDescription camera = Shipped(GetParam());
    std::vector<Bytes> written;
    std::vector<Bytes> factory;
    {
        SimulatedHead head(camera);
        EXPECT_FALSE(head.KeptState().Restored());
        factory = ContentsOf(head);
        WriteIntoEveryMemory(head);
        written = ContentsOf(head);
    }
    ASSERT_NE(written, factory);
    EXPECT_TRUE(std::filesystem::is_regular_file(KeptFile(camera)));

    SimulatedHead again(camera);
    EXPECT_TRUE(again.KeptState().Restored());
    EXPECT_EQ(ContentsOf(again), written);
}

TEST_P(KeptHeadStateTest, AFactoryResetStartsFromTheDescriptionAndForgetsTheFile) {
    const CameraDescription camera = Shipped(GetParam());
    std::vector<Bytes> factory;
    {
        SimulatedHead head(camera);
        factory = ContentsOf(head);
        WriteIntoEveryMemory(head);
    }
    {
        const OrvelTest::ScopedEnvironment reset(KeptStateFile::kFactoryResetVariable, "1");
        SimulatedHead head(camera);
        EXPECT_FALSE(head.KeptState().Restored());
        EXPECT_EQ(ContentsOf(head), factory);
    }
    EXPECT_FALSE(std::filesystem::exists(KeptFile(camera)));
    SimulatedHead after(camera);
    EXPECT_EQ(ContentsOf(after), factory);
}

// A kept file the head cannot trust, made from a good one.
struct Damage {
    const char* name;
    void (*apply)(const std::filesystem::path& file);
    const char* said;
};

Bytes FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Replace(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

const Damage kDamages[] = {
    {"cut short",
     [](const std::filesystem::path& file) {
         Bytes bytes = FileBytes(file);
         bytes.resize(bytes.size() / 2);
         Replace(file, bytes);
     },
     "damaged"},
    {"a byte flipped",
     [](const std::filesystem::path& file) {
         Bytes bytes = FileBytes(file);
         bytes[bytes.size() / 3] ^= 0x10;
         Replace(file, bytes);
     },
     "damaged"},
    {"empty", [](const std::filesystem::path& file) { Replace(file, {}); },
     "not a kept-state file"},
    {"text",
     [](const std::filesystem::path& file) {
         const std::string text = "[Camera1]\nSerialNumber=9701\n";
         Replace(file, Bytes(text.begin(), text.end()));
     },
     "not a kept-state file"},
    {"a folder",
     [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         std::filesystem::create_directory(file);
     },
     "unreadable"},
    {"of another description",
     [](const std::filesystem::path& file) {
         // Kept by a camera of the same serial whose factory structure differs.
         CameraDescription other = Shipped("default.ini");
         other.structure.push_back({"szCameraFriendlyName", "Another camera"});
         {
             SimulatedHead head(other);
             WriteIntoEveryMemory(head);
         }
         ASSERT_TRUE(std::filesystem::exists(file));
     },
     "another description"},
    {"of another layout",
     [](const std::filesystem::path& file) {
         KeptStateFile::Contents contents =
             std::get<KeptStateFile::Contents>(KeptStateFile::Read(file));
         contents.memories.back().bytes.resize(contents.memories.back().bytes.size() / 2);
         ASSERT_EQ(KeptStateFile::Write(file, contents), "");
     },
     "another description"},
};

class UntrustedFileTest : public ::testing::TestWithParam<Damage> {};

INSTANTIATE_TEST_SUITE_P(EveryDamage, UntrustedFileTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::erase(name, ' ');
                             std::erase(name, '-');
                             return name;
                         });

TEST_P(UntrustedFileTest, IsLeftUnusedWithALineAndTheFactoryStateServes) {
    const CameraDescription camera = Shipped("default.ini");
    std::vector<Bytes> factory;
    {
        SimulatedHead head(camera);
        factory = ContentsOf(head);
        WriteIntoEveryMemory(head);
    }
    const std::filesystem::path file = KeptFile(camera);
    GetParam().apply(file);
    ::testing::internal::CaptureStderr();
    {
        SimulatedHead head(camera);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(head.KeptState().Restored());
        EXPECT_EQ(ContentsOf(head), factory);
        EXPECT_NE(said.find("orvelsim: camera 9701: " + file.string()), std::string::npos) << said;
        EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
        EXPECT_NE(said.find("starts from its factory state"), std::string::npos) << said;
    }
}

// Two heads on one serial (two processes on one camera) write by turns while a reader keeps
// reading the file: it always finds a whole file, and no fresh file is left beside it.
TEST(KeptHeadState, WritersReplaceTheFileWholeAndLeaveNothingBeside) {
    const CameraDescription camera = Shipped("default.ini");
    SimulatedHead first(camera);
    SimulatedHead second(camera);
    const std::filesystem::path file = KeptFile(camera);
    WriteIntoEveryMemory(first);
    WriteIntoEveryMemory(second);
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (writing.load() || reads.load() == 0) {
            const auto read = KeptStateFile::Read(file);
            torn += std::holds_alternative<std::string>(read) ? 1 : 0;
            ++reads;
        }
    });
    std::vector<std::thread> writers;
    for (SimulatedHead* head : {&first, &second}) {
        writers.emplace_back([head] {
            for (int i = 0; i < 200; ++i) {
                const uint8_t byte[] = {static_cast<uint8_t>(i)};
                head->StructureEeprom().WriteAt(64, byte);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    writing = false;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{file.filename().string()});
}

// The folder: the variable's, else the user's state folder.
TEST(KeptStateFile, FolderIsTheVariablesElseTheUsersStateFolder) {
    struct Case {
        const char* chosen;
        const char* stateHome;
        const char* home;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"/kept/here", "/state", "/home/u", "/kept/here"},
        {"", "/state", "/home/u", "/state/orvel/sim"},
        {nullptr, "/state", "/home/u", "/state/orvel/sim"},
        {nullptr, "relative/state", "/home/u", "/home/u/.local/state/orvel/sim"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/state/orvel/sim"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        const OrvelTest::ScopedEnvironment chosen(KeptStateFile::kFolderVariable, c.chosen);
        const OrvelTest::ScopedEnvironment stateHome("XDG_STATE_HOME", c.stateHome);
        const OrvelTest::ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(KeptStateFile::Folder(), c.expected) << (c.chosen ? c.chosen : "(unset)");
    }
    EXPECT_EQ(KeptStateFile::PathIn("/kept", 9701), std::filesystem::path("/kept/9701.state"));
}

TEST(KeptStateFile, FactoryResetIsAnyValueButZero) {
    for (const auto& [value, reset] : {std::pair<const char*, bool>{nullptr, false},
                                       {"", false},
                                       {"0", false},
                                       {"1", true},
                                       {"yes", true}}) {
        const OrvelTest::ScopedEnvironment variable(KeptStateFile::kFactoryResetVariable, value);
        EXPECT_EQ(KeptStateFile::FactoryResetRequested(), reset) << (value ? value : "(unset)");
    }
}

}  // namespace
