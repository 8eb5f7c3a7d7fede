/*
 * Checks named memory blocks that several objects, threads and processes open by name, number and
 * size. The first opener gets a zeroed block and later ones share it. The block lasts until its
 * last user closes it or dies, after which the same name starts afresh. Tests tell sharing from a
 * new block in two ways: by AlreadyExisted and by marker bytes written through one view and read
 * through another. The last two tests race openers against each other and against closers.
 */
#include "util/SharedMemory.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ForkedChild.h"
#include "util/IpcName.h"

using OrvelTest::ChildChannel;
using OrvelTest::ForkedChild;
using OrvelTest::RunInChildProcess;
using OrvelUtility::TOrvelSharedMemory;

namespace {

constexpr uint32_t kBlockSize = 484;

bool AllZero(const uint8_t* data, uint32_t size) {
    return std::all_of(data, data + size, [](uint8_t byte) { return byte == 0; });
}

// Each test uses blocks named after itself and removes what a crashed child may leave behind.
class SharedMemory : public ::testing::Test {
protected:
    // Numbers 0 and 1 are the ones for which the tests expect a view. Unlinking a name that is
    // already gone merely fails, and the result is ignored.
    void TearDown() override {
        for (int number = 0; number < 2; ++number) {
            ::shm_unlink(OrvelPlatform::IpcName(mName + std::to_string(number)).c_str());
        }
    }

    const std::string mName =
        std::string("shm_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

}  // namespace

TEST_F(SharedMemory, FirstOpenerCreatesAZeroBlockAndTheSecondSharesIt) {
    TOrvelSharedMemory first(mName, 0, kBlockSize);
    ASSERT_NE(first.GetData(), nullptr);
    EXPECT_FALSE(first.AlreadyExisted());
    EXPECT_TRUE(AllZero(first.GetData(), kBlockSize));

    TOrvelSharedMemory second(mName, 0, kBlockSize);
    ASSERT_NE(second.GetData(), nullptr);
    EXPECT_TRUE(second.AlreadyExisted());
    // The last byte is used so that both views are shown to reach the full size.
    first.GetData()[kBlockSize - 1] = 0x5A;
    EXPECT_EQ(second.GetData()[kBlockSize - 1], 0x5A);
}

TEST_F(SharedMemory, NumberIsPartOfTheName) {
    TOrvelSharedMemory zero(mName, 0, kBlockSize);
    TOrvelSharedMemory one(mName, 1, kBlockSize);
    ASSERT_NE(zero.GetData(), nullptr);
    ASSERT_NE(one.GetData(), nullptr);
    EXPECT_FALSE(zero.AlreadyExisted());
    EXPECT_FALSE(one.AlreadyExisted());
    zero.GetData()[0] = 1;
    EXPECT_EQ(one.GetData()[0], 0);
}

TEST_F(SharedMemory, BlockEndsWithItsLastUserAndComesBackZero) {
    {
        TOrvelSharedMemory first(mName, 0, kBlockSize);
        TOrvelSharedMemory second(mName, 0, kBlockSize);
        ASSERT_NE(first.GetData(), nullptr);
        // Leaves a mark that the zero check below would find if the old block came back. Both
        // users close at the end of this scope, before the name is opened again.
        first.GetData()[3] = 0x77;
    }
    TOrvelSharedMemory again(mName, 0, kBlockSize);
    ASSERT_NE(again.GetData(), nullptr);
    EXPECT_FALSE(again.AlreadyExisted());
    EXPECT_TRUE(AllZero(again.GetData(), kBlockSize));
}

TEST_F(SharedMemory, BlockOutlivesAnEarlierUserWhileAnotherHasItOpen) {
    // Held by pointer so that it can be closed early, while the second object keeps the block in
    // use.
    auto first = std::make_unique<TOrvelSharedMemory>(mName, 0, kBlockSize);
    TOrvelSharedMemory second(mName, 0, kBlockSize);
    first->GetData()[9] = 0x42;
    first.reset();
    TOrvelSharedMemory third(mName, 0, kBlockSize);
    ASSERT_NE(third.GetData(), nullptr);
    EXPECT_TRUE(third.AlreadyExisted());
    EXPECT_EQ(third.GetData()[9], 0x42);
}

// A program's forked child shares the block's open file with it: its end is not the end of the
// block's last user, even where it closes the block as its exit handlers run.
TEST_F(SharedMemory, ForkedChildThatClosesTheBlockLeavesItToItsParent) {
    auto block = std::make_unique<TOrvelSharedMemory>(mName, 0, kBlockSize);
    ASSERT_NE(block->GetData(), nullptr);
    block->GetData()[5] = 0x6B;
    // Fork gives the child its own copy of the pointer, so the reset closes the block there only
    // and the parent's object stays open.
    EXPECT_EQ(RunInChildProcess([&block] {
                  block.reset();
                  return 0;
              }),
              0);
    TOrvelSharedMemory again(mName, 0, kBlockSize);
    ASSERT_NE(again.GetData(), nullptr);
    EXPECT_TRUE(again.AlreadyExisted());
    EXPECT_EQ(again.GetData()[5], 0x6B);
}

TEST_F(SharedMemory, BytesCrossBetweenProcesses) {
    TOrvelSharedMemory block(mName, 0, kBlockSize);
    ASSERT_NE(block.GetData(), nullptr);
    ASSERT_FALSE(block.AlreadyExisted());
    block.GetData()[7] = 0x5A;

    const std::string name = mName;
    // Each exit status names the check that failed: 1 for no view, 2 for a block that was not
    // shared, 3 for a wrong byte.
    const int status = RunInChildProcess([&name] {
        TOrvelSharedMemory theirs(name, 0, kBlockSize);
        if (theirs.GetData() == nullptr) {
            return 1;
        }
        if (!theirs.AlreadyExisted()) {
            return 2;
        }
        if (theirs.GetData()[7] != 0x5A) {
            return 3;
        }
        theirs.GetData()[8] = 0xA5;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(block.GetData()[8], 0xA5);
}

TEST_F(SharedMemory, SecondProcessSeesTheBlockTheFirstCreated) {
    const std::string name = mName;
    ForkedChild child([&name](const ChildChannel& channel) {
        TOrvelSharedMemory block(name, 0, kBlockSize);
        if (block.GetData() == nullptr || block.AlreadyExisted()) {
            return 1;
        }
        block.GetData()[0] = 0x11;
        // Sent only after byte 0 is written, so the parent opens a block that exists and is
        // filled. The child then waits for the parent's message, which follows the write of byte
        // 1, so neither side depends on timing.
        channel.Send('C');
        char go = 0;
        channel.Receive(go);
        return block.GetData()[1] == 0x22 ? 0 : 2;
    });
    ASSERT_TRUE(child.Started());
    char created = 0;
    ASSERT_TRUE(child.Channel().Receive(created));

    TOrvelSharedMemory block(mName, 0, kBlockSize);
    ASSERT_NE(block.GetData(), nullptr);
    EXPECT_TRUE(block.AlreadyExisted());
    EXPECT_EQ(block.GetData()[0], 0x11);
    block.GetData()[1] = 0x22;
    child.Channel().Send('G');
    // Waiting for the child to end also makes sure its block is closed before the last check.
    EXPECT_EQ(child.Wait(), 0);
    // The creator has gone; this process still has the block.
    EXPECT_EQ(block.GetData()[0], 0x11);
}

TEST_F(SharedMemory, BlockWhoseUsersAllDiedStartsAgainAsNew) {
    const std::string name = mName;
    const int status = RunInChildProcess([&name] {
        TOrvelSharedMemory block(name, 0, kBlockSize);
        if (block.GetData() == nullptr) {
            return 1;
        }
        // Filling the whole block means that any byte surviving the child's death would fail the
        // zero check below.
        std::fill(block.GetData(), block.GetData() + kBlockSize, uint8_t{0xFF});
        ::_exit(0);  // dies without closing, as a crash would
    });
    ASSERT_EQ(status, 0);

    TOrvelSharedMemory block(mName, 0, kBlockSize);
    ASSERT_NE(block.GetData(), nullptr);
    EXPECT_FALSE(block.AlreadyExisted());
    EXPECT_TRUE(AllZero(block.GetData(), kBlockSize));
}

TEST_F(SharedMemory, OpeningMoreThanTheExistingBlockIsRefused) {
    TOrvelSharedMemory first(mName, 0, kBlockSize);
    ASSERT_NE(first.GetData(), nullptr);
    TOrvelSharedMemory larger(mName, 0, kBlockSize * 2);
    // A request may be smaller than the existing block but not larger. The refused object has a
    // null view, so callers must test GetData before using it.
    EXPECT_EQ(larger.GetData(), nullptr);
    TOrvelSharedMemory smaller(mName, 0, kBlockSize / 2);
    ASSERT_NE(smaller.GetData(), nullptr);
    EXPECT_TRUE(smaller.AlreadyExisted());
}

TEST_F(SharedMemory, UnusableNameOrSizeGivesNoView) {
    struct Case {
        std::string name;
        int32_t number;
        uint32_t size;
    };
    const Case cases[] = {
        {std::string(255, 'm'), 0, kBlockSize},  // 256 characters with the number
        {std::string(300, 'm'), 7, kBlockSize},
        {mName, 0, 0},
    };
    for (const Case& c : cases) {
        TOrvelSharedMemory block(c.name, c.number, c.size);
        EXPECT_EQ(block.GetData(), nullptr) << c.name.size() << " " << c.size;
        // False here does not mean that a block was created, so this answer is meaningful only
        // when there is a view.
        EXPECT_FALSE(block.AlreadyExisted());
    }
}

TEST_F(SharedMemory, OpenersRacingForANewBlockAgreeOnOneCreator) {
    constexpr int kOpeners = 8;
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> ready{0};
        std::vector<std::unique_ptr<TOrvelSharedMemory>> blocks(kOpeners);
        std::vector<std::thread> openers;
        for (int i = 0; i < kOpeners; ++i) {
            openers.emplace_back([&, i] {
                // Each thread counts itself in and yields until all eight are present, so that the
                // opens overlap as closely as possible.
                ++ready;
                while (ready < kOpeners) {
                    std::this_thread::yield();
                }
                // Each thread fills only its own slot of a vector whose size is already fixed, so
                // no lock is needed. The joins below come before any slot is read.
                blocks[i] = std::make_unique<TOrvelSharedMemory>(mName, 0, kBlockSize);
            });
        }
        for (std::thread& opener : openers) {
            opener.join();
        }
        int creators = 0;
        for (const auto& block : blocks) {
            ASSERT_NE(block->GetData(), nullptr);
            creators += block->AlreadyExisted() ? 0 : 1;
        }
        EXPECT_EQ(creators, 1) << "round " << round;
        // Seeing this byte through each view proves that all eight share one block, which the
        // creator count alone would not. The round serves as the offset and stays below 20, well
        // inside the block.
        blocks[0]->GetData()[round] = 1;
        for (const auto& block : blocks) {
            EXPECT_EQ(block->GetData()[round], 1) << "round " << round;
        }
    }
}

TEST_F(SharedMemory, OpenersRacingWithTheLastClosersStillShareOneBlock) {
    constexpr int kUsers = 8;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<TOrvelSharedMemory>> leaving(kUsers);
        // All the leaving users open the block before any thread starts, so each round begins with
        // a block in use.
        for (auto& block : leaving) {
            block = std::make_unique<TOrvelSharedMemory>(mName, 0, kBlockSize);
        }
        std::vector<std::unique_ptr<TOrvelSharedMemory>> arriving(kUsers);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kUsers; ++i) {
            // Sixteen threads, eight closing and eight opening, wait for one another here. The
            // threads capture this lambda by value because it ends with each loop pass, while the
            // counter it refers to outlives the joins.
            auto startTogether = [&ready] {
                ++ready;
                while (ready < 2 * kUsers) {
                    std::this_thread::yield();
                }
            };
            threads.emplace_back([&, i, startTogether] {
                startTogether();
                leaving[i].reset();
            });
            threads.emplace_back([&, i, startTogether] {
                startTogether();
                arriving[i] = std::make_unique<TOrvelSharedMemory>(mName, 0, kBlockSize);
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        int creators = 0;
        for (const auto& block : arriving) {
            ASSERT_NE(block->GetData(), nullptr);
            creators += block->AlreadyExisted() ? 0 : 1;
        }
        // None when some arrived before the last one left, else exactly one.
        EXPECT_LE(creators, 1) << "round " << round;
        // Values run from 1 to 20, so they fit in a byte and differ both from a fresh block's zero
        // and from the previous round's mark.
        arriving[0]->GetData()[0] = static_cast<uint8_t>(round + 1);
        for (const auto& block : arriving) {
            EXPECT_EQ(block->GetData()[0], round + 1) << "round " << round;
        }
    }
}
