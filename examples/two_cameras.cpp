// Two cameras in one process, with a status thread: a C++17 program over the SDK that cools the
// second camera while the first takes a kinetic series, and polls both cameras' temperature and
// status from a thread of its own the whole time.
//
//     cmake -S examples -B build-examples -DCMAKE_PREFIX_PATH=<prefix of the installed SDK>
//     cmake --build build-examples
//     export ORVEL_SIMULATION=<prefix>/share/orvel/systems/two-cameras.ini
//     build-examples/two_cameras <prefix>/libexec/orvel
//
// The SDK has one current camera for the whole process, not one per thread: SetCurrentCamera
// selects the camera that every later call of every thread works on. A thread that selects its
// camera and then calls must therefore keep the other threads from selecting another camera in
// between, or its call goes to the wrong camera (an idle camera takes it without a word). Here
// every "select, then call" runs under one lock of the program's own (CameraAccess). The other
// way is one process per camera.
//
// Exits 0 when both cameras came up, the series gave its images and the status thread read
// both cameras; 1 otherwise.
#include <orvelsdk.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kSide = 256;         // the series' images: kSide x kSide, or the sensor's side
constexpr int kSeriesLength = 20;  // images of the kinetic series
constexpr int kCoolTo = -20;       // set point of the second camera, degrees Celsius
constexpr int kKineticSeries = 3;  // acquisition mode
constexpr int kImageReadMode = 4;  // read mode
constexpr auto kPollPeriod = std::chrono::milliseconds(20);
constexpr auto kWaitLimit = std::chrono::minutes(2);

bool Succeeded(const char* call, unsigned int result) {
    if (result == ORVEL_SUCCESS) {
        return true;
    }
    std::fprintf(stderr, "%s failed: %u\n", call, result);
    return false;
}

// The one lock around "select, then call": With(handle, calls) selects the camera of `handle`
// and runs `calls` while no other thread can select another one.
class CameraAccess {
public:
    template <class Calls>
    bool With(int handle, Calls calls) {
        std::lock_guard<std::mutex> hold(mLock);
        return Succeeded("SetCurrentCamera", SetCurrentCamera(handle)) && calls();
    }

private:
    std::mutex mLock;
};

// What the status thread saw of one camera.
struct Readings {
    int temperatures = 0;  // GetTemperatureF gave a reading (any temperature status)
    int refused = 0;       // GetTemperatureF answered 20072: the camera refuses it while acquiring
    float last = 0.0f;
    unsigned int lastStatus = 0;
};

// Polls temperature and acquisition status of every camera until `stop` is set; `firstRound`
// is kept once every camera has been polled.
void PollStatus(CameraAccess& access, const std::vector<int>& handles,
                std::vector<Readings>& readings, const std::atomic<bool>& stop,
                std::promise<void>& firstRound) {
    bool first = true;
    while (!stop.load()) {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            access.With(handles[i], [&] {
                float temperature = 0.0f;
                const unsigned int answer = GetTemperatureF(&temperature);
                if (answer == ORVEL_ACQUIRING) {
                    ++readings[i].refused;
                } else if (answer >= ORVEL_TEMPERATURE_OFF && answer <= ORVEL_TEMPERATURE_DRIFT) {
                    ++readings[i].temperatures;
                    readings[i].last = temperature;
                    readings[i].lastStatus = answer;
                }
                int status = 0;
                return Succeeded("GetStatus", GetStatus(&status));
            });
        }
        if (first) {
            firstRound.set_value();
            first = false;
        }
        std::this_thread::sleep_for(kPollPeriod);
    }
}

// Sets up a kinetic series on the current camera; its values per series go to `values`.
bool SetUpSeries(unsigned long& values) {
    int width = 0;
    int height = 0;
    if (!Succeeded("GetDetector", GetDetector(&width, &height))) {
        return false;
    }
    int side = width < height ? width : height;
    side = side < kSide ? side : kSide;
    values = static_cast<unsigned long>(side) * static_cast<unsigned long>(side) * kSeriesLength;
    std::printf("Series: %d images of %d x %d\n", kSeriesLength, side, side);
    return Succeeded("SetReadMode", SetReadMode(kImageReadMode)) &&
           Succeeded("SetImage", SetImage(1, 1, 1, side, 1, side)) &&
           Succeeded("SetExposureTime", SetExposureTime(0.01f)) &&
           Succeeded("SetAcquisitionMode", SetAcquisitionMode(kKineticSeries)) &&
           Succeeded("SetNumberKinetics", SetNumberKinetics(kSeriesLength)) &&
           // Preparing ahead takes the first acquisition's set-up out of the start.
           Succeeded("PrepareAcquisition", PrepareAcquisition());
}

// Starts the series on camera `handle`, waits for its end and reads its images.
bool TakeSeries(CameraAccess& access, int handle, std::vector<int32_t>& images) {
    unsigned long values = 0;
    if (!access.With(handle, [&] { return SetUpSeries(values); }) ||
        !access.With(handle, [] { return Succeeded("StartAcquisition", StartAcquisition()); })) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    int status = ORVEL_ACQUIRING;
    while (status == ORVEL_ACQUIRING && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollPeriod);
        // The lock is taken per poll, so the status thread gets its turns during the series.
        access.With(handle, [&] { return Succeeded("GetStatus", GetStatus(&status)); });
    }
    if (status != ORVEL_IDLE) {
        std::fprintf(stderr, "the series did not end: status %d\n", status);
        return false;
    }
    images.resize(values);
    return access.With(handle, [&] {
        return Succeeded("GetAcquiredData", GetAcquiredData(images.data(), values));
    });
}

}  // namespace

int main(int argc, char** argv) {
    const char* iniFolder = argc > 1 ? argv[1] : "";
    int cameras = 0;
    if (!Succeeded("GetAvailableCameras", GetAvailableCameras(&cameras)) || cameras < 2) {
        std::fprintf(stderr, "two cameras needed, %d found\n", cameras);
        return 1;
    }
    // Handles are issued on first request; they are not 100 x (index + 1) in general.
    std::vector<int> handles(2);
    for (int index = 0; index < 2; ++index) {
        if (!Succeeded("GetCameraHandle", GetCameraHandle(index, &handles[index]))) {
            return 1;
        }
        std::printf("Camera %d: handle %d\n", index, handles[index]);
    }

    CameraAccess access;
    bool ok = true;
    for (int handle : handles) {
        ok = access.With(handle, [&] { return Succeeded("Initialize", Initialize(iniFolder)); }) &&
             ok;
    }
    std::vector<Readings> readings(handles.size());
    std::atomic<bool> stop{false};
    std::thread poller;
    std::vector<int32_t> images;
    if (ok) {
        std::promise<void> firstRound;
        poller = std::thread(PollStatus, std::ref(access), std::cref(handles), std::ref(readings),
                             std::cref(stop), std::ref(firstRound));
        firstRound.get_future().wait();
        ok = access.With(handles[1], [] {
            return Succeeded("SetTemperature", SetTemperature(kCoolTo)) &&
                   Succeeded("CoolerON", CoolerON());
        });
        ok = TakeSeries(access, handles[0], images) && ok;
        stop.store(true);
        poller.join();
    }
    if (ok) {
        long long sum = 0;
        for (int32_t value : images) {
            sum += value;
        }
        std::printf("Series mean: %.1f\n", static_cast<double>(sum) / images.size());
        for (std::size_t i = 0; i < readings.size(); ++i) {
            std::printf(
                "Camera %zu: %d temperature readings, %d refused while acquiring, "
                "last %.2f (%u)\n",
                i, readings[i].temperatures, readings[i].refused, readings[i].last,
                readings[i].lastStatus);
            ok = ok && readings[i].temperatures > 0;
        }
    }
    // Cooler off and shut-down, camera by camera; a camera never initialised answers 20075.
    access.With(handles[1], [] { return Succeeded("CoolerOFF", CoolerOFF()); });
    for (int handle : handles) {
        ok = access.With(handle, [] { return Succeeded("ShutDown", ShutDown()); }) && ok;
    }
    std::printf("Two cameras: %s\n", ok ? "done" : "failed");
    return ok ? 0 : 1;
}
