// The head record of one camera: the description of its head, read from the head structure in
// the head's EEPROM or from the camera's INI file, the decoders and encoders of the structure's
// pages and the direct readers of single structure values.
// Everything runs on the caller's thread; bus traffic goes through the head controller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "head/HeadController.h"
#include "head/HeadDescription.h"
#include "head/HeadStructureMap.h"
#include "util/SafeString.h"

class TAcqData;

class THeadData {
public:
    // Results of a load and of its sources (the head record's own codes, not SDK result codes).
    static constexpr int32_t kLoaded = 0;
    static constexpr int32_t kNoStructureEEPROM = 2;  // nothing answered, or a page read failed
    static constexpr int32_t kWrongMaker = 5;
    static constexpr int32_t kIniFileUnreadable = 7;
    static constexpr int32_t kStructureNotRecognised = 9;
    // Results of a write-back: kWritten, or kWriteNotVerified when a write, its read-back or
    // the closing of the EEPROM's write access failed, or the EEPROM does not hold what was
    // written (message in GetErrorText).
    static constexpr int32_t kWritten = 0;
    static constexpr int32_t kWriteNotVerified = 6;

    // Results of the page decoders: 0 decoded; DecodeIdentityBlock gives kMakerMismatch for a
    // maker text other than "Orvel"; kBlockRefused when the block is shorter than the bytes its
    // layout reads or an index argument is out of range (then nothing is decoded).
    static constexpr int32_t kMakerMismatch = 1;
    static constexpr int32_t kBlockRefused = -1;

    static constexpr std::size_t kErrorTextSize = 260;

    // Where Load reads the head from.
    enum class Source { IniFile, USBEEPROM, EEPROM80, EEPROM81, None };

    // Gives the description its defaults, reads the product id and detects the structure
    // EEPROM. Both arguments must outlive the record.
    THeadData(IHeadController& headController, TAcqData& acqData);

    THeadData(const THeadData&) = delete;
    THeadData& operator=(const THeadData&) = delete;

    // Every value the sources fill; a load overwrites what its source carries and leaves the
    // rest as it was (defaults, or an earlier load).
    THeadDescription Description;

    // --- Loading ---

    // Reads the head from the source ChooseSource names. `apply`: the EEPROM sources also derive
    // the settings record (the INI source always does). Returns kLoaded, kNoStructureEEPROM when
    // no source answered, a source's failure unchanged, or kStructureNotRecognised after a
    // successful read of a structure newer than version 43 (message in GetErrorText).
    int32_t Load(bool apply);
    // The INI file when its System key MeMeMe is above 0 or the camera runs in demo mode, else
    // the USB EEPROM on a USB camera, else the PCI EEPROM at device 80 or 81 that answers a
    // one-byte read, else none. Probes the bus; changes nothing in the record.
    Source ChooseSource();
    // The last step of every load: records whether EPROMVersion is a known one and turns a
    // successful read of an unknown version into kStructureNotRecognised with the message
    // "Structure %d Not Recognised". A failed read's result passes unchanged.
    int32_t ConcludeLoad(int32_t sourceResult);

    // Sets and returns the structure EEPROM's device: 81 (82 on Tirel and Pemrin heads) on USB;
    // on PCI 80 or 81, whichever answers a one-byte read first, else 80.
    uint8_t DetectEEPROMDevice();

    // The INI source: reads the head from `iniPath` and derives the settings record; then,
    // outside demo mode, reads the speed-register tables and pushes the intensifier values.
    // kIniFileUnreadable (the path in GetErrorText, cut to fit) when the file cannot be read.
    // The C library's locale is never touched: the head INI reader parses numbers
    // independently of it.
    int32_t LoadFromIniFile(const char* iniPath);

    // On the USB intensified head (product id 9): one 3-byte write to device 13 of register 8,
    // HighByteTempOffset, LowByteTempOffset. 0 when it succeeded, -1 otherwise or on other heads.
    int32_t WriteIntensifierTempOffset(IHeadController& headController);
    // On the USB intensified head: three 3-byte writes to device 75, {register, high, low} of
    // TempTripHigh (5), TempTripHyst (2) and TempTripLow (4); a failed write does not stop the
    // next. 0 when all succeeded, -1 otherwise or on other heads.
    int32_t WriteIntensifierTempTrips(IHeadController& headController);

    // The sources of the three EEPROM media and of the head INI file's sections. The EEPROM
    // sources return kNoStructureEEPROM when the structure cannot be read (a failed page is not
    // decoded), kWrongMaker (USB and device 81) when page 0 does not carry the maker text, the
    // INI source's result (device 80) in that case, or UpdateAcqData's result when `apply`.
    int32_t LoadFromUSBEEPROM(bool apply);
    int32_t LoadFromEEPROM80(bool apply);
    int32_t LoadFromEEPROM81(bool apply);
    // The speed-register records of pages 2 and 3 of the PCI media into the settings record's
    // SpeedRegisterNames and SpeedRegisterTable: at most five records an amplifier (what a page
    // holds) and only rows that fit the tables. ReadSpeedRegisters80 returns the result of the
    // last name read (0 read, 1 failed or none read); ReadSpeedRegisters81 returns 1.
    int32_t ReadSpeedRegisters80();
    int32_t ReadSpeedRegisters81();
    // The speed-register pages of a USB image into SpeedRegisterTable, the amplifiers taking the
    // pages of `map` in turn (SpeedRegisterPageWalk.h), rows bounded by the table.
    void DecodeSpeedRegisterPages(std::span<const uint8_t> image, const THeadPageMap& map);
    int32_t LoadHeadIni(const char* iniPath, TAcqData& acqData, int32_t productId);
    int32_t ReadRegisterTables(const char* iniPath);

    // --- Writing the head structure back ---

    // Writes the whole structure the record describes onto the head's medium (with the settings
    // record's speed-register records on the PCI media), reads every written byte back, and then
    // derives the settings record. kStructureNotRecognised for a version above 43 and
    // kNoStructureEEPROM when no structure EEPROM answers (nothing is written then);
    // kWriteNotVerified; otherwise UpdateAcqData's result. Write enable and write protection are
    // closed again on every way out. On a PCI head it keeps the caller's thread busy for seconds
    // (10 ms after every write).
    int32_t WriteToEEPROM();
    // WriteToEEPROM without the derivation: the medium is chosen as a load chooses it (USB;
    // device 80 when it answers a one-byte read, else device 81). kWritten or a failure above.
    int32_t WriteStructureToEEPROM();
    // The three media: each writes every page it keeps whole and checks it by reading it back;
    // kWritten or kWriteNotVerified. The device-80 medium decodes each checked page into the
    // record, as a load of it would.
    int32_t WriteToUSBEEPROM();
    int32_t WriteToEEPROM80();
    int32_t WriteToEEPROM81();
    // The speed-register records of the PCI media (pages 2 and 3, named "%s%g" from the owning
    // channel's name and the speed): at most five an amplifier, what a page holds, and only rows
    // inside SpeedRegisterTable; each record is read back. kWritten (also with no records) or
    // kWriteNotVerified.
    int32_t WriteSpeedRegisters80();
    int32_t WriteSpeedRegisters81();

    // --- Layout of the head structure ---

    // Pages of this head's USB image.
    int32_t GetStructurePageCount() const;
    bool HasLongStructure() const;
    // Moves `position` on by one stride when the head has one sensor output and a structure of
    // version 41 or later (the page left unused there).
    void SkipReservedOutputPage(std::size_t& position, std::size_t stride) const;
    // Kolm-L heads from version 43 carry the high-capacity PAG block.
    bool HasHighCapacityPAGBlock() const;
    // The pages of this head's USB image, for the structure version and sensor outputs the record
    // holds (so the load maps the image once pages 0 and 1 are decoded).
    THeadPageMap MapUSBStructure() const;
    // The record's structure as the USB medium keeps it: GetStructurePageCount() pages of 256
    // bytes, each page encoded where MapUSBStructure() puts it (speed-register pages from the
    // settings record); bytes no page covers are 0.
    std::vector<uint8_t> EncodeUSBStructureImage();

    // --- Page decoders: each takes the bytes from the first byte of its page or block on ---

    int32_t DecodeIdentityBlock(std::span<const uint8_t> page);
    int32_t DecodeDescriptionBlock(std::span<const uint8_t> page);
    // `gainIndex` 0 to 2; product id 17 or 18 selects the extended form (USB medium only).
    int32_t DecodeGainTableBlock(std::span<const uint8_t> page, int32_t gainIndex,
                                 int32_t productId);
    int32_t DecodeGainTableBlockExtended(std::span<const uint8_t> page, int32_t gainIndex);
    int32_t DecodeHROffsetBlock(std::span<const uint8_t> page, int32_t productId);
    int32_t DecodeHROffsetBlockExtended(std::span<const uint8_t> page);
    int32_t DecodeFrontEndGainBlock(std::span<const uint8_t> page);
    int32_t DecodeSensorVoltageBlock(std::span<const uint8_t> page);
    int32_t DecodeCDSBlock(std::span<const uint8_t> page);
    int32_t DecodeTemperatureControlBytes(std::span<const uint8_t> page);
    // Hands the stored sensitivity table to the settings record's count-conversion strategy;
    // entries beyond `block` are not read. Nothing happens without a strategy.
    int32_t DecodeSensitivityBlock(std::span<const uint8_t> block);
    int32_t DecodeCameraConfigBlock(std::span<const uint8_t> page);
    int32_t DecodeXCDSBlock(std::span<const uint8_t> page);
    int32_t DecodeXPAGOffsetBlock(std::span<const uint8_t> page);
    int32_t DecodeAnaloguePreAmpBlock(std::span<const uint8_t> page);
    int32_t DecodeDynamicOffsetBlock(std::span<const uint8_t> block);
    int32_t DecodeR2HVBlock(std::span<const uint8_t> page);
    int32_t DecodeTimingChipRegisterBlock(std::span<const uint8_t> block);
    int32_t DecodeTimingChipShortenBlock(std::span<const uint8_t> page);
    int32_t DecodeClockConfigBlock(std::span<const uint8_t> block);
    int32_t DecodePotsVoltagesBlock(std::span<const uint8_t> page);
    int32_t DecodeHighCapacityPAGBlock(std::span<const uint8_t> page);
    // The family pages of the USB medium. DecodeSpeedRegisterBlock copies the page's records
    // into SpeedRegisterTable for `amplifier`, continuing RegisterEntryCount, and returns 1.
    int32_t DecodeSpeedRegisterBlock(std::span<const uint8_t> page, int32_t amplifier);
    int32_t DecodeIntensifierBlock(std::span<const uint8_t> page);
    int32_t DecodeIntensifierGainBlock(std::span<const uint8_t> page);
    int32_t DecodeGaterBlock(std::span<const uint8_t> page);
    // The gate points may run on past the page: `block` reaches to the end of the image.
    int32_t DecodeGatePointBlock(std::span<const uint8_t> block);

    // --- Page encoders: each writes exactly the bytes its decoder reads, under the same version
    // and product conditions, and leaves every other byte as the caller prepared it. 0 (1 for
    // EncodeSpeedRegisterBlock), or kBlockRefused when the block is too short for the layout or
    // an index is out of range (nothing written). ---

    int32_t EncodeIdentityBlock(std::span<uint8_t> page);
    int32_t EncodeDescriptionBlock(std::span<uint8_t> page);
    int32_t EncodeGainTableBlock(std::span<uint8_t> page, int32_t gainIndex, int32_t productId);
    int32_t EncodeGainTableBlockExtended(std::span<uint8_t> page, int32_t gainIndex);
    int32_t EncodeHROffsetBlock(std::span<uint8_t> page, int32_t productId);
    int32_t EncodeHROffsetBlockExtended(std::span<uint8_t> page);
    int32_t EncodeFrontEndGainBlock(std::span<uint8_t> page);
    int32_t EncodeSpeedRegisterBlock(std::span<uint8_t> page, int32_t amplifier);
    // Also sends the temperature offset and trip values to a USB intensified head, as decoding
    // does.
    int32_t EncodeIntensifierBlock(std::span<uint8_t> page);
    int32_t EncodeIntensifierGainBlock(std::span<uint8_t> page);
    int32_t EncodeSensorVoltageBlock(std::span<uint8_t> page);
    // The CDS page's sensitivity table is written only as far as the page reaches.
    int32_t EncodeCDSBlock(std::span<uint8_t> page);
    int32_t EncodeTemperatureControlBytes(std::span<uint8_t> page);
    int32_t EncodeSensitivityBlock(std::span<uint8_t> block);
    int32_t EncodeGaterBlock(std::span<uint8_t> page);
    // Sets GateTableValid when it writes a gate table (2 to 25 points); never clears it.
    int32_t EncodeGatePointBlock(std::span<uint8_t> block);
    int32_t EncodeCameraConfigBlock(std::span<uint8_t> page);
    int32_t EncodeXCDSBlock(std::span<uint8_t> page);
    int32_t EncodeXPAGOffsetBlock(std::span<uint8_t> page);
    int32_t EncodeAnaloguePreAmpBlock(std::span<uint8_t> page);
    int32_t EncodeDynamicOffsetBlock(std::span<uint8_t> block);
    int32_t EncodeR2HVBlock(std::span<uint8_t> page);
    int32_t EncodeTimingChipRegisterBlock(std::span<uint8_t> block);
    int32_t EncodeTimingChipShortenBlock(std::span<uint8_t> page);
    int32_t EncodeClockConfigBlock(std::span<uint8_t> block);
    int32_t EncodePotsVoltagesBlock(std::span<uint8_t> page);
    int32_t EncodeHighCapacityPAGBlock(std::span<uint8_t> page);

    // --- Direct readers: single values of the head structure, without a load ---

    // Reads `destination.size()` bytes from byte `index` of page `page` of the head's structure
    // on its medium (USB vendor request 178, device 80 + page, or device 81 with a two-byte
    // address). True when they were read; otherwise the destination is all 0 (so an absent or
    // silent EEPROM is told apart from stored zeros by the result). A device-80 read stays
    // inside the medium's eight pages and inside its page.
    bool ReadStructure(std::span<uint8_t> destination, int32_t index, int32_t page);
    bool ReadUSBStructure(std::span<uint8_t> destination, int32_t index, int32_t page);
    bool ReadI2CStructure(std::span<uint8_t> destination, int32_t index, int32_t page);
    bool ReadPage80(std::span<uint8_t> destination, int32_t index, int32_t page);
    bool ReadPage81(std::span<uint8_t> destination, int32_t index, int32_t page);
    // The USB image's page stride read from the EEPROM's version byte: 256 above version 14,
    // else 255 (also when the read fails).
    int32_t GetPageStride();
    // One byte, sign-extended (0 when the read fails). Note the argument orders.
    int32_t ReadStructureByte(int32_t index, int32_t page);
    // Four bytes, little-endian (0 when the read fails).
    int32_t ReadStructureInt(int32_t page, int32_t index);
    // The decimal number at the start of page 0's InstrumentVersionInfo (and the byte after it).
    int32_t GetInstrumentVersionNumber();
    // The USB page that holds the camera configuration block.
    int32_t GetCameraConfigPage();
    // The temperature circuit version of structures from version 33, else 0.
    uint16_t GetTemperatureCircuitVersion();
    int32_t GetFormatWidth();
    int32_t GetFormatHeight();

    // --- State ---

    IHeadController& GetHeadController() const { return HeadController; }
    TAcqData& GetAcqData() const { return AcqData; }
    uint8_t GetEEPROMDevice() const { return EEPROMDevice; }
    // The product id read at construction.
    int32_t GetProductID() const { return ProductID; }
    // Whether the structure version of the last load is a known one.
    bool IsRecognised() const { return Recognised; }
    // The message of the last failed load (empty until one failed).
    const char* GetErrorText() const { return ErrorText; }
    // Replaces that message, cut to fit (the settings derivation names what it could not read).
    void SetErrorText(const char* text) { SafeStrCpy(ErrorText, text); }

    // Speed-register records counted while the USB source copies them.
    int32_t RegisterEntryCount = 0;

private:
    int32_t ReadSource(Source source, bool apply);
    bool DeviceAnswers(uint8_t device);
    bool FrontEndTakesReferenceOffsets();
    bool ReadPage80Medium(uint8_t page, std::span<uint8_t> buffer);
    bool ReadPage81Medium(uint8_t page, std::span<uint8_t> buffer, uint32_t settleMs);
    int32_t FallBackToIniFile();
    void DecodeUSBPage(const THeadPagePlace& place, std::span<const uint8_t> image);
    void EncodeUSBPage(const THeadPagePlace& place, std::span<uint8_t> image);
    int32_t WritePage80(uint8_t page, std::span<const uint8_t> bytes);
    int32_t WritePage81(uint8_t page, std::span<const uint8_t> bytes);
    int32_t CheckReadBack(std::span<const uint8_t> written, std::span<const uint8_t> readBack);
    int32_t WriteFailed(const std::string& message);

    IHeadController& HeadController;
    TAcqData& AcqData;
    uint8_t EEPROMDevice = 80;
    int32_t ProductID = 0;
    bool Recognised = true;
    char ErrorText[kErrorTextSize] = {};
};

// Derives the settings record from a loaded head record: 0, or a failure the load passes on.
int32_t UpdateAcqData(THeadData* headData, TAcqData* acqData);
