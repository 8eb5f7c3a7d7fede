// The GPIB bus against the fake wrapper library: the calls and their arguments, a missing library
// or one of the 31 entry points missing, and the one bus the process's head controllers share.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include "ddg/GPIBEntryPoints.h"
#include "ddg/GpibBus.h"
#include "head/MicroSimulation.h"
#include "support/ScopedEnvironment.h"
#include "support/SimulatedGpibLibrary.h"
#include "support/TempDirectory.h"

namespace {

using OrvelSim::GpibInstrumentModel;
using OrvelTest::SimulatedGpibLibrary;

class GpibBusTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mLibrary.IsOpen()) << SimulatedGpibLibrary::Path(); }

    SimulatedGpibLibrary mLibrary;
};

// Every operation of an unavailable bus returns at once, with 0 where it answers.
void ExpectNoOperations(const TGpibBus& bus) {
    EXPECT_FALSE(bus.IsAvailable());
    bus.SendIFC(0);
    EXPECT_EQ(bus.Config(0, 3, 11), 0);
    const std::array<uint16_t, 1> addresses{15};
    bus.EnableRemote(0, addresses);
    bus.Send(0, 15, "ES", 1);
    int16_t status = -1;
    bus.ReadStatusByte(0, 15, status);
    EXPECT_EQ(status, 0);
    std::array<uint8_t, 10> answer{};
    bus.Receive(0, 15, answer, 0x100);
    EXPECT_EQ(bus.GetStatus(), 0) << "no error bit for a caller to find";
}

TEST_F(GpibBusTest, OperationsReachTheWrapperWithTheirArguments) {
    ASSERT_TRUE(mLibrary.Attach(1, 15, GpibInstrumentModel::DG535));
    const TGpibBus bus;
    ASSERT_TRUE(bus.IsAvailable());

    bus.SendIFC(1);
    EXPECT_EQ(bus.Config(1, 3, 11), OrvelGpib::kStatusComplete);
    const std::array<uint16_t, 1> addresses{15};
    bus.EnableRemote(1, addresses);
    bus.Send(1, 15, "ES", 1);
    int16_t status = -1;
    bus.ReadStatusByte(1, 15, status);
    EXPECT_EQ(status, 0);
    std::array<uint8_t, 10> answer{};
    bus.Receive(1, 15, answer, 0x100);
    EXPECT_EQ(answer[0], '0');
    EXPECT_EQ(bus.GetStatus(), OrvelGpib::kStatusComplete | OrvelGpib::kStatusEnd);

    const std::vector<std::string> functions{"ov_SendIFC", "ov_ibconfig",       "ov_EnableRemote",
                                             "ov_Send",    "ov_ReadStatusByte", "ov_Receive"};
    EXPECT_EQ(mLibrary.Functions(), functions);
    const std::vector<OrvelTest::GpibCall> calls = mLibrary.Calls();
    EXPECT_EQ(calls[1].argument, 3);
    EXPECT_EQ(calls[1].value, 11);
    EXPECT_EQ(calls[2].text, "15") << "the list's end mark is not an address";
    EXPECT_EQ(calls[3].text, "ES");
    EXPECT_EQ(calls[3].argument, 1);
    EXPECT_EQ(calls[5].argument, 10);
    EXPECT_EQ(calls[5].value, 0x100);
}

TEST_F(GpibBusTest, WithoutTheLibraryEveryOperationDoesNothing) {
    const OrvelTest::TempDirectory empty;
    const OrvelTest::ScopedEnvironment directory("ORVEL_SIM_LIBS", empty.Path().c_str());
    const TGpibBus bus;
    ExpectNoOperations(bus);
    EXPECT_TRUE(mLibrary.Calls().empty());
}

// The variant carries every routine the SDK calls but not ov_WaitSRQ: all 31 are required.
TEST_F(GpibBusTest, ALibraryWithThirtyOfTheNamesIsNotUsed) {
    const std::string variant = SimulatedGpibLibrary::Directory() + "/variants/ovgpib-partial";
    SimulatedGpibLibrary partial(variant + "/" + OrvelSim::kFakeGpibLibraryName);
    ASSERT_TRUE(partial.IsOpen());
    void* const handle =
        ::dlopen((variant + "/" + OrvelSim::kFakeGpibLibraryName).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(::dlsym(handle, "ov_ReadStatusByte"), nullptr);
    EXPECT_EQ(::dlsym(handle, "ov_WaitSRQ"), nullptr);
    ::dlclose(handle);

    const OrvelTest::ScopedEnvironment directory("ORVEL_SIM_LIBS", variant.c_str());
    const TGpibBus bus;
    ExpectNoOperations(bus);
    EXPECT_TRUE(partial.Calls().empty());
}

TEST_F(GpibBusTest, HoldersOnManyThreadsShareOneBus) {
    std::array<std::shared_ptr<TGpibBus>, 8> held;
    std::vector<std::thread> threads;
    for (std::shared_ptr<TGpibBus>& bus : held) {
        threads.emplace_back([&bus] { bus = TGpibBus::Acquire(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::shared_ptr<TGpibBus>& bus : held) {
        EXPECT_EQ(bus, held.front());
    }
}

// Through the head controllers that create it: the second binds nothing of its own, the bus
// lasts while either lives, and a head controller made after both are gone binds the library
// anew. The test holds no library handle of its own here, so the unload is visible.
class GpibBusOfHeadControllers : public OrvelTest::MicroPciTest {
protected:
    static bool LibraryLoaded() {
        void* const handle = ::dlopen(SimulatedGpibLibrary::Path().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) {
            return false;
        }
        ::dlclose(handle);
        return true;
    }
};

TEST_F(GpibBusOfHeadControllers, TwoHeadControllersShareOneBindingAndALaterOneBindsAnew) {
    ASSERT_FALSE(LibraryLoaded()) << "something else in this process holds the library";
    auto first = std::make_unique<Micro>(IniPath().c_str(), 0, nullptr);
    ASSERT_NE(first->GetGpibBus(), nullptr);
    EXPECT_TRUE(first->GetGpibBus()->IsAvailable());
    EXPECT_TRUE(LibraryLoaded());
    auto second = std::make_unique<Micro>(IniPath().c_str(), 0, nullptr);
    EXPECT_EQ(second->GetGpibBus(), first->GetGpibBus()) << "the library is loaded once";

    first.reset();
    EXPECT_TRUE(LibraryLoaded()) << "the other head controller still holds the bus";
    ASSERT_NE(second->GetGpibBus(), nullptr);
    EXPECT_TRUE(second->GetGpibBus()->IsAvailable());
    second.reset();
    EXPECT_FALSE(LibraryLoaded()) << "the last holder's going unloads the library";

    const Micro later(IniPath().c_str(), 0, nullptr);
    ASSERT_NE(later.GetGpibBus(), nullptr);
    EXPECT_TRUE(later.GetGpibBus()->IsAvailable());
    EXPECT_TRUE(LibraryLoaded());
}

}  // namespace
