// Reading FITS files back in tests: the primary header card by card through CFITSIO, the
// verdict of fitsverify, and a summary of the file as astropy reads it (image geometry, scaling,
// DATE parsed as a time, the pixels).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace OrvelTest {

struct FitsCard {
    std::string name;
    std::string value;  // as written, quotes and blanks of strings removed
    std::string comment;
};

// The primary header's keyword cards in order (COMMENT cards included, END not); empty when
// the file cannot be read.
std::vector<FitsCard> ReadFitsHeader(const std::filesystem::path& file);

// The names of `cards` from `first` (inclusive) up to `last` (exclusive); all to the end when
// `last` is not found.
std::vector<std::string> CardNamesBetween(const std::vector<FitsCard>& cards,
                                          const std::string& first, const std::string& last);

// The card of `name`; a card with empty name when absent.
FitsCard FindCard(const std::vector<FitsCard>& cards, const std::string& name);
int CountCards(const std::vector<FitsCard>& cards, const std::string& name);

// The frames of the primary image as CFITSIO scales them (BZERO applied), each NAXIS1 x NAXIS2
// pixels, as many as NAXIS3 counts (1 for a two-axis image); empty when the file cannot be read.
std::vector<std::vector<double>> ReadFitsFrames(const std::filesystem::path& file);

// True when fitsverify finds 0 warnings and 0 errors; `report` gets its output.
bool FitsVerifyClean(const std::filesystem::path& file, std::string& report);

// astropy's view of each file (one python run for all, as starting astropy takes most of a
// second): lines "key=value" (BITPIX, BZERO, NAXIS, NAXISn, NUMKIN, DATE_ISO, DTYPE, PIXELS with
// every pixel value joined by commas). A text starting "failed" when python or astropy fail.
std::vector<std::string> AstropySummaries(const std::vector<std::filesystem::path>& files);
std::string AstropySummary(const std::filesystem::path& file);

}  // namespace OrvelTest
