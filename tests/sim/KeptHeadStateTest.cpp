// A simulated camera keeps its EEPROMs between processes: what the host writes is in the file of
// its serial and factory state (and its journal until the file is replaced), a new head of the
// same description starts from it, a head of another description keeps a file of its own, a
// factory reset or a file it cannot trust (damaged, of another description or layout) gives the
// description's factory state and a line that says why, the file is only ever replaced whole,
// and an acknowledged write outlives a kill.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/KeptHeadState.h"
#include "sim/head/KeptStateFile.h"
#include "sim/head/KeptStateJournal.h"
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

// default.ini's head with its structure on the device-80 pages (2 KiB): a few hundred writes'
// journal outgrows its memories, so the file is replaced while they go on.
CameraDescription SmallMemoryHead() {
    CameraDescription camera = Shipped("default.ini");
    camera.eepromMedium = EepromMedium::Device80Pages;
    return camera;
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

// The description's camera with another factory structure but the same serial.
CameraDescription AnotherOfTheSameSerial(const char* file) {
    CameraDescription other = Shipped(file);
    other.structure.push_back({"szCameraFriendlyName", "Another camera"});
    return other;
}

// The files in the kept-state folder.
std::vector<std::string> FolderNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(KeptStateFile::Folder())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class KeptHeadStateTest : public ::testing::TestWithParam<const char*> {};

// The description's kinds of memory: a PCI device-81 structure, the intensifier record, a USB
// head with its stored pattern files, a USB head with a sensor compensation EEPROM.
INSTANTIATE_TEST_SUITE_P(EveryMedium, KeptHeadStateTest,
                         ::testing::Values("default.ini", "pci-intensified.ini",
                                           "usb-vexa-ultra-stored-pattern.ini", "usb-kolm-xl.ini"));

TEST_P(KeptHeadStateTest, ANewHeadOnTheSameSerialStartsFromWhatTheHostWrote) {
    const CameraDescription camera = Shipped(GetParam());
    std::vector<Bytes> written;
    std::vector<Bytes> factory;
    std::filesystem::path file;
    {
        SimulatedHead head(camera);
        EXPECT_FALSE(head.KeptState().Restored());
        factory = ContentsOf(head);
        WriteIntoEveryMemory(head);
        written = ContentsOf(head);
        file = head.KeptState().File();
    }
    ASSERT_NE(written, factory);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{file.filename().string()})
        << "the file replaced when the head went, its journal gone";

    SimulatedHead again(camera);
    EXPECT_TRUE(again.KeptState().Restored());
    EXPECT_EQ(ContentsOf(again), written);
}

TEST_P(KeptHeadStateTest, AFactoryResetStartsFromTheDescriptionAndForgetsTheFile) {
    const CameraDescription camera = Shipped(GetParam());
    std::vector<Bytes> factory;
    std::filesystem::path file;
    {
        SimulatedHead head(camera);
        factory = ContentsOf(head);
        WriteIntoEveryMemory(head);
        file = head.KeptState().File();
    }
    {
        const OrvelTest::ScopedEnvironment reset(KeptStateFile::kFactoryResetVariable, "1");
        SimulatedHead head(camera);
        EXPECT_FALSE(head.KeptState().Restored());
        EXPECT_EQ(ContentsOf(head), factory);
    }
    EXPECT_FALSE(std::filesystem::exists(file));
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
         // The file of a camera of the same serial whose factory structure differs, put in
         // this one's place.
         std::filesystem::path other;
         {
             SimulatedHead head(AnotherOfTheSameSerial("default.ini"));
             WriteIntoEveryMemory(head);
             other = head.KeptState().File();
         }
         ASSERT_NE(other, file);
         std::filesystem::copy_file(other, file, std::filesystem::copy_options::overwrite_existing);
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
    std::filesystem::path file;
    {
        SimulatedHead head(camera);
        factory = ContentsOf(head);
        WriteIntoEveryMemory(head);
        file = head.KeptState().File();
    }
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
// reading the file: it always finds a whole file, and no fresh file is left beside it and its
// journal.
TEST(KeptHeadState, WritersReplaceTheFileWholeAndLeaveNothingBeside) {
    const CameraDescription camera = SmallMemoryHead();
    SimulatedHead first(camera);
    SimulatedHead second(camera);
    const std::filesystem::path file = first.KeptState().File();
    WriteIntoEveryMemory(first);
    WriteIntoEveryMemory(second);
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (writing.load() || reads.load() == 0) {
            // Until the journal first outgrows the memories there is no file yet.
            const auto read = KeptStateFile::Read(file);
            const std::string* reason = std::get_if<std::string>(&read);
            torn += reason != nullptr && !reason->empty() ? 1 : 0;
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
    EXPECT_EQ(FolderNames(),
              (std::vector<std::string>{file.filename().string(),
                                        KeptStateJournal::PathOf(file).filename().string()}));
}

// Two descriptions of one serial with different factory memories (a user who calibrates one
// camera and then tries another) keep files of their own: each finds its own writes again.
TEST(KeptHeadState, DescriptionsOfOneSerialKeepEachOthersMemories) {
    const CameraDescription camera = Shipped("usb-kolm-xl.ini");
    const CameraDescription other = AnotherOfTheSameSerial("usb-kolm-xl.ini");
    std::vector<Bytes> written;
    std::vector<Bytes> otherWritten;
    ::testing::internal::CaptureStderr();
    {
        SimulatedHead head(camera);
        WriteIntoEveryMemory(head);
        written = ContentsOf(head);
    }
    {
        SimulatedHead head(other);
        EXPECT_FALSE(head.KeptState().Restored());
        const uint8_t mark[] = {0xC3};
        head.SetProtectedAccess(true);
        ASSERT_EQ(head.StructureEeprom().WriteAt(20, mark), I2CResult::Ack);
        otherWritten = ContentsOf(head);
    }
    SimulatedHead again(camera);
    SimulatedHead otherAgain(other);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(again.KeptState().Restored());
    EXPECT_EQ(ContentsOf(again), written);
    EXPECT_TRUE(otherAgain.KeptState().Restored());
    EXPECT_EQ(ContentsOf(otherAgain), otherWritten);
    EXPECT_EQ(said.find("another description"), std::string::npos) << said;
}

// Writes that a process acknowledged before it was killed are kept, those before the file was
// last replaced and those only in the journal alike, and the kill leaves no torn file.
TEST(KeptHeadState, AcknowledgedWritesOutliveAKill) {
    const CameraDescription camera = SmallMemoryHead();
    constexpr int kWrites = 300;  // more journal than the memories: the file is replaced midway
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SimulatedHead head(camera);
        WriteIntoEveryMemory(head);
        for (int i = 0; i < kWrites; ++i) {
            const uint8_t byte[] = {static_cast<uint8_t>(i)};
            if (head.StructureEeprom().WriteAt(64 + i % 2, byte) != I2CResult::Ack) {
                ::_exit(1);
            }
        }
        ::raise(SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    SimulatedHead again(camera);
    EXPECT_TRUE(again.KeptState().Restored());
    const std::vector<Bytes> kept = ContentsOf(again);
    EXPECT_EQ(kept[0][64], static_cast<uint8_t>(kWrites - 2));
    EXPECT_EQ(kept[0][65], static_cast<uint8_t>(kWrites - 1));
    EXPECT_EQ(kept[0][16], 0x5A);
    const auto file = KeptStateFile::Read(again.KeptState().File());
    EXPECT_TRUE(std::holds_alternative<KeptStateFile::Contents>(file));
}

// A process killed while it wrote the file leaves its fresh file beside it: the next read or write
// removes it, but not one a live writer still holds.
TEST(KeptStateFile, StaleFreshFilesGoAtTheNextReadOrWrite) {
    const std::filesystem::path file = KeptStateFile::Folder() / "9701-0123456789abcdef.state";
    std::filesystem::create_directories(file.parent_path());
    const KeptStateFile::Contents contents{9701, 1, {{"memory", Bytes(64, 7)}}};
    const auto stale = [&](const char* suffix) {
        const std::filesystem::path fresh = file.string() + suffix;
        std::ofstream(fresh) << "half a file";
        return fresh;
    };
    for (const bool reading : {true, false}) {
        SCOPED_TRACE(reading ? "read" : "write");
        const std::filesystem::path killed = stale(".fresh-a1B2c3");
        const std::filesystem::path held = stale(".fresh-HeLd00");
        const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        const std::filesystem::path other = stale(".journal");
        if (reading) {
            KeptStateFile::Read(file);
        } else {
            ASSERT_EQ(KeptStateFile::Write(file, contents), "");
        }
        EXPECT_FALSE(std::filesystem::exists(killed));
        EXPECT_TRUE(std::filesystem::exists(held));
        EXPECT_TRUE(std::filesystem::exists(other));
        ::close(holder);
        std::filesystem::remove(held);
        std::filesystem::remove(other);
    }
    EXPECT_EQ(std::get<KeptStateFile::Contents>(KeptStateFile::Read(file)), contents);
}

// A journal's records count up to the first torn or foreign one.
TEST(KeptStateJournal, ReadStopsAtATornOrForeignRecord) {
    const std::filesystem::path journal = KeptStateFile::Folder() / "journal";
    std::filesystem::create_directories(journal.parent_path());
    const KeptStateJournal::Write first{0, 10, {1, 2, 3}};
    const KeptStateJournal::Write second{1, 65535, {4, 5}};
    const Bytes whole = [&] {
        Bytes bytes = KeptStateJournal::Encode(first, 77);
        const Bytes next = KeptStateJournal::Encode(second, 77);
        bytes.insert(bytes.end(), next.begin(), next.end());
        return bytes;
    }();
    Replace(journal, whole);
    EXPECT_EQ(KeptStateJournal::Read(journal, 77),
              (std::vector<KeptStateJournal::Write>{first, second}));
    EXPECT_EQ(KeptStateJournal::Read(journal, 78), std::vector<KeptStateJournal::Write>{});
    Replace(journal, Bytes(whole.begin(), whole.end() - 1));
    EXPECT_EQ(KeptStateJournal::Read(journal, 77), std::vector<KeptStateJournal::Write>{first});
    EXPECT_EQ(KeptStateJournal::Read(KeptStateFile::Folder() / "none", 77),
              std::vector<KeptStateJournal::Write>{});
}

// A kill at any moment leaves the writes acknowledged so far: after a torn record that an earlier
// kill left at the journal's start (beside a file the head refuses, or a good one), and for a
// write longer than its memory, which wraps as it did in the memory.
TEST(KeptHeadState, AWriteAcknowledgedAfterATornRecordOrWrappingItsMemoryOutlivesAKill) {
    struct Case {
        const char* name;
        std::vector<size_t> sizes;
        std::function<void(const std::filesystem::path& file)>
            before;  // earlier processes' leavings
        uint32_t memory;
        size_t address;
        std::string bytes;
    };
    const Bytes torn{1, 2, 3, 4, 5};  // shorter than a record's header
    const Case cases[] = {
        {"a refused file and a torn journal",
         {600},
         [&](const std::filesystem::path& file) {
             Replace(file, Bytes{'n', 'o', 't', ' ', 'k', 'e', 'p', 't'});
             Replace(KeptStateJournal::PathOf(file), torn);
         },
         0,
         2,
         "ABCD"},
        {"a good file and a torn journal",
         {600},
         [&](const std::filesystem::path& file) {
             ASSERT_TRUE(
                 std::holds_alternative<KeptStateFile::Contents>(KeptStateFile::Read(file)));
             Replace(KeptStateJournal::PathOf(file), torn);
         },
         0,
         2,
         "ABCD"},
        {"a write longer than its memory",
         {16, 600},
         [](const std::filesystem::path&) {},
         0,
         0,
         "defghijklmnopqrstuvw"},
    };
    const FaultSwitches faults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = KeptStateFile::Folder() / "kills";
        std::filesystem::remove_all(folder);
        std::vector<KeptHeadState::NamedMemory> memories;
        for (const size_t size : c.sizes) {
            memories.emplace_back("memory " + std::to_string(memories.size()),
                                  std::make_shared<EepromMemory>(size, faults));
        }
        // A process's head: its memories start from their factory state (blank), then what is kept.
        const auto head = [&] {
            for (const auto& [name, memory] : memories) {
                memory->Load(Bytes(memory->Size(), EepromMemory::kBlank), 0);
            }
            return std::make_unique<KeptHeadState>(9801, "bare", memories, folder, false);
        };
        std::filesystem::path file;
        {
            // A first process leaves a good file: one write, kept as the head goes.
            const auto first = head();
            const uint8_t mark[] = {0x77};
            ASSERT_EQ(memories[0].second->WriteAt(1, mark), I2CResult::Ack);
            file = first->File();
        }
        c.before(file);
        std::vector<Bytes> acknowledged;
        std::vector<std::pair<std::filesystem::path, Bytes>> disk;
        {
            const auto writer = head();
            const Bytes bytes(c.bytes.begin(), c.bytes.end());
            ASSERT_EQ(memories[c.memory].second->WriteAt(c.address, bytes), I2CResult::Ack);
            for (const auto& [name, memory] : memories) {
                acknowledged.push_back(memory->Contents());
            }
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                disk.emplace_back(entry.path(), FileBytes(entry.path()));
            }
        }
        // What the kill left: the files as they were after the write, not as the head left them.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const auto& [path, bytes] : disk) {
            Replace(path, bytes);
        }
        const auto again = head();
        for (size_t i = 0; i < memories.size(); ++i) {
            EXPECT_EQ(memories[i].second->Contents(), acknowledged[i]) << memories[i].first;
        }
    }
}

// A file kept before the file's name carried the factory state is taken over by the head of that
// factory state, and replaced by its own.
TEST(KeptHeadState, AFileOfTheSerialAloneIsTakenOverByItsFactoryState) {
    const CameraDescription camera = Shipped("default.ini");
    std::vector<Bytes> written;
    std::filesystem::path file;
    {
        SimulatedHead head(camera);
        WriteIntoEveryMemory(head);
        written = ContentsOf(head);
        file = head.KeptState().File();
    }
    const std::filesystem::path unkeyed =
        KeptStateFile::UnkeyedPathIn(KeptStateFile::Folder(), camera.serialNumber);
    std::filesystem::rename(file, unkeyed);
    {
        SimulatedHead other(AnotherOfTheSameSerial("default.ini"));
        EXPECT_FALSE(other.KeptState().Restored());
    }
    EXPECT_TRUE(std::filesystem::exists(unkeyed)) << "another factory state leaves it alone";
    SimulatedHead again(camera);
    EXPECT_TRUE(again.KeptState().Restored());
    EXPECT_EQ(ContentsOf(again), written);
    EXPECT_FALSE(std::filesystem::exists(unkeyed));
    EXPECT_TRUE(std::filesystem::exists(file));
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
    EXPECT_EQ(KeptStateFile::PathIn("/kept", 9701, 0x12345678abcdefULL),
              std::filesystem::path("/kept/9701-0012345678abcdef.state"));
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
