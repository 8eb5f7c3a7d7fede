// Pattern files kept on the head: the store over the container, the cache and the compressor,
// stacked as the head controller stacks them over the simulated head's EEPROMs.
#include "settings/AdditionalDataPatternFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedAdditionalDataHead.h"
#include "settings/AdditionalData.h"
#include "settings/AdditionalDataPatternFileCache.h"
#include "settings/AdditionalDataPatternFileCompress.h"
#include "settings/AdditionalDataPatternFileDecorator.h"
#include "util/OrvelException.h"

namespace {

using OrvelTest::SimulatedAdditionalDataHead;
using Bytes = std::vector<uint8_t>;

TByteBuffer ToBuffer(const Bytes& bytes) {
    TByteBuffer buffer(static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer.GetData());
    return buffer;
}

// Takes the characters only, with no terminating zero. A key that needs one goes through FileKey.
TByteBuffer ToBuffer(const std::string& text) {
    return ToBuffer(Bytes(text.begin(), text.end()));
}

Bytes ToBytes(const TByteBuffer& buffer) {
    return {buffer.GetBytes().begin(), buffer.GetBytes().end()};
}

// The key the head's opener forms: file name and extension, then one zero byte.
TByteBuffer FileKey(const std::string& name) {
    Bytes bytes(name.begin(), name.end());
    bytes.push_back(0);
    return ToBuffer(bytes);
}

// Gives the form in which a key lies in a record and comes back from GetKeys: padded with zeros to
// 32 bytes. The key of "emccd512.pat" has 12 characters and one zero, so 19 more zeros follow. A
// longer key would be cut off here, so pass at most 32 bytes.
Bytes FilledUpKey(const TByteBuffer& key) {
    Bytes bytes = ToBytes(key);
    bytes.resize(32, 0);
    return bytes;
}

// The lines differ only in their step number and last digit, so deflate shrinks the text well,
// which the size check in the first test relies on. The text has 9114 bytes: 24 for the two head
// lines and 9090 for the 400 steps.
std::string PatternText() {
    std::string text = "[Pattern]\nName=emccd512\n";
    for (int line = 0; line < 400; ++line) {
        text += "Step" + std::to_string(line) + "=HS1,VS0,DUMP," + std::to_string(line % 7) + "\n";
    }
    return text;
}

// Bytes that deflate cannot shrink, so a file of them spreads over more than one EEPROM.
Bytes Incompressible(uint32_t size) {
    Bytes bytes(size);
    // The seed is fixed, so each run stores the same bytes and a failure can be repeated.
    uint32_t state = 0x12345678;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods, which deflate could exploit.
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// Inflates a raw deflate stream (no zlib header or checksum) of a known unpacked size.
std::optional<Bytes> RawInflate(const Bytes& stream, size_t size) {
    z_stream zs{};
    // Negative window bits make zlib expect a bare deflate stream. With a positive value it would
    // look for a zlib header and reject these records.
    if (inflateInit2(&zs, -15) != Z_OK) {
        return std::nullopt;
    }
    // One spare byte exposes a stream that unpacks to more than expected: the result then is
    // longer than the text it is compared with, or inflate runs out of room and no value comes
    // back.
    Bytes output(size + 1);
    zs.next_in = const_cast<Bytef*>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    zs.next_out = output.data();
    zs.avail_out = static_cast<uInt>(output.size());
    // Z_FINISH asks for the whole stream in one call, so a status other than Z_STREAM_END means
    // that the stream is damaged, cut short or too long for the buffer.
    const int status = inflate(&zs, Z_FINISH);
    output.resize(zs.total_out);
    inflateEnd(&zs);
    return status == Z_STREAM_END ? std::optional(output) : std::nullopt;
}

// The chain from the container up, built over the simulated head's EEPROM storage.
struct PatternFileChain {
    explicit PatternFileChain(IAdditionalDataDevice& storage) : container(&storage) {}

    // The order of the members matters. They are initialized from top to bottom and each is handed
    // the one before it, so moving one up would pass on an object not yet constructed. Destruction
    // runs the other way, outermost layer first. The container reads the storage as it is
    // constructed, so the storage must hold a valid container by then.
    TAdditionalData container;
    TAdditionalDataPatternFile store{&container};
    TAdditionalDataPatternFileDecorator plain{store};
    // The cache lies below the compressor, so what passes through it is the packed form.
    TAdditionalDataPatternFileCache cache{plain};
    TAdditionalDataPatternFileCompress compress{cache};
};

class AdditionalDataPatternFileTest : public testing::Test {
protected:
    void SetUp() override {
        // Version record 1, 1 in little-endian order, then the two zero bytes that end an empty
        // field list. Without them the container's constructor throws.
        sim.LoadChain(0, Bytes{0x01, 0x00, 0x01, 0x00, 0x00, 0x00});
        Rebuild();
    }

    // A fresh chain, as after the head controller rebuilt it: nothing cached.
    void Rebuild() {
        // The old chain is destroyed before the new one is constructed. Assigning alone would
        // build the new chain first, and two containers would then exist over one storage. The
        // EEPROM contents stay, as they belong to sim.
        chain.reset();
        chain = std::make_unique<PatternFileChain>(sim.storage);
    }

    // The reference is valid only until the next Rebuild, so the tests call this afresh each time.
    IAdditionalDataPatternFile& Outermost() { return chain->compress; }

    // The raw data of container field `index`.
    Bytes Field(uint16_t index) {
        TByteBuffer data;
        // Offset 0 with length 0 reads the whole field. EXPECT is used because the ASSERT macros
        // return without a value and so cannot stand in a function that returns one.
        EXPECT_EQ(chain->container.ReadField(index, data, 0, 0), kAdditionalDataOk);
        return ToBytes(data);
    }

    // Declared before the chain so that it is destroyed after it, since the chain works on its
    // storage.
    SimulatedAdditionalDataHead sim;
    std::unique_ptr<PatternFileChain> chain;
};

// Pins the record layout byte by byte: key in bytes 0 to 31, packing header in bytes 32 to 39,
// deflate stream from byte 40. A change to it would make files already kept on a head unreadable.
TEST_F(AdditionalDataPatternFileTest, StoreAppendsOneRecordOfTheFilledUpKeyAndThePackedFile) {
    const TByteBuffer key = FileKey("emccd512.pat");
    const std::string text = PatternText();
    ASSERT_EQ(Outermost().Store(key, ToBuffer(text)), kPatternFileOk);

    ASSERT_EQ(chain->container.GetFieldCount(), 1);
    uint16_t type = 0;
    uint16_t version = 0;
    ASSERT_EQ(chain->container.GetFieldInfo(0, type, version), kAdditionalDataOk);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(version, 1);

    const Bytes record = Field(0);
    // Must stop the test on failure, because the iterators below reach 40 bytes into the record.
    ASSERT_GT(record.size(), 40u);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 32), FilledUpKey(key));
    const uint32_t size = static_cast<uint32_t>(text.size());
    // Two magic bytes, the packing version as a 16-bit number and the unpacked size as a 32-bit
    // number, both little-endian. The 9114 bytes of the text are 0x239A, so the size is stored as
    // 9A 23 00 00.
    const Bytes header{0x4C,
                       0x5A,
                       0x01,
                       0x00,
                       static_cast<uint8_t>(size),
                       static_cast<uint8_t>(size >> 8),
                       static_cast<uint8_t>(size >> 16),
                       static_cast<uint8_t>(size >> 24)};
    EXPECT_EQ(Bytes(record.begin() + 32, record.begin() + 40), header);
    const std::optional<Bytes> unpacked =
        RawInflate(Bytes(record.begin() + 40, record.end()), size);
    ASSERT_TRUE(unpacked.has_value()) << "a raw deflate stream";
    EXPECT_EQ(*unpacked, Bytes(text.begin(), text.end()));
    EXPECT_LT(record.size(), text.size()) << "packed";
}

TEST_F(AdditionalDataPatternFileTest, PackedFilesRoundTripThroughTheSimulatedEeproms) {
    const TByteBuffer longestKey = ToBuffer(std::string(32, 'k'));
    const std::vector<std::pair<TByteBuffer, Bytes>> files = {
        {FileKey("emccd512.pat"), ToBytes(ToBuffer(PatternText()))},
        {FileKey("noise.bin"), Incompressible(90000)},  // spans EEPROMs 0x52 and 0x53
        {longestKey, ToBytes(ToBuffer(std::string("one line\n")))},
    };
    for (const auto& [key, content] : files) {
        ASSERT_EQ(Outermost().Store(key, ToBuffer(content)), kPatternFileOk);
    }
    const Bytes third = Field(2);
    EXPECT_EQ(Bytes(third.begin(), third.begin() + 32), ToBytes(longestKey))
        << "a key of 32 bytes is stored as it is";

    // Drops the cache, so the loads below must read and unpack what really lies in the EEPROMs.
    Rebuild();
    for (const auto& [key, content] : files) {
        TByteBuffer loaded;
        ASSERT_EQ(Outermost().Load(key, loaded), kPatternFileOk);
        EXPECT_EQ(ToBytes(loaded), content);
    }
    std::vector<TByteBuffer> keys;
    ASSERT_EQ(Outermost().GetKeys(keys), kPatternFileOk);
    ASSERT_EQ(keys.size(), files.size());
    // Keys come back in the order of storing and in their padded form: the 10 bytes of the
    // "noise.bin" key return as 32.
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(ToBytes(keys[i]), FilledUpKey(files[i].first));
    }
}

TEST_F(AdditionalDataPatternFileTest, RepeatedLoadIsAnsweredFromTheCacheWithoutBusTraffic) {
    const TByteBuffer key = FileKey("emccd512.pat");
    const TByteBuffer content = ToBuffer(PatternText());
    ASSERT_EQ(Outermost().Store(key, content), kPatternFileOk);
    // Without a fresh chain the first load could already be answered from the cache that Store
    // filled.
    Rebuild();

    sim.ClearTraffic();
    TByteBuffer first;
    ASSERT_EQ(Outermost().Load(key, first), kPatternFileOk);
    // Shows that the traffic record does see a load from the EEPROMs. Otherwise the empty record
    // after the second load would prove nothing.
    EXPECT_FALSE(sim.Traffic().empty());

    sim.ClearTraffic();
    TByteBuffer second;
    ASSERT_EQ(Outermost().Load(key, second), kPatternFileOk);
    EXPECT_TRUE(sim.Traffic().empty());
    EXPECT_EQ(first, content);
    EXPECT_EQ(second, content);
}

// Storing under a known key appends a second record and refreshes the cache, while a search of the
// container stops at the first match. The new content is therefore visible only as long as this
// chain lives.
TEST_F(AdditionalDataPatternFileTest, KeyStoredAgainLoadsTheNewContentUntilTheChainIsRebuilt) {
    const TByteBuffer key = FileKey("emccd512.pat");
    const TByteBuffer original = ToBuffer(std::string("first version\n"));
    const TByteBuffer replacement = ToBuffer(std::string("second version\n"));
    ASSERT_EQ(Outermost().Store(key, original), kPatternFileOk);
    ASSERT_EQ(Outermost().Store(key, replacement), kPatternFileOk);
    EXPECT_EQ(chain->container.GetFieldCount(), 2) << "stored again, not replaced";

    TByteBuffer loaded;
    ASSERT_EQ(Outermost().Load(key, loaded), kPatternFileOk);
    EXPECT_EQ(loaded, replacement);

    Rebuild();
    ASSERT_EQ(Outermost().Load(key, loaded), kPatternFileOk);
    EXPECT_EQ(loaded, original) << "the first record stored under a key wins";
}

TEST_F(AdditionalDataPatternFileTest, DamagedPackedRecordsLoadAsFailureAndLeaveTheContentAlone) {
    const TByteBuffer key = FileKey("good.pat");
    const std::string text = PatternText();
    ASSERT_EQ(Outermost().Store(key, ToBuffer(text)), kPatternFileOk);
    const Bytes record = Field(0);
    // The packed part alone, without the 32-byte key, because the store puts the key in front
    // again. Offsets in the cases count from the packing header: 0 is the magic, 2 the packing
    // version, 4 to 7 the size.
    const Bytes good(record.begin() + 32, record.end());
    const auto changed = [&good](size_t at, uint8_t value) {
        Bytes bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const auto statingSize = [&good](uint32_t size) {
        Bytes bytes = good;
        for (int i = 0; i < 4; ++i) {
            bytes[4 + i] = static_cast<uint8_t>(size >> (8 * i));
        }
        return bytes;
    };
    const uint32_t size = static_cast<uint32_t>(text.size());

    struct Case {
        std::string name;
        Bytes packed;
    };
    // Each case breaks one property of the good record. A stated size that is off by one in either
    // direction must fail too, so the size has to match the unpacked stream exactly.
    const std::vector<Case> cases = {
        {"another magic", changed(0, 0x4D)},
        {"packing version 2", changed(2, 0x02)},
        {"stated size one more", statingSize(size + 1)},
        {"stated size one less", statingSize(size - 1)},
        {"stated size 4 GiB - 1", statingSize(0xFFFFFFFF)},
        {"stated size 0", statingSize(0)},
        {"stream cut short", Bytes(good.begin(), good.end() - 10)},
        {"header without stream", Bytes(good.begin(), good.begin() + 8)},
        {"shorter than the header", Bytes(good.begin(), good.begin() + 5)},
        {"one byte", Bytes{0x4C}},
        {"not a deflate stream",
         [&] {
             Bytes bytes(good.begin(), good.begin() + 8);
             // The low three bits of 0xFF announce a last block of the reserved type 3, which a
             // deflate decoder rejects at once.
             bytes.insert(bytes.end(), 40, 0xFF);
             return bytes;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // FileKey adds a zero byte, so a case name may have at most 31 characters. A longer one
        // would be refused as a bad key.
        const TByteBuffer caseKey = FileKey(c.name);
        // Stored past the compressor, as another writer might have left it.
        ASSERT_EQ(chain->store.Store(caseKey, ToBuffer(c.packed)), kPatternFileOk);
        // Filled beforehand so that a load which clears or partly fills its output before failing
        // is noticed.
        TByteBuffer content = ToBuffer(std::string("untouched"));
        EXPECT_EQ(Outermost().Load(caseKey, content), kPatternFileFailed);
        EXPECT_EQ(content, ToBuffer(std::string("untouched")));
    }
    TByteBuffer loaded;
    ASSERT_EQ(Outermost().Load(key, loaded), kPatternFileOk) << "the good record still loads";
    EXPECT_EQ(loaded, ToBuffer(text));
}

TEST_F(AdditionalDataPatternFileTest, KeysOfNoOrMoreThan32BytesAreRefused) {
    const TByteBuffer content = ToBuffer(std::string("text"));
    // The lengths just outside the accepted range of 1 to 32. Both the compressor's end of the
    // chain and the bare store must give the same answer.
    for (const uint32_t size : {0u, 33u}) {
        SCOPED_TRACE(size);
        const TByteBuffer key = ToBuffer(std::string(size, 'k'));
        TByteBuffer loaded;
        EXPECT_EQ(Outermost().Store(key, content), kPatternFileBadKey);
        EXPECT_EQ(Outermost().Load(key, loaded), kPatternFileBadKey);
        EXPECT_EQ(chain->store.Store(key, content), kPatternFileBadKey);
        EXPECT_EQ(chain->store.Load(key, loaded), kPatternFileBadKey);
    }
    EXPECT_EQ(chain->container.GetFieldCount(), 0);
}

TEST_F(AdditionalDataPatternFileTest, EmptyContentIsNotStored) {
    const TByteBuffer key = FileKey("empty.pat");
    EXPECT_EQ(Outermost().Store(key, TByteBuffer()), kPatternFileEmptyContent);
    EXPECT_EQ(chain->store.Store(key, TByteBuffer()), kPatternFileEmptyContent);
    EXPECT_EQ(chain->container.GetFieldCount(), 0);
    TByteBuffer loaded;
    EXPECT_EQ(Outermost().Load(key, loaded), kPatternFileNotFound) << "nothing cached either";
}

TEST_F(AdditionalDataPatternFileTest, EmptyContainerHasNoFilesAndNoKeys) {
    TByteBuffer loaded;
    EXPECT_EQ(Outermost().Load(FileKey("emccd512.pat"), loaded), kPatternFileNotFound);
    // The vector starts with an entry to show that GetKeys on an empty container succeeds and
    // leaves what the caller already had in it.
    std::vector<TByteBuffer> keys{ToBuffer(std::string("kept"))};
    ASSERT_EQ(Outermost().GetKeys(keys), kPatternFileOk);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], ToBuffer(std::string("kept")));
}

TEST_F(AdditionalDataPatternFileTest, OnlyVersionOneRecordsAreFilesAndShortFieldsArePassedOver) {
    const TByteBuffer newer = FileKey("newer.pat");
    // The 32-byte key and one byte of content make a well-formed record, so its version 2 alone
    // keeps it from being a file.
    Bytes newerRecord = FilledUpKey(newer);
    newerRecord.push_back('x');
    ASSERT_EQ(chain->container.AddField(1, 2, ToBuffer(newerRecord)), kAdditionalDataOk);
    ASSERT_EQ(chain->container.AddField(1, 1, ToBuffer(Bytes(10, 0x41))), kAdditionalDataOk)
        << "too short to hold a key";
    const TByteBuffer key = FileKey("emccd512.pat");
    const TByteBuffer content = ToBuffer(PatternText());
    ASSERT_EQ(Outermost().Store(key, content), kPatternFileOk);

    std::vector<TByteBuffer> keys;
    ASSERT_EQ(Outermost().GetKeys(keys), kPatternFileOk);
    // The container holds three fields but only one file. The two foreign fields come first, so
    // they are skipped and do not end the search.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(ToBytes(keys[0]), FilledUpKey(key));

    TByteBuffer loaded;
    // Asked of the store directly: the key matches the version 2 record, yet the answer is not
    // found, and not a failure.
    EXPECT_EQ(chain->store.Load(newer, loaded), kPatternFileNotFound);
    ASSERT_EQ(Outermost().Load(key, loaded), kPatternFileOk);
    EXPECT_EQ(loaded, content);
}

TEST_F(AdditionalDataPatternFileTest, StorageFailuresReachTheCallerAndAreNotCached) {
    const TByteBuffer key = FileKey("emccd512.pat");
    const TByteBuffer content = ToBuffer(PatternText());
    ASSERT_EQ(Outermost().Store(key, content), kPatternFileOk);
    Rebuild();

    // Set only after Rebuild, since the container reads the storage while it is constructed and
    // would throw if that failed.
    sim.head.Faults().SetI2CNack(0x52, true);
    TByteBuffer loaded;
    // An unreadable EEPROM must be reported as a failure. Not found would tell the caller that the
    // file does not exist.
    EXPECT_EQ(Outermost().Load(key, loaded), kPatternFileFailed);
    std::vector<TByteBuffer> keys;
    EXPECT_EQ(Outermost().GetKeys(keys), kPatternFileFailed);
    sim.head.Faults().SetI2CNack(0x52, false);

    sim.ClearTraffic();
    ASSERT_EQ(Outermost().Load(key, loaded), kPatternFileOk);
    EXPECT_FALSE(sim.Traffic().empty()) << "the failed load left nothing in the cache";
    EXPECT_EQ(loaded, content);

    sim.head.Faults().eepromWriteFails = true;
    const TByteBuffer other = FileKey("other.pat");
    EXPECT_EQ(Outermost().Store(other, content), kPatternFileFailed);
    sim.head.Faults().eepromWriteFails = false;
    // With the fault gone, not found shows that the failed store left its content neither in the
    // cache nor in the container.
    EXPECT_EQ(Outermost().Load(other, loaded), kPatternFileNotFound);
    EXPECT_EQ(chain->container.GetFieldCount(), 1);
}

TEST(AdditionalDataPatternFile, RefusesANullContainer) {
    try {
        TAdditionalDataPatternFile store(nullptr);
        // Reached only if the constructor accepts the null pointer. Without it the test would pass
        // when nothing is thrown.
        ADD_FAILURE() << "constructed";
    } catch (const TOrvelException& exception) {
        EXPECT_STREQ(exception.GetText(),
                     "TAdditionalDataPatternFile parameter (AdditionalData) is invalid");
        EXPECT_EQ(exception.GetCode(), 100);
    }
}

}  // namespace
