// Whether a camera may use the SRN readout scheme: the head's control device must have two
// writable scratch registers, a PCI head must run recent enough firmware, and the readout
// pattern file must carry the scheme's blocks. Probed once, at construction.
#pragma once

#include <cstdint>

#include "util/ResourceArchive.h"

class TI2CInterface;

class TReadoutCapabilityProbe {
public:
    // Support levels.
    static constexpr int32_t kNotSupported = 0;
    static constexpr int32_t kSEHSRNOnly = 1;  // the SEHSRN block is usable
    static constexpr int32_t kBothBlocks = 4;  // SEHSRN and FEHSRN are usable

    static constexpr uint8_t kControlDevice = 112;
    static constexpr uint8_t kFirstScratchRegister = 0xF6;
    static constexpr int32_t kFirstScratchBytes = 4;
    static constexpr uint8_t kSecondScratchRegister = 0xF7;
    static constexpr int32_t kSecondScratchBytes = 16;
    static constexpr uint8_t kTestByte = 99;
    static constexpr uint16_t kFirstSufficientBuild = 283;

    // Runs the whole probe. `registerTest`: test the scratch registers (EMCCD heads); without
    // it the scheme is not supported, though the pattern file is still read. `buildCheck`:
    // demand kFirstSufficientBuild of `firmwareBuild` (PCI heads). The pattern file is opened as
    // TPatternFile opens it (`iniPath` says whether the disk may be used, `module` is the
    // archive). `i2cInterface` is used only during construction. Throws TOrvelException code
    // 100 for a null interface.
    TReadoutCapabilityProbe(TI2CInterface* i2cInterface, bool registerTest, uint16_t firmwareBuild,
                            bool buildCheck, const char* patternFile, const char* iniPath,
                            OrvelPlatform::ModuleHandle module);
    TReadoutCapabilityProbe(const TReadoutCapabilityProbe&) = delete;
    TReadoutCapabilityProbe& operator=(const TReadoutCapabilityProbe&) = delete;

    // kNotSupported, kSEHSRNOnly or kBothBlocks.
    int32_t GetSupportLevel() const { return miSupportLevel; }
    // Both scratch registers passed the write test.
    bool GetRegistersWritable() const { return mbRegistersWritable; }

private:
    bool ProbeRegisters();
    // Saves the register's `count` bytes, writes the test byte, reads it back and restores the
    // saved bytes; true when all of it succeeded and the test byte came back. A failed
    // read-back leaves the register as the test wrote it.
    bool TestRegister(uint8_t reg, int32_t count);
    bool ReadRegister(uint8_t reg, int32_t count, uint8_t* bytes);
    void ScanPatternFile(const char* patternFile, const char* iniPath,
                         OrvelPlatform::ModuleHandle module);

    TI2CInterface* mp_i2cInterface;
    int32_t miSupportLevel = kNotSupported;
    bool mbSupported = false;
    bool mbRegistersWritable = false;
    bool mbFirmwareSufficient = true;
    bool mbHasSEHSRN = false;
    bool mbHasFEHSRN = false;
};
