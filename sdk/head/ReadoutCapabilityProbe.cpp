// The SRN capability probe: scratch-register write test on the head's control device, firmware
// build bound and the pattern file's block list.
#include "head/ReadoutCapabilityProbe.h"

#include <array>

#include "pattern/PatternFile.h"
#include "settings/I2CInterface.h"
#include "util/OrvelException.h"

namespace {

// Works out a support level in one pass from the constructor: a write test of two registers over
// I2C, then an optional firmware bound, then a look for two named blocks in the pattern file. Each
// stage leaves its result in a flag, and the level is raised from its default only after all of
// them have run. The pattern file is scanned whatever the hardware stages found.
constexpr size_t kMaxRegisterBytes = 255;

}  // namespace

TReadoutCapabilityProbe::TReadoutCapabilityProbe(TI2CInterface* i2cInterface, bool registerTest,
                                                 uint16_t firmwareBuild, bool buildCheck,
                                                 const char* patternFile, const char* iniPath,
                                                 OrvelPlatform::ModuleHandle module)
    : mp_i2cInterface(i2cInterface) {
    if (mp_i2cInterface == nullptr) {
        throw TOrvelException("TReadoutCapabilityProbe parameter (i2cInterface) is invalid", 100);
    }
    if (registerTest) {
        mbRegistersWritable = ProbeRegisters();
        // The bound is inclusive: build 282 fails and build 283 passes. The flag starts out true,
        // so a head without the build check is judged on its registers alone.
        if (buildCheck && firmwareBuild < kFirstSufficientBuild) {
            mbFirmwareSufficient = false;
        }
    }
    mbSupported = mbRegistersWritable && mbFirmwareSufficient;
    ScanPatternFile(patternFile, iniPath, module);
    // SEHSRN is required for any support; a file with only FEHSRN leaves the level at
    // kNotSupported.
    if (mbHasSEHSRN && mbSupported) {
        miSupportLevel = mbHasFEHSRN ? kBothBlocks : kSEHSRNOnly;
    }
}

bool TReadoutCapabilityProbe::ProbeRegisters() {
    // The second register is not touched when the first one fails.
    return TestRegister(kFirstScratchRegister, kFirstScratchBytes) &&
           TestRegister(kSecondScratchRegister, kSecondScratchBytes);
}

bool TReadoutCapabilityProbe::TestRegister(uint8_t reg, int32_t count) {
    // The restore buffer holds one register number plus at most kMaxRegisterBytes content bytes,
    // so a larger count would run past its end.
    if (count < 1 || static_cast<size_t>(count) > kMaxRegisterBytes) {
        return false;
    }
    // Register number and saved content, ready to be written back in one block.
    std::array<uint8_t, kMaxRegisterBytes + 1> restore{reg};
    if (!ReadRegister(reg, count, &restore[1])) {
        return false;
    }
    // Overwrites only the first content byte, which is why the read-back compares just that one.
    const std::array<uint8_t, 2> test{reg, kTestByte};
    if (mp_i2cInterface->BlockWrite(kControlDevice, static_cast<int32_t>(test.size()),
                                    test.data()) != TI2CInterface::kSuccess) {
        return false;
    }
    std::array<uint8_t, kMaxRegisterBytes> readBack{};
    if (!ReadRegister(reg, count, readBack.data()) || readBack[0] != kTestByte) {
        return false;
    }
    // The extra byte is the register number in front of the saved content: a 4-byte register goes
    // back as 5 bytes.
    return mp_i2cInterface->BlockWrite(kControlDevice, count + 1, restore.data()) ==
           TI2CInterface::kSuccess;
}

bool TReadoutCapabilityProbe::ReadRegister(uint8_t reg, int32_t count, uint8_t* bytes) {
    // Selects the register with a one-byte write; the separate read that follows then fetches its
    // content.
    const uint8_t pointer[] = {reg};
    return mp_i2cInterface->BlockWrite(kControlDevice, 1, pointer) == TI2CInterface::kSuccess &&
           mp_i2cInterface->BlockRead(kControlDevice, count, bytes) == TI2CInterface::kSuccess;
}

void TReadoutCapabilityProbe::ScanPatternFile(const char* patternFile, const char* iniPath,
                                              OrvelPlatform::ModuleHandle module) {
    mbHasSEHSRN = false;
    mbHasFEHSRN = false;
    const TPatternFile file(patternFile, iniPath, module, /*readList=*/true);
    if (file.GetError() != kPatternFileOK) {
        return;
    }
    mbHasSEHSRN = file.HasPattern("SEHSRN") == kPatternFileOK;
    mbHasFEHSRN = file.HasPattern("FEHSRN") == kPatternFileOK;
}
