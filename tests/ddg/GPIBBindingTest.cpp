// The GPIB wrapper binding against the fake wrapper library: the calls and their arguments, a
// missing library or entry point, and the one binding the process shares.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include "ddg/GPIBBinding.h"
#include "support/ScopedEnvironment.h"
#include "support/SimulatedGpibLibrary.h"
#include "support/TempDirectory.h"

namespace {

using OrvelSim::GpibInstrumentModel;
using OrvelTest::SimulatedGpibLibrary;

// Drives the binding against a fake wrapper library that records the calls reaching it, which the
// tests read back through their own handle. A binding looks for the library when it is created, so
// the environment override that redirects the search has to be in place first. If the library or a
// needed entry point is missing, the operations turn into no-ops. Acquire hands out one shared
// binding that lives as long as its holders do.
class GpibBinding : public ::testing::Test {
protected:
    // A fatal assertion in SetUp also skips the test body, so no test runs against a library that
    // failed to open.
    void SetUp() override { ASSERT_TRUE(mLibrary.IsOpen()) << SimulatedGpibLibrary::Path(); }

    SimulatedGpibLibrary mLibrary;
};

TEST_F(GpibBinding, OperationsReachTheWrapperWithTheirArguments) {
    ASSERT_TRUE(mLibrary.Attach(1, 15, GpibInstrumentModel::DG535));
    const TGPIBBinding binding;
    ASSERT_TRUE(binding.IsLoaded());

    binding.ov_SendIFC(1);
    EXPECT_EQ(binding.ov_ibconfig(1, 3, 11), OrvelGpib::kStatusComplete);
    // The list is passed without an end mark; the recorded text must show address 15 alone.
    const std::array<uint16_t, 1> addresses{15};
    binding.ov_EnableRemote(1, addresses);
    binding.ov_Send(1, 15, "ES", 1);
    // Starting from -1 shows that the 0 below was written by the call.
    int16_t status = -1;
    binding.ov_ReadStatusByte(1, 15, status);
    EXPECT_EQ(status, 0);
    std::array<uint8_t, 10> answer{};
    binding.ov_Receive(1, 15, answer, 0x100);
    EXPECT_EQ(answer[0], '0');
    EXPECT_EQ(binding.ov_getibsta(), OrvelGpib::kStatusComplete | OrvelGpib::kStatusEnd);

    const std::vector<std::string> functions{"ov_SendIFC", "ov_ibconfig",       "ov_EnableRemote",
                                             "ov_Send",    "ov_ReadStatusByte", "ov_Receive"};
    // The status read by ov_getibsta is absent because the fake does not record it. The indices
    // into the recorded calls below follow this order.
    EXPECT_EQ(mLibrary.Functions(), functions);
    const std::vector<OrvelTest::GpibCall> calls = mLibrary.Calls();
    EXPECT_EQ(calls[1].argument, 3);
    EXPECT_EQ(calls[1].value, 11);
    EXPECT_EQ(calls[2].text, "15") << "the list's end mark is not an address";
    EXPECT_EQ(calls[3].text, "ES");
    EXPECT_EQ(calls[3].argument, 1);
    // The 10 is the size of the answer array, so the buffer's own length limits the read.
    EXPECT_EQ(calls[5].argument, 10);
    EXPECT_EQ(calls[5].value, 0x100);
}

TEST_F(GpibBinding, WithoutTheLibraryEveryOperationDoesNothing) {
    const OrvelTest::TempDirectory empty;
    // Declared after the directory and before the binding, so it is in force while the binding
    // loads and is undone before the directory goes.
    const OrvelTest::ScopedEnvironment directory("ORVEL_SIM_LIBS", empty.Path().c_str());
    const TGPIBBinding binding;
    EXPECT_FALSE(binding.IsLoaded());

    binding.ov_SendIFC(0);
    EXPECT_EQ(binding.ov_ibconfig(0, 3, 11), 0);
    binding.ov_Send(0, 15, "ES", 1);
    int16_t status = -1;
    binding.ov_ReadStatusByte(0, 15, status);
    EXPECT_EQ(status, 0);
    // A caller that checks only the status word cannot tell this from success; IsLoaded is what
    // reveals the missing library.
    EXPECT_EQ(binding.ov_getibsta(), 0) << "no error bit for a caller to find";
    EXPECT_TRUE(mLibrary.Calls().empty());
}

TEST_F(GpibBinding, ALibraryWithoutAnEntryPointTheSdkCallsIsNotUsed) {
    const std::string variant = SimulatedGpibLibrary::Directory() + "/variants/ovgpib-partial";
    SimulatedGpibLibrary partial(variant + "/" + OrvelSim::kFakeGpibLibraryName);
    ASSERT_TRUE(partial.IsOpen());
    const OrvelTest::ScopedEnvironment directory("ORVEL_SIM_LIBS", variant.c_str());
    const TGPIBBinding binding;
    EXPECT_FALSE(binding.IsLoaded()) << "the variant lacks ov_ReadStatusByte";
    // One missing entry point disables the whole binding, so even this call, which is not the
    // missing one, must not reach the partial library.
    binding.ov_SendIFC(0);
    EXPECT_TRUE(partial.Calls().empty());
}

TEST_F(GpibBinding, OneBindingIsSharedUntilItsLastHolderLetsGo) {
    std::shared_ptr<TGPIBBinding> first = TGPIBBinding::Acquire();
    std::shared_ptr<TGPIBBinding> second = TGPIBBinding::Acquire();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->IsLoaded());

    // A weak pointer observes the binding without holding it, so expiry after the second reset
    // proves that Acquire keeps no owning reference of its own.
    const std::weak_ptr<TGPIBBinding> watch = first;
    first.reset();
    EXPECT_FALSE(watch.expired()) << "the second holder keeps it";
    second.reset();
    EXPECT_TRUE(watch.expired());

    const std::shared_ptr<TGPIBBinding> again = TGPIBBinding::Acquire();
    EXPECT_TRUE(again->IsLoaded()) << "a later holder loads the library anew";
}

TEST_F(GpibBinding, HoldersOnManyThreadsShareOneBinding) {
    std::array<std::shared_ptr<TGPIBBinding>, 8> held;
    std::vector<std::thread> threads;
    for (std::shared_ptr<TGPIBBinding>& binding : held) {
        // The lambda captures the array element itself, not the loop variable, so the reference
        // stays valid after the iteration, and each thread writes a different element without a
        // lock.
        threads.emplace_back([&binding] { binding = TGPIBBinding::Acquire(); });
    }
    // Joining comes before the comparison because it makes the threads' writes visible here.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::shared_ptr<TGPIBBinding>& binding : held) {
        EXPECT_EQ(binding, held.front());
    }
}

}  // namespace
