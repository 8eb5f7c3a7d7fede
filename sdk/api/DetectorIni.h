// detector.ini: composing its path from the directory an application gives, and reading it into
// the current camera slot (settings record, head controller flags, temperature limits).
#pragma once

#include <cstddef>
#include <cstdint>

class Micro;
class TAcqData;
struct TTemperatureRecord;

// Composes the process-wide detector INI path from `directory`:
// - null or empty: "detector.ini" in the folder of the running program;
// - a text whose extension contains ".ini": the text itself names the file;
// - a text with another extension (a folder such as "/opt/cam.old") or none: "detector.ini" in
//   the folder the text names.
// Folders are joined with "/". A relative text stays relative: the file calls resolve it
// against the process's working directory, not the program's folder. The path is kept whole
// whatever its length.
void ComposeDetectorIniPath(const char* directory);

// The detector INI path composed last (empty before the first ComposeDetectorIniPath).
const char* GetDetectorIniPath();

// Tells the user (one "orvelsdk:" line on stderr and a log record) when no file is at the path
// composed last: the camera then comes up with default settings, which a program would otherwise
// only notice later (no head model, no EM gain).
void TellIfDetectorIniMissing();

// Reads detector.ini into the current slot, whose settings record and head controller must
// exist (without them nothing is read and 1 is returned). Returns 1 when the
// configuration was incomplete (Operation 1, or a required key missing), else 0.
int32_t ReadDetectorIni();

// What reading detector.ini asks of the slot's head controller: the kind of camera and
// controller it drives, the driver handle a PCI camera opens first, and the two flags the file
// decides. Not deleted through this interface.
class IDetectorIniHead {
public:
    virtual bool IsUSB() const = 0;
    virtual bool IsDemoMode() const = 0;
    virtual bool HasHighSpeedOption() const = 0;
    virtual void OpenDriverHandle() = 0;
    virtual bool IsClassicPCIController() const = 0;
    virtual void SetClassicPCIController(bool classic) = 0;
    virtual void SetEMCCDHead(bool emccdHead) = 0;

protected:
    IDetectorIniHead() = default;
    IDetectorIniHead(const IDetectorIniHead&) = default;
    IDetectorIniHead& operator=(const IDetectorIniHead&) = default;
    ~IDetectorIniHead() = default;
};

// The interface served by a head controller (not owned; must outlive this object).
class TMicroDetectorIniHead final : public IDetectorIniHead {
public:
    explicit TMicroDetectorIniHead(Micro& micro) : mMicro(micro) {}

    bool IsUSB() const override;
    bool IsDemoMode() const override;
    bool HasHighSpeedOption() const override;
    void OpenDriverHandle() override;
    bool IsClassicPCIController() const override;
    void SetClassicPCIController(bool classic) override;
    void SetEMCCDHead(bool emccdHead) override;

private:
    Micro& mMicro;
};

// The reader over explicit objects and file, for ReadDetectorIni, its tests and its fuzz target.
class TDetectorIniReader {
public:
    TDetectorIniReader(const char* iniPath, TAcqData& acqData, IDetectorIniHead& controller,
                       TTemperatureRecord& temperature)
        : mIniPath(iniPath),
          mAcqData(acqData),
          mController(controller),
          mTemperature(temperature) {}

    // The steps in the file's documented order; 1 when something required was missing.
    int32_t Read();

    static constexpr std::size_t kValueSize = 49;  // a value is seen up to 48 characters

private:
    void ApplyPresets();
    void ReadOperationAndHead();
    void ReadIOCResetCompensationTime();
    void ReadSensorGeometry();
    void ReadControllerKind();
    void ReadEMCCDGeometry();
    void ReadDummyPixels();
    void ResetSpeeds();
    void DecideHeadFamily();
    void ReadSpeedKeys();
    void ReadHorizontalSpeeds();
    void ReadVerticalSpeeds();
    void ReadControllerSpeeds();
    void HandOverHeadFamily();
    void ReadTemperatureSettings();
    void ReadCooling();

    // Reads [section] key into `value` (kValueSize bytes); true when it is present, i.e. when
    // its text does not contain "ERROR" (the default that stands for a missing key).
    bool ReadRequired(const char* section, const char* key, char* value);
    void ReadText(const char* section, const char* key, const char* defaultValue, char* value);
    int32_t ReadInteger(const char* section, const char* key, int32_t defaultValue);
    void MarkIncomplete() { mIncomplete = 1; }

    const char* mIniPath;
    TAcqData& mAcqData;
    IDetectorIniHead& mController;
    TTemperatureRecord& mTemperature;
    char mHead[kValueSize] = {};
    bool mClassic = false;
    int32_t mIncomplete = 0;
};
