// The help file's rich-text reader: one pass over the bytes with a stack of group states.
#include "ui/RtfReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "ui/ToolError.h"

namespace {

// Turns rich text into one HTML div in a single forward pass. Convert takes a byte at a time:
// braces push and pop a TGroupState, a backslash hands over to ControlSequence, and other
// characters go to Emit, the one place that adds document text. A new group starts as a copy of
// its parent and closing it drops the copy, so formatting and skipping set inside a group end with
// it. The reading methods share mAt, and each leaves it just past what it consumed. Unreadable
// input throws, so no partial HTML is returned.
struct TGroupState {
    bool skip = false;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int unicodeSkip = 1;
};

// Destinations whose text is not part of the document.
constexpr std::array<std::string_view, 12> kSkippedDestinations = {
    "fonttbl", "colortbl", "stylesheet", "info",      "pict",      "header",
    "footer",  "object",   "listtable",  "generator", "themedata", "datastore"};

bool IsSkippedDestination(std::string_view word) {
    for (std::string_view skipped : kSkippedDestinations) {
        if (word == skipped) {
            return true;
        }
    }
    return false;
}

[[noreturn]] void Unreadable() {
    throw TToolError("unreadable content");
}

class TRtfConverter {
public:
    explicit TRtfConverter(std::string_view rtf) : mText(rtf) {}

    QString Convert() {
        // The prefix test also guarantees that the first byte opens a group, so a state exists
        // before the first control word is applied.
        if (mText.size() > TRtfReader::kMaxInputBytes || !mText.starts_with("{\\rtf")) {
            Unreadable();
        }
        while (mAt < mText.size()) {
            const char c = mText[mAt++];
            if (c == '{') {
                OpenGroup();
            } else if (c == '}') {
                CloseGroup();
            } else if (c == '\\') {
                ControlSequence();
            } else if (c != '\r' && c != '\n') {
                Emit(QChar::fromLatin1(c));
            }
            // The brace that matches the first one ends the document.
            if (mStack.empty()) {
                break;
            }
        }
        if (!mStack.empty() || !mOpenedOnce) {
            Unreadable();
        }
        // After that brace only white space and NUL bytes may follow; a second group or stray text
        // is refused.
        for (std::size_t rest = mAt; rest < mText.size(); ++rest) {
            if (!std::isspace(static_cast<unsigned char>(mText[rest])) && mText[rest] != '\0') {
                Unreadable();
            }
        }
        CloseSpan();
        // Emit writes paragraphs and tabs as plain newline and tab characters, which show as such
        // only because of pre-wrap; HTML would otherwise fold them into spaces.
        return "<div style=\"white-space:pre-wrap\">" + mHtml + "</div>";
    }

private:
    TGroupState& State() { return mStack.back(); }

    void OpenGroup() {
        // Tested before the push, so 64 nested groups pass and the 65th is refused.
        if (static_cast<int>(mStack.size()) >= TRtfReader::kMaxGroupDepth) {
            Unreadable();
        }
        mStack.push_back(mStack.empty() ? TGroupState{} : mStack.back());
        mOpenedOnce = true;
    }

    void CloseGroup() {
        if (mStack.empty()) {
            Unreadable();
        }
        mStack.pop_back();
    }

    void ControlSequence() {
        if (mAt >= mText.size()) {
            Unreadable();
        }
        // mAt stays on this character until it is known not to be a letter, because ControlWord
        // takes the current position as the start of its word.
        const char c = mText[mAt];
        if (std::isalpha(static_cast<unsigned char>(c))) {
            ControlWord();
            return;
        }
        ++mAt;
        switch (c) {
            case '\\':
            case '{':
            case '}':
                Emit(QChar::fromLatin1(c));
                break;
            case '~':
                Emit(QChar(0x00A0));
                break;
            case '\'':
                Emit(QChar::fromLatin1(static_cast<char>(HexByte())));
                break;
            case '*':
                // Skips the rest of the group whatever destination word follows, including words
                // missing from kSkippedDestinations.
                State().skip = true;
                break;
            // An escaped line end is a line break in the text, whereas Convert drops a bare one.
            case '\r':
            case '\n':
                Emit(QChar('\n'));
                break;
            default:
                break;  // other control symbols (optional hyphen, …) show nothing
        }
    }

    // Expects mAt on the first of two hex digits. For "e9" the value goes from 14 to 14 * 16 + 9 =
    // 233.
    int HexByte() {
        if (mAt + 2 > mText.size()) {
            Unreadable();
        }
        int value = 0;
        for (int i = 0; i < 2; ++i) {
            const char h = mText[mAt++];
            if (!std::isxdigit(static_cast<unsigned char>(h))) {
                Unreadable();
            }
            value = value * 16 + (std::isdigit(static_cast<unsigned char>(h))
                                      ? h - '0'
                                      : std::tolower(static_cast<unsigned char>(h)) - 'a' + 10);
        }
        return value;
    }

    void ControlWord() {
        const std::size_t start = mAt;
        while (mAt < mText.size() && std::isalpha(static_cast<unsigned char>(mText[mAt])) &&
               mAt - start < 32) {
            ++mAt;
        }
        const std::string_view word = mText.substr(start, mAt - start);
        bool hasParameter = false;
        long parameter = 0;
        bool negative = false;
        if (mAt < mText.size() && mText[mAt] == '-') {
            negative = true;
            ++mAt;
        }
        int digits = 0;
        while (mAt < mText.size() && std::isdigit(static_cast<unsigned char>(mText[mAt]))) {
            if (++digits > 10) {
                Unreadable();
            }
            parameter = parameter * 10 + (mText[mAt++] - '0');
            hasParameter = true;
        }
        if (negative) {
            parameter = -parameter;
        }
        // One space after a control word is its delimiter and not text: "\b word" shows "word",
        // while a second space would be shown.
        if (mAt < mText.size() && mText[mAt] == ' ') {
            ++mAt;
        }
        Apply(word, hasParameter, parameter);
    }

    void Apply(std::string_view word, bool hasParameter, long parameter) {
        // A bare \b switches bold on and \b0 switches it off; any other number counts as on.
        const bool on = !hasParameter || parameter != 0;
        // A word that matches no branch, such as \rtf1, has no effect, and the text after it is
        // still shown.
        if (IsSkippedDestination(word)) {
            State().skip = true;
        } else if (word == "par" || word == "line" || word == "sect" || word == "page") {
            Emit(QChar('\n'));
        } else if (word == "tab") {
            Emit(QChar('\t'));
        } else if (word == "b") {
            SetFormat(State().bold, on);
        } else if (word == "i") {
            SetFormat(State().italic, on);
        } else if (word == "ul") {
            SetFormat(State().underline, on);
        } else if (word == "ulnone") {
            SetFormat(State().underline, false);
        } else if (word == "plain") {
            SetFormat(State().bold, false);
            SetFormat(State().italic, false);
            SetFormat(State().underline, false);
        } else if (word == "uc") {
            State().unicodeSkip = static_cast<int>(std::clamp(parameter, 0L, 4L));
        } else if (word == "u") {
            // Codes above 32767 may be written as negative 16-bit numbers: -3913 becomes -3913 +
            // 65536 = 61623.
            Emit(QChar(static_cast<char16_t>(parameter < 0 ? parameter + 65536 : parameter)));
            SkipFallback();
        } else if (word == "bullet") {
            Emit(QChar(0x2022));
        } else if (word == "emdash") {
            Emit(QChar(0x2014));
        } else if (word == "endash") {
            Emit(QChar(0x2013));
        } else if (word == "lquote" || word == "rquote") {
            Emit(QChar('\''));
        } else if (word == "ldblquote" || word == "rdblquote") {
            Emit(QChar('"'));
        }
    }

    // After \u, the next unicodeSkip characters stand in for readers without Unicode.
    void SkipFallback() {
        for (int i = 0; i < State().unicodeSkip && mAt < mText.size(); ++i) {
            if (mText[mAt] == '\\' && mAt + 1 < mText.size() && mText[mAt + 1] == '\'') {
                mAt += 2;
                HexByte();
            } else if (mText[mAt] == '{' || mText[mAt] == '}' || mText[mAt] == '\\') {
                return;
            } else {
                ++mAt;
            }
        }
    }

    void SetFormat(bool& flag, bool value) {
        if (!State().skip) {
            flag = value;
        }
    }

    void Emit(QChar c) {
        if (mStack.empty()) {
            Unreadable();
        }
        if (State().skip) {
            return;
        }
        const TGroupState& state = State();
        // Spans are opened only when a visible character needs a different format, so switching
        // bold on and off with no text between adds no markup. The open span is closed first,
        // which keeps spans from nesting.
        if (!mSpanOpen || state.bold != mSpan.bold || state.italic != mSpan.italic ||
            state.underline != mSpan.underline) {
            CloseSpan();
            OpenSpan(state);
        }
        switch (c.unicode()) {
            case '<':
                mHtml += "&lt;";
                break;
            case '>':
                mHtml += "&gt;";
                break;
            case '&':
                mHtml += "&amp;";
                break;
            default:
                mHtml += c;
        }
    }

    void OpenSpan(const TGroupState& state) {
        mSpan = state;
        mSpanOpen = true;
        mHtml += QString("<span style=\"font-weight:%1;font-style:%2;text-decoration:%3\">")
                     .arg(state.bold ? "bold" : "normal", state.italic ? "italic" : "normal",
                          state.underline ? "underline" : "none");
    }

    void CloseSpan() {
        if (mSpanOpen) {
            mHtml += "</span>";
            mSpanOpen = false;
        }
    }

    std::string_view mText;
    std::size_t mAt = 0;
    std::vector<TGroupState> mStack;
    bool mOpenedOnce = false;
    bool mSpanOpen = false;
    // The format of the open span; it has meaning only while mSpanOpen is true.
    TGroupState mSpan;
    QString mHtml;
};

}  // namespace

QString TRtfReader::ToHtml(std::string_view rtf) {
    return TRtfConverter(rtf).Convert();
}
