// The SIF metadata XML builder over TinyXML, printed in the library's compact stream form.
#include "files/SifDataXML.h"

#include <tinyxml.h>

#include <ostream>

#include "files/StreamNumbers.h"
#include "files/XmlText.h"

namespace {

// Builds an XML tree through a stack of nodes whose top takes the new children. The document lies
// at the bottom, OpenElement pushes, CloseElement pops, and AddValue adds a leaf without changing
// the stack. The number overloads format their value and go through the text overload, so the
// conversion to valid XML text sits in one place.
constexpr int kFloatingDigits = 8;

// Hands a new node to `parent`, which owns it from then on.
template <typename Node>
Node* LinkNewChild(TiXmlNode& parent, std::unique_ptr<Node> node) {
    // Read before release(), which empties the unique_ptr.
    Node* linked = node.get();
    parent.LinkEndChild(node.release());
    return linked;
}

}  // namespace

TSifDataXML::TSifDataXML() : mDocument(std::make_unique<TiXmlDocument>()) {
    LinkNewChild(*mDocument, std::make_unique<TiXmlDeclaration>("1.0", "", ""));
    mOpenElements.push_back(mDocument.get());
}

TSifDataXML::~TSifDataXML() = default;

void TSifDataXML::OpenElement(const char* name) {
    TiXmlElement* element = LinkNewChild(Current(), std::make_unique<TiXmlElement>(name));
    mOpenElements.push_back(element);
}

void TSifDataXML::CloseElement() {
    // A surplus call is ignored; popping the document would leave Current() reading from an empty
    // vector.
    if (mOpenElements.size() > 1) {
        mOpenElements.pop_back();
    }
}

void TSifDataXML::AddValue(const char* name, const char* value) {
    TiXmlElement* element = LinkNewChild(Current(), std::make_unique<TiXmlElement>(name));
    const std::string text = OrvelFiles::ToXmlText(value != nullptr ? value : "");
    LinkNewChild(*element, std::make_unique<TiXmlText>(text));
}

void TSifDataXML::AddValue(const char* name, int32_t value) {
    AddValue(name, OrvelFiles::FormatInteger(value).c_str());
}

void TSifDataXML::AddValue(const char* name, float value) {
    // Widening is exact, and eight digits hide the float's own error: 0.1f is written as 0.1.
    AddValue(name, static_cast<double>(value));
}

void TSifDataXML::AddValue(const char* name, double value) {
    AddValue(name, OrvelFiles::FormatGeneral(value, kFloatingDigits).c_str());
}

std::ostream& operator<<(std::ostream& stream, const TSifDataXML& builder) {
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    builder.mDocument->Accept(&printer);
    stream.write(printer.CStr(), static_cast<std::streamsize>(printer.Size()));
    return stream;
}
