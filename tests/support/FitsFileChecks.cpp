// FITS read-back helpers of the tests.
#include "support/FitsFileChecks.h"

#include <fitsio.h>

#include <array>
#include <cstdio>
#include <memory>

#include "support/SourceTree.h"

namespace OrvelTest {

namespace {

// A string of two quotes becomes empty, and a lone quote stays as it is because the size check
// needs both ends. Only trailing blanks go, since FITS pads strings there: 'AB   ' gives AB, while
// leading blanks are kept. Numbers and logicals carry no quotes and pass through.
std::string Unquote(const std::string& value) {
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        std::string inner = value.substr(1, value.size() - 2);
        while (!inner.empty() && inner.back() == ' ') {
            inner.pop_back();
        }
        return inner;
    }
    return value;
}

// Reads to the end of the output before pclose, so a child with much to say cannot block on a full
// pipe. exitCode gets pclose's wait status, not the plain exit code: a command ending with 1 gives
// 256 on Linux, so compare it with 0 only. Stderr is captured only if the command redirects it.
std::string RunCommand(const std::string& command, int& exitCode) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        exitCode = -1;
        return output;
    }
    std::array<char, 4096> buffer{};
    size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), read);
    }
    exitCode = pclose(pipe);
    return output;
}

}  // namespace

std::vector<FitsCard> ReadFitsHeader(const std::filesystem::path& file) {
    std::vector<FitsCard> cards;
    fitsfile* fits = nullptr;
    int status = 0;
    if (fits_open_diskfile(&fits, file.c_str(), READONLY, &status) != 0) {
        return cards;
    }
    int count = 0;
    fits_get_hdrspace(fits, &count, nullptr, &status);
    // CFITSIO numbers header records from 1, and its calls do nothing once status is set, so one
    // check per round is enough.
    for (int i = 1; i <= count && status == 0; ++i) {
        char card[FLEN_CARD] = {};
        fits_read_record(fits, i, card, &status);
        char name[FLEN_KEYWORD] = {};
        int length = 0;
        fits_get_keyname(card, name, &length, &status);
        char value[FLEN_VALUE] = {};
        char comment[FLEN_COMMENT] = {};
        fits_parse_value(card, value, comment, &status);
        cards.push_back({name, Unquote(value), comment});
    }
    // Closing gets a status of its own, so an earlier read error is not passed in and a failed
    // close does not change the cards returned.
    int ignored = 0;
    fits_close_file(fits, &ignored);
    return cards;
}

std::vector<std::string> CardNamesBetween(const std::vector<FitsCard>& cards,
                                          const std::string& first, const std::string& last) {
    std::vector<std::string> names;
    bool inside = false;
    for (const FitsCard& card : cards) {
        // Testing `first` before `last` means that equal names never end the range: it then runs
        // to the last card.
        if (card.name == first) {
            inside = true;
        } else if (inside && card.name == last) {
            break;
        }
        if (inside) {
            names.push_back(card.name);
        }
    }
    return names;
}

FitsCard FindCard(const std::vector<FitsCard>& cards, const std::string& name) {
    for (const FitsCard& card : cards) {
        if (card.name == name) {
            return card;
        }
    }
    return {};
}

int CountCards(const std::vector<FitsCard>& cards, const std::string& name) {
    int count = 0;
    for (const FitsCard& card : cards) {
        count += card.name == name ? 1 : 0;
    }
    return count;
}

std::vector<std::vector<double>> ReadFitsFrames(const std::filesystem::path& file) {
    std::vector<std::vector<double>> frames;
    fitsfile* fits = nullptr;
    int status = 0;
    if (fits_open_diskfile(&fits, file.c_str(), READONLY, &status) != 0) {
        return frames;
    }
    int axes = 0;
    // Axes the image lacks keep the size 1.
    std::array<long, 3> sizes{1, 1, 1};
    fits_get_img_dim(fits, &axes, &status);
    fits_get_img_size(fits, 3, sizes.data(), &status);
    if (status == 0 && axes >= 2 && axes <= 3 && sizes[0] > 0 && sizes[1] > 0) {
        const auto pixels = static_cast<std::size_t>(sizes[0] * sizes[1]);
        const long count = axes == 3 ? sizes[2] : 1;
        for (long k = 0; k < count && status == 0; ++k) {
            std::vector<double> frame(pixels);
            int anyNull = 0;
            // CFITSIO counts pixels from 1 through the whole cube: with 4 x 3 frames, frame k = 1
            // starts at element 13.
            fits_read_img(fits, TDOUBLE, static_cast<LONGLONG>(k * pixels) + 1,
                          static_cast<LONGLONG>(pixels), nullptr, frame.data(), &anyNull, &status);
            if (status == 0) {
                frames.push_back(std::move(frame));
            }
        }
    }
    int ignored = 0;
    fits_close_file(fits, &ignored);
    return frames;
}

bool FitsVerifyClean(const std::filesystem::path& file, std::string& report) {
    int exitCode = 0;
    report = RunCommand("fitsverify '" + file.string() + "' 2>&1", exitCode);
    // The verdict comes from the report's text, not the exit status, so a fitsverify that cannot
    // be started also gives false, with the shell's message in the report.
    return report.find("Verification found 0 warning(s) and 0 error(s)") != std::string::npos;
}

std::vector<std::string> AstropySummaries(const std::vector<std::filesystem::path>& files) {
    const std::string script = (SourceTree() / "tests" / "support" / "fits_summary.py").string();
    std::string command = "/usr/bin/python3 '" + script + "'";
    for (const auto& file : files) {
        command += " '" + file.string() + "'";
    }
    int exitCode = 0;
    const std::string output = RunCommand(command + " 2>&1", exitCode);
    // Every file starts out as failed, so one for which the script printed no block keeps that
    // text along with the whole output.
    std::vector<std::string> summaries(files.size(), "failed: " + output);
    if (exitCode != 0) {
        return summaries;
    }
    std::size_t index = 0;
    // Blocks are matched to files by position, so the script must print them in argument order.
    // Anything before the first FILE= is skipped.
    std::size_t start = output.find("FILE=");
    while (start != std::string::npos && index < files.size()) {
        // The newline in the search text lets only a FILE= at the start of a line open a new
        // block. `next` is that newline, and the + 1 leaves it in the block before: for
        // "FILE=a\nX=1\nFILE=b", next is 10, the first block has 11 characters and the second
        // starts at 11.
        const std::size_t next = output.find("\nFILE=", start);
        summaries[index++] =
            output.substr(start, next == std::string::npos ? std::string::npos : next + 1 - start);
        start = next == std::string::npos ? next : next + 1;
    }
    return summaries;
}

std::string AstropySummary(const std::filesystem::path& file) {
    return AstropySummaries({file}).front();
}

}  // namespace OrvelTest
