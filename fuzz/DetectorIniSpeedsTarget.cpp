// detector.ini's speed keys on a classic PCI controller, written from numbers so that every input
// reaches them: the head's DataHShiftSpeed (the selected shift time and four speeds' shift times)
// and the controller's ReadOutSpeeds and PipeLine. Input: byte 0's bit 0 sets the head's Vexa
// key, bit 1 leaves PipeLine out; then five shift times and four controller speeds, one byte each
// (a shift time of n means n / 4 microseconds). After the reader, the selected speed lies in the
// list and the channel's speeds are the list; anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ScratchFolder.h"
#include "api/DetectorIni.h"
#include "head/TemperatureRecord.h"
#include "settings/AcqData.h"

namespace {

class ClassicControllerStandIn final : public IDetectorIniHead {
public:
    bool IsUSB() const override { return false; }
    bool IsDemoMode() const override { return true; }
    bool HasHighSpeedOption() const override { return false; }
    void OpenDriverHandle() override {}
    bool IsClassicPCIController() const override { return mbClassic; }
    void SetClassicPCIController(bool classic) override { mbClassic = classic; }
    void SetEMCCDHead(bool) override {}

private:
    bool mbClassic = true;
};

std::string Numbers(const uint8_t* bytes, size_t count, double scale) {
    std::string text;
    for (size_t k = 0; k < count; ++k) {
        text += (k == 0 ? "" : ",") + std::to_string(bytes[k] * scale);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) {
        return 0;
    }
    std::string file = "[System]\nHead=H\nController=C\n[H]\nDataHShiftSpeed=" +
                       Numbers(data + 1, 5, 0.25) + "\nVexa=" + std::to_string(data[0] & 1) +
                       "\n[C]\nReadOutSpeeds=" + Numbers(data + 6, 4, 1.0) + "\n";
    if ((data[0] & 2) == 0) {
        file += "PipeLine=1,2,3,4,0,0,0,0\n";
    }
    static const std::string path = (OrvelFuzz::ScratchFolder::Path() / "detector.ini").string();
    OrvelFuzz::WriteFile(path, reinterpret_cast<const uint8_t*>(file.data()), file.size());
    ClassicControllerStandIn controller;
    TAcqData settings;
    TTemperatureRecord temperature;
    TDetectorIniReader(path.c_str(), settings, controller, temperature).Read();
    if (settings.bVexa != 0) {
        return 0;
    }
    const int32_t speeds = settings.number_readout_speeds;
    if (speeds < 0 || speeds > 4 || settings.readout_index < 0 ||
        (speeds > 0 && settings.readout_index >= speeds) ||
        settings.mADChannel[0].mNumSpeeds != speeds) {
        std::abort();
    }
    return 0;
}
