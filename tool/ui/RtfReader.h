// TRtfReader: a small, bounded reader of rich text (the help file) into HTML for a text view:
// paragraphs, line breaks, tabs, bold, italic, underline and 8-bit or Unicode characters. Tables,
// pictures, fonts and colours are passed over. Anything it cannot read is "unreadable content".
#pragma once

#include <cstddef>
#include <string_view>

#include <QString>

class TRtfReader {
public:
    static constexpr std::size_t kMaxInputBytes = 1u << 20;
    static constexpr int kMaxGroupDepth = 64;

    // Converts a whole rich-text document; throws TToolError("unreadable content") when the
    // text is not rich text, is too large, nests too deep or leaves a group open or unopened.
    static QString ToHtml(std::string_view rtf);
};
