/*
 * Checks how TZipReader finds and inflates archive members and how OpenEmbeddedConfigFile serves
 * them by path. Most archives are put together here byte by byte: TestMember describes a member,
 * AppendMember writes its header and data, and BuildArchive adds the end record. ExactBuffer then
 * holds the bytes for the reader, either directly or as a resource of a TestModule. The last two
 * tests use the archive linked into the SDK instead, comparing its members with the resources
 * folder and walking its headers.
 */
#include "util/EmbeddedArchive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/FileContents.h"
#include "support/SourceTree.h"
#include "util/ResourceArchive.h"

using Result = TZipReader::Result;

namespace {

using Bytes = std::vector<std::uint8_t>;

// ZIP fields are little-endian, so the low byte goes first: 0x1234 is written as 34 12.
void Put16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The low half goes first, so 0x04034B50 becomes 50 4B 03 04, which begins with the letters PK.
void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

void PutText(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Negative window bits make zlib leave out its own header and trailer, because a ZIP member holds
// bare deflate data.
Bytes RawDeflate(std::string_view content) {
    z_stream stream{};
    EXPECT_EQ(
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
        Z_OK);
    // deflateBound gives the worst-case size, so one call with Z_FINISH can complete. The buffer
    // is cut to the real length afterwards.
    Bytes out(deflateBound(&stream, static_cast<uLong>(content.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::uint32_t Crc32Of(std::string_view content) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
}

// One member of a hand-made archive; every header field can be set wrong on purpose.
struct TestMember {
    TestMember(std::string memberName, std::string memberContent)
        : name(std::move(memberName)), content(std::move(memberContent)) {}

    TestMember& WithVersionNeeded(std::uint16_t value) { return Set(versionNeeded, value); }
    TestMember& WithMethod(std::uint16_t value) { return Set(method, value); }
    TestMember& WithData(Bytes value) { return Set(data, std::move(value)); }
    TestMember& WithCrc32(std::uint32_t value) { return Set(crc32, value); }
    TestMember& WithCompressedSize(std::uint32_t value) { return Set(compressedSize, value); }
    TestMember& WithUncompressedSize(std::uint32_t value) { return Set(uncompressedSize, value); }
    TestMember& WithNameLength(std::uint16_t value) { return Set(nameLength, value); }
    TestMember& WithExtraLength(std::uint16_t value) { return Set(extraLength, value); }

    std::string name;
    std::string content;
    // Version 20 and method 8 are the usual pair for a deflated member, so a plain TestMember is
    // valid.
    std::uint16_t versionNeeded = 20;
    std::uint16_t method = 8;
    std::optional<Bytes> data;  // in place of the deflated content
    std::optional<std::uint32_t> crc32;
    std::optional<std::uint32_t> compressedSize;
    std::optional<std::uint32_t> uncompressedSize;
    std::optional<std::uint16_t> nameLength;
    std::optional<std::uint16_t> extraLength;

private:
    template <class Field, class Value>
    TestMember& Set(Field& field, Value&& value) {
        field = std::forward<Value>(value);
        return *this;
    }
};

// A member kept uncompressed (method 0).
TestMember StoredMember(const std::string& name, const std::string& content) {
    // The data equals the content, so the CRC and both sizes are correct and the method is the one
    // thing that can make the reader refuse the member.
    return TestMember(name, content).WithMethod(0).WithData(Bytes(content.begin(), content.end()));
}

void AppendMember(Bytes& archive, const TestMember& member) {
    // Data given in place of the deflated content also sets the compressed size, while the CRC and
    // the uncompressed size still come from the content. Four bytes of 0xFF for a 31-byte text
    // give the sizes 4 and 31.
    const Bytes data = member.data ? *member.data : RawDeflate(member.content);
    Put32(archive, 0x04034B50);
    Put16(archive, member.versionNeeded);
    Put16(archive, 0);  // flags
    Put16(archive, member.method);
    Put16(archive, 0);  // time
    Put16(archive, 0);  // date
    Put32(archive, member.crc32.value_or(Crc32Of(member.content)));
    Put32(archive, member.compressedSize.value_or(static_cast<std::uint32_t>(data.size())));
    Put32(archive,
          member.uncompressedSize.value_or(static_cast<std::uint32_t>(member.content.size())));
    Put16(archive, member.nameLength.value_or(static_cast<std::uint16_t>(member.name.size())));
    // No extra bytes are written, whatever length is claimed here. The name and the data follow
    // the 30 fixed header bytes directly.
    Put16(archive, member.extraLength.value_or(0));
    PutText(archive, member.name);
    archive.insert(archive.end(), data.begin(), data.end());
}

// The members, then an (empty) end-of-directory record where the walk stops.
Bytes BuildArchive(const std::vector<TestMember>& members) {
    Bytes archive;
    for (const TestMember& member : members) {
        AppendMember(archive, member);
    }
    // The signature and 18 zero bytes make the 22 bytes of an end record. There is no central
    // directory, so a reader has to walk the local headers.
    Put32(archive, 0x06054B50);
    archive.resize(archive.size() + 18, 0);
    return archive;
}

// Works on a copy, so the caller's archive stays whole. The count must not exceed the size, or
// resize would pad with zeros instead of cutting.
Bytes FirstBytes(Bytes bytes, std::size_t count) {
    bytes.resize(count);
    return bytes;
}

// The bytes in a heap block of exactly their size, so the address sanitizer reports any read
// past the end.
class ExactBuffer {
public:
    // A vector may have spare capacity after its last byte, where a read past the end could go
    // unnoticed.
    explicit ExactBuffer(const Bytes& bytes)
        : mSize(bytes.size()), mData(std::make_unique<std::uint8_t[]>(bytes.size())) {
        std::ranges::copy(bytes, mData.get());
    }
    std::span<const std::uint8_t> View() const { return {mData.get(), mSize}; }

private:
    std::size_t mSize;
    std::unique_ptr<std::uint8_t[]> mData;
};

// Takes the bytes as they are, including NUL and carriage return, which reading by lines would not
// keep apart from line ends.
std::string ReadAll(std::istream& stream) {
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A module whose resource table holds `archive` as its "ZIP"/"CONFIGFILES" resource.
class TestModule {
public:
    explicit TestModule(const Bytes& archive)
        : mArchive(archive),
          mResources{{{"ZIP", "CONFIGFILES", mArchive.View()}}},
          mModule(mResources) {}
    OrvelPlatform::ModuleHandle Handle() const { return &mModule; }

private:
    // Must stay first: mResources takes a view into this buffer, and mModule is built from
    // mResources. Members are initialised in this order and destroyed in reverse.
    ExactBuffer mArchive;
    std::array<OrvelPlatform::EmbeddedResource, 1> mResources;
    OrvelPlatform::ResourceArchive mModule;
};

std::optional<std::string> OpenFromModule(const TestModule& module, const char* path) {
    // The resource is stored as "CONFIGFILES", so each call here also depends on its name being
    // matched without regard to case.
    const auto stream = OpenEmbeddedConfigFile("ConfigFiles", path, module.Handle());
    // Keeps a missing member (nullopt) apart from a member that is found but empty (an empty
    // string).
    if (!stream) {
        return std::nullopt;
    }
    std::string content = ReadAll(*stream);
    // The close call gets a bare pointer. The unique_ptr still owns the stream and destroys it on
    // return.
    CloseEmbeddedConfigFile(stream.get());
    return content;
}

// The fixed seed makes the bytes repeatable from run to run, and random bytes hardly compress.
std::string PseudoRandomText(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string text(size, '\0');
    std::ranges::generate(text, [&] { return static_cast<char>(byte(generator)); });
    return text;
}

std::filesystem::path ResourcesFolder() {
    return OrvelTest::ResourcesFolder();
}

}  // namespace

TEST(ZipReader, InflatesMembersIntact) {
    // The NUL is appended on its own because a string made from a literal would stop at it.
    // Together with "\r\n" and bytes above 0x7F it would reveal text conversion on the way.
    const std::string binary = std::string("line one\r\nzero") + '\0' + "byte\xFF\x80 end";
    // 200,000 bytes that hardly compress followed by a run of 300,000 equal ones, so the inflater
    // meets both extremes in one member.
    const std::string large = PseudoRandomText(200'000, 7) + std::string(300'000, 'z');
    const std::vector<TestMember> members = {
        TestMember("empty.txt", ""),
        TestMember("binary.bin", binary),
        TestMember("large.dat", large),
        TestMember("tail.ini", "[System]\nTryDir=0\n"),
    };
    const ExactBuffer archive(BuildArchive(members));

    for (const TestMember& member : members) {
        SCOPED_TRACE(member.name);
        std::unique_ptr<std::stringstream> stream;
        // Each member gets a new reader, so the search starts at the front each time: tail.ini is
        // reached after stepping over three members, one of them empty.
        ASSERT_EQ(TZipReader(archive.View()).Open(member.name, stream), Result::Ok);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->tellg(), 0);
        EXPECT_EQ(ReadAll(*stream), member.content);
    }
}

TEST(ZipReader, RefusesDamagedArchivesWithTheirCode) {
    const std::string text = "Sensor=512 x 512\nPixel=16 x 16\n";
    const TestMember sound("a.txt", text);
    const Bytes soundArchive = BuildArchive({sound});
    // The end record takes the last 22 bytes, so a cut at dataEnd - 3 removes it and the last
    // three bytes of the member's data.
    const std::size_t dataEnd = soundArchive.size() - 22;  // before the end record
    const std::uint32_t soundCrc = Crc32Of(text);
    const auto size = static_cast<std::uint32_t>(text.size());
    // The header will give the shortened length as the compressed size, so the archive's layout
    // stays consistent and the fault shows up while inflating. That is why DamagedMember is
    // expected and not SourceFailed.
    Bytes cutDeflate = RawDeflate(text);
    cutDeflate.resize(cutDeflate.size() - 2);
    Bytes badSignature = soundArchive;
    // This is the highest byte of the first signature, which becomes 0x05034B50. The walk ends
    // there as at any other record that is not a local header.
    badSignature[3] = 0x05;

    struct Case {
        const char* label;
        Bytes archive;
        const char* wanted;
        Result expected;
    };
    // SourceFailed is expected when a header or a length runs past the archive, and DamagedMember
    // when the data lies inside it but does not inflate to the stated size and CRC. The text is 31
    // bytes long, so the two size cases claim 32 and 30. An archive of 0 bytes is merely NotFound,
    // while 2 bytes are a broken signature. For version 0x0B80 the low byte is 0x80, or 128, which
    // would look negative as a signed char.
    const std::vector<Case> cases = {
        {"record that is not a local header", badSignature, "a.txt", Result::NotFound},
        {"empty archive", {}, "a.txt", Result::NotFound},
        {"archive cut inside the first signature", FirstBytes(soundArchive, 2), "a.txt",
         Result::SourceFailed},
        {"archive cut inside a header", FirstBytes(soundArchive, 20), "a.txt",
         Result::SourceFailed},
        {"archive cut inside the member's data", FirstBytes(soundArchive, dataEnd - 3), "a.txt",
         Result::SourceFailed},
        {"name length past the end", BuildArchive({TestMember("a.txt", text).WithNameLength(250)}),
         "a.txt", Result::SourceFailed},
        {"extra length past the end",
         BuildArchive({TestMember("a.txt", text).WithExtraLength(0xFFFF)}), "a.txt",
         Result::SourceFailed},
        {"skipped member's compressed size past the end",
         BuildArchive({TestMember("first.txt", text).WithCompressedSize(0xFFFFFFF0), sound}),
         "a.txt", Result::SourceFailed},
        {"wanted member's compressed size past the end",
         BuildArchive({TestMember("a.txt", text).WithCompressedSize(0x7FFFFFFF)}), "a.txt",
         Result::SourceFailed},
        {"CRC-32 mismatch", BuildArchive({TestMember("a.txt", text).WithCrc32(soundCrc ^ 1)}),
         "a.txt", Result::DamagedMember},
        {"stored member", BuildArchive({StoredMember("a.txt", text)}), "a.txt",
         Result::NotDeflated},
        {"unknown method", BuildArchive({TestMember("a.txt", text).WithMethod(99)}), "a.txt",
         Result::NotDeflated},
        {"version needed 63", BuildArchive({TestMember("a.txt", text).WithVersionNeeded(63)}),
         "a.txt", Result::VersionTooHigh},
        {"version needed with the top bit of its low byte",
         BuildArchive({TestMember("a.txt", text).WithVersionNeeded(0x0B80)}), "a.txt",
         Result::VersionTooHigh},
        {"damaged deflate data",
         BuildArchive({TestMember("a.txt", text).WithData(Bytes{0xFF, 0xFF, 0xFF, 0xFF})}), "a.txt",
         Result::DamagedMember},
        {"deflate data cut short", BuildArchive({TestMember("a.txt", text).WithData(cutDeflate)}),
         "a.txt", Result::DamagedMember},
        {"deflate data ends before the header's size",
         BuildArchive({TestMember("a.txt", text).WithUncompressedSize(size + 1)}), "a.txt",
         Result::DamagedMember},
        {"deflate data goes on past the header's size",
         BuildArchive({TestMember("a.txt", text).WithUncompressedSize(size - 1)}), "a.txt",
         Result::DamagedMember},
        {"uncompressed size beyond anything the data holds",
         BuildArchive({TestMember("a.txt", text).WithUncompressedSize(0xFFFFFFFF)}), "a.txt",
         Result::DamagedMember},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ExactBuffer archive(c.archive);
        std::unique_ptr<std::stringstream> stream;
        EXPECT_EQ(TZipReader(archive.View()).Open(c.wanted, stream), c.expected);
        // The stream pointer starts out null, and no failure may leave a partly filled stream in
        // it.
        EXPECT_EQ(stream, nullptr);
    }
}

TEST(ZipReader, ExtractNeedsAMemberFoundFirst) {
    const ExactBuffer archive(BuildArchive({TestMember("a.txt", "x")}));
    TZipReader reader(archive.View());
    std::unique_ptr<std::stringstream> stream;
    EXPECT_EQ(reader.ExtractEntry(stream), Result::SourceFailed);
    EXPECT_EQ(reader.FindEntry("missing.txt"), Result::NotFound);
    // A failed search must not leave a member selected that could then be extracted.
    EXPECT_EQ(reader.ExtractEntry(stream), Result::SourceFailed);
    EXPECT_EQ(stream, nullptr);
}

TEST(ZipReader, NamesUpToThePathLimitAreComparedInFull) {
    const std::string longest(kMaxArchiveMemberName, 'p');
    // Differs from the wanted name in its last character and comes first in the archive, so a
    // comparison that stopped early would deliver "first".
    std::string almost = longest;
    almost.back() = 'q';
    const ExactBuffer archive(
        BuildArchive({TestMember(almost, "first"), TestMember(longest, "second")}));

    std::string wanted = longest;
    std::ranges::transform(wanted, wanted.begin(), [](char c) { return c == 'p' ? 'P' : c; });
    std::unique_ptr<std::stringstream> stream;
    ASSERT_EQ(TZipReader(archive.View()).Open(wanted, stream), Result::Ok);
    EXPECT_EQ(ReadAll(*stream), "second");

    // One character over the limit. Cutting the name to the limit would wrongly match the second
    // member.
    EXPECT_EQ(TZipReader(archive.View()).FindEntry(longest + "p"), Result::NotFound);
}

// Members inflated once are kept by their compressed bytes: an archive changed in place, at the
// same address, gives its new member, and the kept one comes back whole each time.
TEST(ZipReader, AnArchiveChangedInPlaceGivesItsNewMember) {
    Bytes archive = BuildArchive({TestMember("a.txt", "first text")});
    const Bytes changed = BuildArchive({TestMember("a.txt", "other text")});
    // The copy below writes changed.size() bytes over the archive, so a longer replacement would
    // overrun it. Both texts have 10 characters, but their deflated sizes have to agree as well.
    ASSERT_EQ(changed.size(), archive.size());
    // Reads straight from the vector and not through an ExactBuffer, because the address has to
    // stay the same when the contents change.
    const auto read = [&archive] {
        std::unique_ptr<std::stringstream> stream;
        EXPECT_EQ(TZipReader(archive).Open("a.txt", stream), Result::Ok);
        return stream ? ReadAll(*stream) : std::string();
    };
    EXPECT_EQ(read(), "first text");
    EXPECT_EQ(read(), "first text");
    std::ranges::copy(changed, archive.begin());
    EXPECT_EQ(read(), "other text");
}

TEST(ZipReader, MemberNamedBeyondThePathLimitIsPassedOver) {
    const std::string longer(kMaxArchiveMemberName + 40, 'p');
    // The overlong member comes first, so after.txt is reached only if its full name length and
    // its data are stepped over correctly.
    const ExactBuffer archive(
        BuildArchive({TestMember(longer, "unreachable"), TestMember("after.txt", "after")}));
    std::unique_ptr<std::stringstream> stream;
    ASSERT_EQ(TZipReader(archive.View()).Open("after.txt", stream), Result::Ok);
    EXPECT_EQ(ReadAll(*stream), "after");
    EXPECT_EQ(TZipReader(archive.View()).FindEntry("missing.txt"), Result::NotFound);
}

TEST(EmbeddedArchive, PathWithDriveAndFoldersFindsMemberByFileNameInAnyCase) {
    // The first member is a decoy: a reader that delivered whatever came first would return
    // "other".
    const TestModule module(
        BuildArchive({TestMember("mstr+.txt", "other"), TestMember("Master4240.txt", "M")}));

    // The forms cover a bare name, either slash, both slashes mixed, and a drive letter with no
    // slash after it.
    for (const char* path :
         {"master4240.txt", "MASTER4240.TXT", "C:\\cam\\patterns\\mAsTeR4240.TxT",
          "/opt/orvel/patterns/master4240.txt", "D:master4240.txt",
          "C:/mixed\\folders/Master4240.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(OpenFromModule(module, path), "M");
    }
}

TEST(EmbeddedArchive, EarlierOfTwoNamesDifferingInCaseIsDelivered) {
    // The wanted spelling equals neither name exactly, so the order in the archive decides.
    const TestModule module(BuildArchive(
        {TestMember("P01b87_2A.txt", "earlier"), TestMember("p01B87_2a.TXT", "later")}));
    EXPECT_EQ(OpenFromModule(module, "p01b87_2a.txt"), "earlier");
}

TEST(EmbeddedArchive, StoredMemberYieldsNullWithoutLookingForAnother) {
    // The first name that matches settles the result, even though the deflated A.TXT behind it
    // could be read.
    const TestModule module(
        BuildArchive({StoredMember("a.txt", "stored"), TestMember("A.TXT", "deflated")}));
    EXPECT_EQ(OpenFromModule(module, "a.txt"), std::nullopt);
}

TEST(EmbeddedArchive, MemberStoredUnderAFolderIsNeverFound) {
    // Folders are dropped from the requested path but not from the member's name, so "a.txt" is
    // compared with "sub/a.txt" in both calls.
    const TestModule module(BuildArchive({TestMember("sub/a.txt", "x")}));
    EXPECT_EQ(OpenFromModule(module, "a.txt"), std::nullopt);
    EXPECT_EQ(OpenFromModule(module, "sub/a.txt"), std::nullopt);
}

TEST(EmbeddedArchive, RefusesNamesItCannotLookUp) {
    const TestModule module(BuildArchive({TestMember("a.txt", "x")}));
    const std::string tooLong = "/data/" + std::string(kMaxArchiveMemberName + 1, 'a');
    // The first three leave no file name once the folder or drive is removed, and in the last the
    // file name alone is one character over the limit.
    for (const char* path : {"", "/opt/orvel/", "C:", tooLong.c_str()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(OpenFromModule(module, path), std::nullopt);
    }
    EXPECT_EQ(OpenEmbeddedConfigFile("ConfigFiles", nullptr, module.Handle()), nullptr);
    EXPECT_EQ(OpenEmbeddedConfigFile(nullptr, "a.txt", module.Handle()), nullptr);
}

TEST(EmbeddedArchive, MissingResourceYieldsNull) {
    const TestModule module(BuildArchive({TestMember("a.txt", "x")}));
    // "Config" is the beginning of the real resource name, so a match on a prefix would be caught
    // here.
    EXPECT_EQ(OpenEmbeddedConfigFile("Config", "a.txt", module.Handle()), nullptr);

    const OrvelPlatform::ResourceArchive moduleWithoutArchive({});
    EXPECT_EQ(OpenEmbeddedConfigFile("ConfigFiles", "a.txt", &moduleWithoutArchive), nullptr);

    for (const char* name : {"ConfigFiles", "Configfiles", "CONFIGFILES"}) {
        EXPECT_NE(OpenEmbeddedConfigFile(name, "a.txt", module.Handle()), nullptr) << name;
    }
}

TEST(EmbeddedArchive, StreamOutlivesTheArchiveAndCanBeWrittenToo) {
    std::unique_ptr<std::stringstream> stream;
    {
        const TestModule module(BuildArchive({TestMember("a.txt", "abc")}));
        // The module and its buffer are destroyed at the end of this block, so the stream must
        // hold its own copy of the content.
        stream = OpenEmbeddedConfigFile("ConfigFiles", "a.txt", module.Handle());
    }
    ASSERT_NE(stream, nullptr);
    *stream << "def";
    // The stream is opened with its write position at the end and its read position at the start,
    // so "def" lands after "abc" and reading still begins with "abc".
    EXPECT_EQ(ReadAll(*stream), "abcdef");
    CloseEmbeddedConfigFile(stream.get());
}

TEST(EmbeddedArchive, EveryResourceFileIsServedIntactFromTheSdk) {
    std::size_t served = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ResourcesFolder())) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string expected = OrvelTest::ReadWholeFile(entry.path());

        // An invented folder and capitals throughout show that the file name alone is matched,
        // without regard to case. The lambda takes an unsigned char because toupper is undefined
        // for negative values.
        std::string shouted = "/somewhere/else/" + name;
        std::ranges::transform(shouted, shouted.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // No module handle is passed, so the default applies and the SDK's own archive is
        // searched.
        const auto stream = OpenEmbeddedConfigFile("Configfiles", shouted.c_str());
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(ReadAll(*stream), expected);
        CloseEmbeddedConfigFile(stream.get());
        ++served;
    }
    // With an empty folder the loop would check nothing and the test would still pass.
    EXPECT_GT(served, 0u);
}

// The build packs resources/ itself, so the archive it links in must keep to what the reader
// relies on: members deflated, sizes in the local headers, bare names, local headers back to back
// up to the central directory.
TEST(EmbeddedArchive, SdkArchiveKeepsToTheReadersLayout) {
    const auto archive = OrvelPlatform::FindModuleResource(nullptr, "zip", "ConfigFiles");
    ASSERT_TRUE(archive);
    const std::span<const std::uint8_t> bytes = *archive;
    const auto read16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    };
    // The high half is widened to 32 unsigned bits before the shift, which keeps it from running
    // into the sign bit of an int.
    const auto read32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(read16(at) | (std::uint32_t{read16(at + 2)} << 16));
    };

    std::vector<std::string> names;
    std::size_t offset = 0;
    // The size test comes first because the read functions do not check bounds. 30 is the length
    // of the fixed part of a local header, with the name right behind it.
    while (offset + 30 <= bytes.size() && read32(offset) == 0x04034B50) {
        const std::uint16_t flags = read16(offset + 6);
        const std::size_t nameLength = read16(offset + 26);
        const std::string name(reinterpret_cast<const char*>(bytes.data() + offset + 30),
                               nameLength);
        SCOPED_TRACE(name);
        // The low byte holds the version. 62 is the highest value accepted here, and the reader
        // test above expects 63 to be refused.
        EXPECT_LE(read16(offset + 4) & 0xFF, 62);
        // Bit 0 marks encryption and bit 3 a data descriptor. With a descriptor the sizes may be
        // zero in the local header, and the step to the next member would go wrong.
        EXPECT_EQ(flags & 0x0009, 0) << "encrypted or with a data descriptor";
        EXPECT_EQ(read16(offset + 8), 8) << "not deflated";
        EXPECT_EQ(name.find_first_of("/\\"), std::string::npos);
        names.push_back(name);
        // Steps over the fixed part, the name, the extra field (length at 28) and the compressed
        // data (size at 18). A 5-character name with no extra field and 40 bytes of data moves on
        // by 75.
        offset += 30 + nameLength + read16(offset + 28) + read32(offset + 18);
    }
    // Makes sure that four bytes are left for the signature read next, since a wrong size could
    // have carried the offset past the end.
    ASSERT_LE(offset + 4, bytes.size());
    EXPECT_EQ(read32(offset), 0x02014B50u) << "central directory expected after the members";

    const auto resourceFiles = std::distance(std::filesystem::directory_iterator(ResourcesFolder()),
                                             std::filesystem::directory_iterator());
    // Together with the test above, which finds each file by name, equal counts mean that the
    // archive has no surplus members.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(resourceFiles));
}
