// The System section of a head INI file: the head model named by its key Head, which also names
// the head section, and the head's identity texts.
#include <string_view>
#include <vector>

#include "head/HeadIniSections.h"
#include "util/Log.h"
#include "util/SafeString.h"

namespace HeadIniSections {
namespace {

constexpr char kSystem[] = "System";
// Splits the first part by position, not by content: "QV753" gives prefix "QV7" and number "53". A
// first part of exactly three characters is accepted and leaves the number empty.
constexpr std::size_t kPrefixChars = 3;

// The parts are views into the caller's text, so they must not outlive it. No part is empty,
// because leading underscores are stripped before each cut: "__AB__C_" gives "AB" and "C", and a
// text of underscores alone gives an empty list.
std::vector<std::string_view> SplitAtUnderscores(std::string_view text) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const std::size_t start = text.find_first_not_of('_');
        if (start == std::string_view::npos) {
            break;
        }
        text.remove_prefix(start);
        const std::size_t end = text.find('_');
        parts.push_back(text.substr(0, end));
        // With no further underscore, end is npos, which remove_prefix must not be given; removing
        // the whole remaining size ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }
    return parts;
}

}  // namespace

THeadModelName SplitHeadModel(std::string_view head) {
    const std::vector<std::string_view> parts = SplitAtUnderscores(head);
    // The empty test has to come first, since front() on an empty vector is undefined.
    if (parts.empty() || parts.front().size() < kPrefixChars) {
        if (OrvelLog::Record record{OrvelLog::Severity::warning}) {
            record << "head INI: Head value \"" << std::string(head) << "\" names no model; using "
                   << kDefaultHead;
        }
        // The recursion stops after one step because the first part of kDefaultHead is long
        // enough. A default with fewer than kPrefixChars characters there would recurse without
        // end.
        return SplitHeadModel(kDefaultHead);
    }
    const std::string_view first = parts[0];
    const std::string_view second = parts.size() > 1 ? parts[1] : std::string_view{};
    THeadModelName name;
    name.prefix = first.substr(0, kPrefixChars);
    name.number = first.substr(kPrefixChars);
    name.suffix = second;
    // A one-character suffix is still reported in name.suffix but does not select a section:
    // "ABC12_X" reads section "ABC12", while "ABC12_XY" reads "ABC12_XY".
    name.section = second.size() < 2 ? std::string(first) : std::string(first) + "_" + name.suffix;
    return name;
}

std::string ReadIdentity(const THeadIniReader& file, THeadDescription& d) {
    const THeadModelName model = SplitHeadModel(file.Value(kSystem, "Head", kDefaultHead));
    SafeStrCpy(d.HeadModelPrefix, model.prefix.c_str());
    SafeStrCpy(d.HeadModelNumber, model.number.c_str());
    SafeStrCpy(d.HeadModelSuffix, model.suffix.c_str());

    file.Text(kSystem, "InstrumentVersionInfo", "0000", d.InstrumentVersionInfo);
    file.Text(kSystem, "Operator", "ZQ", d.Operator);
    file.Text(kSystem, "DateManufacture", "01/01/2001", d.DateManufacture);
    file.Text(kSystem, "LastModified", "01/01/2001", d.LastModified);
    file.Text(kSystem, "RMA", "0", d.RMA);
    file.Text(kSystem, "Grade", "A", d.Grade);
    file.Text(kSystem, "SpecialFeatures", "", d.SpecialFeatures);
    file.Text(kSystem, "CCDSerialNumber", "00016.17.18", d.CCDSerialNumber);
    file.Text(kSystem, "Headboard", "H1", d.Headboard);
    file.Text(kSystem, "SystemConfig", "", d.SystemConfig);
    return model.section;
}

}  // namespace HeadIniSections
