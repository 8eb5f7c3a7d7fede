// detector.ini as the SDK reads it into a camera slot at Initialize: the first byte's bits give
// the head controller's kind (1: USB, 2: demo mode, 4: high-speed option, 8: classic PCI
// controller); the rest is the file. A stand-in of the fuzz folder keeps the flags the file sets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ScratchFolder.h"
#include "api/DetectorIni.h"
#include "head/TemperatureRecord.h"
#include "settings/AcqData.h"
#include "util/Clock.h"

namespace {

class DetectorIniHeadStandIn final : public IDetectorIniHead {
public:
    explicit DetectorIniHeadStandIn(uint8_t kind)
        : mbUsb((kind & 1) != 0),
          mbDemoMode((kind & 2) != 0),
          mbHighSpeedOption((kind & 4) != 0),
          mbClassic((kind & 8) != 0) {}

    bool IsUSB() const override { return mbUsb; }
    bool IsDemoMode() const override { return mbDemoMode; }
    bool HasHighSpeedOption() const override { return mbHighSpeedOption; }
    void OpenDriverHandle() override {}
    bool IsClassicPCIController() const override { return mbClassic; }
    void SetClassicPCIController(bool classic) override { mbClassic = classic; }
    void SetEMCCDHead(bool) override {}

private:
    const bool mbUsb;
    const bool mbDemoMode;
    const bool mbHighSpeedOption;
    bool mbClassic;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // An EMCCD head behind a PCI card without the high-speed option settles on the SDK clock.
    static const bool scaled = (OrvelUtility::SdkClock::SetTimeScale(1e6), true);
    (void)scaled;
    static const std::string path = (OrvelFuzz::ScratchFolder::Path() / "detector.ini").string();
    OrvelFuzz::WriteFile(path, data + 1, size - 1);
    DetectorIniHeadStandIn controller(data[0]);
    TAcqData settings;
    TTemperatureRecord temperature;
    TDetectorIniReader(path.c_str(), settings, controller, temperature).Read();
    return 0;
}
