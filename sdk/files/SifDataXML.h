// Builder of the XML metadata block that ends a SIF file: a document with a stack of open
// elements, so each image class adds its element inside whatever its caller opened.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

class TiXmlDocument;
class TiXmlNode;

class TSifDataXML {
public:
    // A document holding only the prolog <?xml version="1.0" ?>; the document is the current
    // node.
    TSifDataXML();
    virtual ~TSifDataXML();
    TSifDataXML(const TSifDataXML&) = delete;
    TSifDataXML& operator=(const TSifDataXML&) = delete;

    // Adds an element as the last child of the current node and makes it current.
    void OpenElement(const char* name);
    // Makes the closed element's parent current again; never closes the document itself.
    void CloseElement();
    // Add an element holding one text as the last child of the current node, which stays
    // current. Text is stored as well-formed UTF-8 (other bytes read as Latin-1, characters
    // XML forbids as '?'); numbers are written without any locale: integers in decimal, floats
    // like printf's %.8g.
    void AddValue(const char* name, const char* value);
    void AddValue(const char* name, int32_t value);
    void AddValue(const char* name, float value);
    void AddValue(const char* name, double value);

    // The whole document in compact form: no indentation, no line breaks.
    friend std::ostream& operator<<(std::ostream& stream, const TSifDataXML& builder);

private:
    TiXmlNode& Current() { return *mOpenElements.back(); }

    std::vector<TiXmlNode*> mOpenElements;  // the document, then the open elements
    std::unique_ptr<TiXmlDocument> mDocument;
};
