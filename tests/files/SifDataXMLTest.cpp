// The SIF metadata XML builder: compact printing, the element stack, value formats, and text
// that stays well-formed XML (checked by xmllint) whatever bytes it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ImageRecordHelpers.h"
#include "files/CalibImage.h"
#include "files/SifDataXML.h"
#include "support/TempDirectory.h"

namespace {

// Streams the builder into a string with its own operator<<. The builder is passed as const, so a
// test can print it, compare, and print it again.
std::string Printed(const TSifDataXML& builder) {
    std::ostringstream out;
    out << builder;
    return out.str();
}

// Expected texts are this prolog plus a body, compared byte for byte, so a newline or indent added
// by the printer would fail the table test.
constexpr const char* kProlog = "<?xml version=\"1.0\" ?>";

using ImageRecordTest::XmlLintAccepts;

TEST(SifDataXML, BuildsAndPrintsCompactly) {
    struct Case {
        // Names the case in failure messages, since one test body runs the whole table.
        const char* what;
        std::function<void(TSifDataXML&)> build;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"prolog alone", [](TSifDataXML&) {}, ""},
        {"empty element",
         [](TSifDataXML& b) {
             // An element with nothing in it prints self-closed, while the empty text of the next
             // case keeps a start and an end tag. Both forms are pinned here.
             b.OpenElement("References");
             b.CloseElement();
         },
         "<References />"},
        {"empty text", [](TSifDataXML& b) { b.AddValue("Text", ""); }, "<Text></Text>"},
        {"value lands in the parent after a close",
         [](TSifDataXML& b) {
             b.OpenElement("Signals");
             b.OpenElement("Signal");
             b.CloseElement();
             b.AddValue("A", 1);
             b.CloseElement();
         },
         "<Signals><Signal /><A>1</A></Signals>"},
        {"values are siblings",
         [](TSifDataXML& b) {
             b.AddValue("A", 0);
             b.AddValue("B", -1);
         },
         "<A>0</A><B>-1</B>"},
        {"open elements print complete",
         [](TSifDataXML& b) {
             // Neither element is closed before printing. The end tags must still appear, so a
             // builder can be printed at any point.
             b.OpenElement("Outer");
             b.OpenElement("Inner");
             b.AddValue("V", 2);
         },
         "<Outer><Inner><V>2</V></Inner></Outer>"},
        {"closing past the document keeps it",
         [](TSifDataXML& b) {
             // Nothing has been opened, so both closes meet an empty stack. The value added
             // afterwards must still land at the top level of the document.
             b.CloseElement();
             b.CloseElement();
             b.AddValue("A", 3);
         },
         "<A>3</A>"},
        {"floats at 8 significant digits",
         [](TSifDataXML& b) {
             // Floats near 123456789 are 8 apart, so that value is held as 123456792 and prints as
             // 1.2345679e+08 at eight digits. A whole double such as 10.0 prints without a decimal
             // point.
             b.AddValue("Small", 1.6e-5f);
             b.AddValue("Large", 123456789.0f);
             b.AddValue("Double", 2.0 / 3.0);
             b.AddValue("Whole", 10.0);
         },
         "<Small>1.6e-05</Small><Large>1.2345679e+08</Large><Double>0.66666667</Double>"
         "<Whole>10</Whole>"},
        {"markup is escaped", [](TSifDataXML& b) { b.AddValue("T", "a<b>&\"c'"); },
         "<T>a&lt;b&gt;&amp;&quot;c&apos;</T>"},
        {"a character reference in the text stays text",
         [](TSifDataXML& b) { b.AddValue("T", "&#x41;&#x"); }, "<T>&amp;#x41;&amp;#x</T>"},
        {"Latin-1 becomes UTF-8, valid UTF-8 stays",
         [](TSifDataXML& b) { b.AddValue("T", "5\xb5m \xc2\xb5m"); },
         "<T>5\xc2\xb5m \xc2\xb5m</T>"},
        {"forbidden control characters become '?'",
         [](TSifDataXML& b) {
             // The literal is split because b and c are hex digits: "\x01b" in one piece would be
             // read as a single longer escape. Tab is allowed in XML and comes out as a reference
             // instead of '?'.
             b.AddValue("T",
                        "a\x01"
                        "b\x1f"
                        "c\tok");
         },
         "<T>a?b?c&#x09;ok</T>"},
    };
    for (const Case& c : cases) {
        TSifDataXML builder;
        c.build(builder);
        const std::string xml = Printed(builder);
        EXPECT_EQ(xml, kProlog + c.body) << c.what;
        EXPECT_EQ(Printed(builder), xml) << c.what << ": printing again changes nothing";
    }
}

TEST(SifDataXML, XmlLintAcceptsEveryBlock) {
    TSifDataXML builder;
    builder.OpenElement("Signals");
    const TSubImageArea subImage{1, 4, 3, 1, 1, 1};
    const TCalibImage image(TImageArea(1, 4, 3, 1), 1, &subImage, 1, false, false, 2);
    image.WriteXML(builder);
    // One value with the awkward inputs together: a lone Latin-1 byte, a control character,
    // references to a forbidden and to a malformed code, CDATA marks, two bytes that never occur
    // in UTF-8, and the UTF-8 form of a surrogate.
    builder.AddValue("Awkward", "\xb5 \x01 &#x1; &#xZZ <![CDATA[ ]]> \xff\xfe \xed\xa0\x80");
    builder.CloseElement();
    builder.OpenElement("References");
    builder.CloseElement();
    // Several top-level elements, as the spooler writes them, are wrapped for the check.
    std::string xml = Printed(builder);
    ASSERT_TRUE(xml.starts_with(kProlog));
    // An XML declaration may stand only at the very start, so the wrapper opens right behind it.
    // The assertion above guarantees that this position is the end of the prolog.
    xml.insert(std::string(kProlog).size(), "<Block>");
    xml += "</Block>";
    EXPECT_TRUE(XmlLintAccepts(xml)) << xml;
    EXPECT_FALSE(XmlLintAccepts("<a>&#x1;</a>"));  // the check itself sees bad blocks
}

}  // namespace
