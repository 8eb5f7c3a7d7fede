// An INI document held in memory with small integer result codes: filled by the write
// operations, read back by the read operations and saved whole to a file (UTF-8 signature,
// CR LF line ends). It never loads a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TOrvelIniParser {
public:
    // Result codes of every operation.
    static constexpr int kDone = 0;
    static constexpr int kRefused = 1;  // write refused, file not written, or no read buffer
    static constexpr int kDocumentEmpty = 2;
    static constexpr int kKeyNotFound = 4;
    static constexpr int kValueUnreadable = 5;
    static constexpr int kNoFileName = 6;
    static constexpr int kNoSection = 7;
    static constexpr int kNoKey = 8;
    static constexpr int kNoValue = 9;

    // An empty document. Section and key names are looked up without regard to case by the
    // document, but a read first tests that the key exists with exactly the case given.
    TOrvelIniParser();
    ~TOrvelIniParser();
    TOrvelIniParser(const TOrvelIniParser&) = delete;
    TOrvelIniParser& operator=(const TOrvelIniParser&) = delete;

    // Writes the whole document to `fileName` (created or replaced): the signature EF BB BF,
    // then each section in the order of creation with its keys as "key = value" lines.
    // 2 empty document, 6 no file name, 1 the file could not be written, 0 done.
    int Save(const char* fileName) const;

    // Sets the value of a key, adding the section and the key when absent (an existing key keeps
    // its place and its name). 7/8/9 missing section/key/value, 1 refused (also for a name or
    // value the saved file could not give back: a line break anywhere, a "]" in the section, a
    // key that begins with "[", ";" or "#" or holds "="), 0 done.
    int WriteString(const char* section, const char* key, const char* value);
    int WriteLong(const char* section, const char* key, std::int32_t value);  // decimal text
    int WriteBoolean(const char* section, const char* key, bool value);       // "true"/"false"

    // Copies at most `maxLength` characters of the value and a terminator into `buffer`, which
    // holds maxLength + 1 bytes. 7/8 missing section/key, 1 null buffer, 2 empty document, 4 no
    // key of exactly that name, 5 no value, 0 done. The buffer is untouched unless 0.
    int ReadString(const char* section, const char* key, char* buffer, std::size_t maxLength) const;

    // The value as a number: decimal with optional leading blanks and sign, or hexadecimal after
    // "0x"/"0X"; a value that is not wholly a number (or longer than 63 bytes) gives 0; values
    // beyond 32 bits are held at the nearest limit. 7/8, 2, 4 as above; `value` set only on 0.
    int ReadLong(const char* section, const char* key, std::int32_t& value) const;

    // The value as a boolean from its first character(s): 1 t y on give true, 0 f n off false,
    // anything else (and the empty value) false. 7/8, 2, 4 as above; `value` set only on 0.
    int ReadBoolean(const char* section, const char* key, bool& value) const;

private:
    struct Document;

    static int CheckSectionAndKey(const char* section, const char* key);
    int FindKey(const char* section, const char* key) const;
    int CheckReadable(const char* section, const char* key) const;

    std::unique_ptr<Document> mDocument;
};
