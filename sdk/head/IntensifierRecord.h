// The intensified head's own EEPROM record: identity texts of the head and its sensor, sensor
// geometry, the intensifier tube's description and options, and the optical table with the
// quadratic fit the gate-time correction uses. Read once when the camera is initialised.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "head/HeadController.h"

class TAcqData;

class TIntensifierRecord {
public:
    // Results of Read and ReadOpticalTable.
    static constexpr int32_t kRead = 0;  // also: the head has no record, or no usable table
    static constexpr int32_t kI2CFailure = 1;
    static constexpr int32_t kSingularFit = -1;

    // Every text is held in 20 bytes and always terminated inside them: a slot of 20 non-zero
    // bytes is read as its first 19 characters.
    static constexpr std::size_t kTextBytes = 20;
    static constexpr uint8_t kRecordMark = 43;  // COMMADD of a head that has a record
    static constexpr int32_t kColumns = 5;
    using TCoefficients = std::array<double, 3>;

    // Both must outlive the record; the settings record is kept, not used.
    TIntensifierRecord(IHeadController& headController, TAcqData& acqData);

    TIntensifierRecord(const TIntensifierRecord&) = delete;
    TIntensifierRecord& operator=(const TIntensifierRecord&) = delete;

    // True once Read went through the whole record and IDSTRING is "Orvel Technology" in any
    // case.
    bool IsValid() const;
    // Reads the whole record from the head's EEPROM (pages at devices 80, 81 and the optical
    // table from 82 on, after two writes to the control device 87) and hands the number in
    // IVERNO to the head controller as the camera serial number. kRead, also when the head has
    // no record (COMMADD not 43: nothing more is read and the record stays unread); kI2CFailure
    // at the first failed transfer before the optical table (fields read so far keep their new
    // values); kSingularFit when the optical fit has no solution. Busy-waits 10 ms before each
    // single-byte field.
    int32_t Read();
    // Reads the optical table (name "OPTICAL", a row count of 2 to 254, then the rows as SVERNO
    // lays them out) and fits it. A table that cannot be read, or that is not one, leaves no
    // rows and gives kRead; a failed row ends the table there. Rows that would lie past the
    // table's pages are not read: 30 two-value rows fit page 82, and five-value rows run over
    // pages 82 to 86 (63 rows), before the control device. The fit's result otherwise.
    int32_t ReadOpticalTable();
    // Takes the first `rows` rows of the five columns (at most what every column holds) as the
    // record's table, trims it (TrimOpticalTable) and, when more than three rows remain, fits
    // column 0 as c0 + c1·x + c2·x² of x = (column 1 + column 3) / 2 by least squares; rows whose
    // x is not a positive finite number do not count. kRead (fitted, or too few rows: no
    // coefficients), or kSingularFit when the normal equations have no solution (no
    // coefficients).
    int32_t FitOpticalTable(std::array<std::span<const float>, kColumns> columns, int32_t rows);
    // Drops the rows before the last place where column 1 or column 3 does not rise (a
    // comparison with NaN is no such place).
    void TrimOpticalTable();

    // The optical table after trimming.
    int32_t GetPoints() const { return static_cast<int32_t>(mColumns[0].size()); }
    std::span<const float> GetColumn(int32_t column) const;
    // The fit's coefficients c0, c1, c2; none when no fit was made.
    const std::optional<TCoefficients>& GetCoefficients() const { return mCoefficients; }

    IHeadController& GetHeadController() const { return HeadController; }
    TAcqData& GetAcqData() const { return AcqData; }

    // --- The record's fields, named as the head's EEPROM names them ---
    char IDSTRING[kTextBytes] = "Orvel Technology";
    char SVERNO[kTextBytes] = "1.0";
    char IVERNO[kTextBytes] = "1234";
    char DOM[kTextBytes] = "01/01/2001";
    char DATE[kTextBytes] = "02/02/2002";
    char OPERATOR[kTextBytes] = "ZQ";
    char HEAD[kTextBytes] = "QH7";
    char DEVICE[kTextBytes] = "12";
    char SENSOR[kTextBytes] = "OE";
    char GRADE[kTextBytes] = "A";
    char FEATURES[kTextBytes] = "SM,C";
    char CCDNO[kTextBytes] = "00016.17.18";
    char HEADBOARD[kTextBytes] = "H1";
    char TUBEDIAM[kTextBytes] = "25";
    char GATEWIDTH[kTextBytes] = "F";
    char TUBEOPT[kTextBytes] = "03";
    char PCATHODE[kTextBytes] = "W";
    char PHOSPHOR[kTextBytes] = "P43";
    char PALVER[kTextBytes] = "3.0";
    char GATERVER[kTextBytes] = "B";
    char DDGVER[kTextBytes] = "C";
    char PLDVER[kTextBytes] = "6";
    uint8_t BaseDevice = 80;  // I2C device of the record's first page
    uint8_t COMMADD = kRecordMark;
    uint8_t COOLER = 3;
    uint8_t CCDFLAG2 = 0;
    uint8_t CCDFLAG1 = 0;
    uint8_t CCDFLAG3 = 0;
    uint8_t VUDUREZUVIV = 0;  // MCP gating capability of the tube
    uint8_t GENII = 1;
    uint8_t FILMLESS = 0;
    uint8_t DDG = 1;
    uint8_t CCDFLAG4 = 0;
    uint8_t DirectGate = 0;  // layouts after "1.0" only
    int32_t CCDWORD2 = 1;
    int32_t CCDWORD1 = 0;
    int32_t FORMAT[2] = {1024, 1024};      // columns, rows
    int32_t DUMMIES[4] = {24, 24, 3, 3};   // dummy pixel counts
    float PIXELSIZE[2] = {13.0f, 13.0f};   // width, height
    char TableName[kTextBytes] = "ERROR";  // as read at the head of the optical table page

private:
    uint32_t ReadByte(uint8_t device, uint8_t offset, uint8_t& value);
    int32_t ReadText(std::span<char> text, std::size_t length, uint8_t device, uint8_t offset);
    int32_t ReadInt(int32_t& value, uint8_t device, uint8_t offset);
    int32_t ReadFloat(float& value, uint8_t device, uint8_t offset);
    bool ReadWord(uint32_t& word, uint8_t device, uint8_t offset);
    bool WriteControlBlocks();
    bool ReadIdentityPage();
    bool ReadSensorPage();
    void ReadFiveValueRows(std::array<std::vector<float>, kColumns>& columns, int32_t rows);
    void ReadTwoValueRows(std::array<std::vector<float>, kColumns>& columns, int32_t rows);
    void ClearOpticalTable();

    IHeadController& HeadController;
    TAcqData& AcqData;
    bool mRead = false;
    std::array<std::vector<float>, kColumns> mColumns;
    std::optional<TCoefficients> mCoefficients;
};
