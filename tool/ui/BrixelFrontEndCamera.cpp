// Camera initialisation and selection: every camera the SDK reports is brought up, the supported
// ones are offered in the selector, the others shut down again, and the engine connects to the
// chosen one.
#include "ui/BrixelFrontEnd.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <vector>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "api/orvelsdk.h"
#include "ui/CameraSelector.h"
#include "ui/MessageService.h"
#include "ui/ProgramFiles.h"
#include "ui/ToolError.h"
#include "util/OrvelException.h"

namespace {

// The SDK result that counts as success below; a checked call that returns anything else is
// treated as failed.
constexpr unsigned int kSuccess = 20002;
constexpr int kNotChosen = -1;
constexpr const char* kDetectorIniName = "detector.ini";

// What the search learned about one camera. An entry's position in the vector is the SDK's camera
// index. The two flags are separate because an unsupported camera may still have been initialised
// and then has to be shut down.
struct TFoundCamera {
    int32_t handle = 0;
    bool supported = false;
    int32_t serialNumber = 0;
    bool initialised = false;
    CapabilitiesRecord capabilities{};
};

// The type is only meaningful once GetCapabilities has succeeded, so the caller tests that first.
bool IsSupportedType(uint32_t cameraType) {
    return cameraType == 1 || cameraType == 21;
}

// Code 10001, for example, gives "Error - 10001".
std::string ErrorCaption(int32_t code) {
    char caption[260]{};
    std::snprintf(caption, sizeof caption, "Error - %d", code);
    return caption;
}

constexpr const char* kNoSupportedCamera =
    "No Vexa+ camera attached!\nPlease ensure that an Vexa+ QU-713 or QU-724 model is "
    "connected\nand that it is not in use by any other acquisition programs.";

}  // namespace

// The result stays -1 until the last step of the try block, so a cancelled selector and a caught
// exception both end in the same return to the no-camera state.
int TBrixelFrontEnd::InitialiseCamera() {
    int result = -1;
    try {
        // Has to come before OpenLogFile, because it releases the previous engine and log.
        UpdateControls();
        // Event processing and the modal boxes below can deliver clicks, so the button stays
        // disabled until the outcome is known.
        pb_calibrate->setEnabled(false);
        OpenLogFile();
        busyAnimationTimer->start();
        UpdateStatus("Initialising camera...", "Please wait");
        ShowCameraInfo("Initialising...");
        Log(std::string(55, '-').c_str());
        Log("Resetting driver and searching for camera...\n");
        // Lets the new texts paint before the camera search occupies the GUI thread.
        QApplication::processEvents();
        const int chosen = SelectCamera();
        // A cancelled selector ends the initialisation without a message.
        if (chosen != TCameraSelectorForm::kCancelled) {
            // The cancel value is negative too, so it had to be ruled out first; what arrives here
            // is -1, no usable camera.
            if (chosen < 0) {
                throw TOrvelException(kNoSupportedCamera, 10001);
            }
            // Stored in the member before connecting, so that if Connect throws, UpdateControls
            // below releases the engine.
            mEngine = mMakeEngine(this, this);
            mEngine->Connect(chosen, true);
            OpenLogFile();
            std::ostringstream report;
            mEngine->ReportCamera(report, true);
            ShowCameraInfo(report.str());
            result = 0;
        }
    } catch (const TOrvelException& error) {
        mMessages.Show(this, QString::fromLatin1(error.GetMessage()),
                       QString::fromLatin1(ErrorCaption(error.GetCode())), TMessageButtons::ok);
        Log(error.GetMessage());
    } catch (const TToolError& error) {
        // The user sees a fixed text; the exception's own text goes to the log.
        mMessages.Show(this, "An error occurred while resetting the Driver - cannot continue",
                       "Error", TMessageButtons::ok);
        Log(error.what());
    } catch (const std::exception& error) {
        // A null or empty description is replaced by a fixed text, so the box is never blank.
        const char* description = error.what();
        if (description != nullptr && *description != '\0') {
            mMessages.Show(this, QString::fromLatin1(description), "Error", TMessageButtons::ok);
            Log(description);
        } else {
            mMessages.Show(this, "Unknown Exception occurred", "Error", TMessageButtons::ok);
            Log("Unknown Exception occurred\n");
        }
    } catch (...) {
        mMessages.Show(this, "Unknown Exception occurred", "Error", TMessageButtons::ok);
    }
    if (result != 0) {
        UpdateControls();
    } else {
        UpdateStatus("Initialised", "Idle");
        pb_calibrate->setText(QString::fromStdString(mCalibrateCaption));
    }
    pb_calibrate->setEnabled(true);
    return result;
}

// Works in three passes: initialise and classify each camera, offer the supported ones, then shut
// down those not chosen. SDK calls act on the current camera, so each handle is made current
// first.
int TBrixelFrontEnd::SelectCamera() {
    int chosen = kNotChosen;
    // A failed count leaves no camera, never an unset size.
    int count = 0;
    GetAvailableCameras(&count);
    count = std::max(count, 0);
    if (count == 0) {
        mMessages.Show(this, "No Camera's Attached!", "Error", TMessageButtons::ok);
        return chosen;
    }

    std::vector<TFoundCamera> cameras(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        TFoundCamera& camera = cameras[static_cast<std::size_t>(index)];
        // The record carries its own size, which is filled in before GetCapabilities receives it.
        camera.capabilities.Size = sizeof(CapabilitiesRecord);
        GetCameraHandle(index, &camera.handle);
        if (SetCurrentCamera(camera.handle) != kSuccess) {
            continue;
        }
        if (Initialize(FindProgramFile(kDetectorIniName).c_str()) == kSuccess) {
            camera.initialised = true;
            if (GetCapabilities(&camera.capabilities) == kSuccess &&
                IsSupportedType(camera.capabilities.CameraType)) {
                camera.supported = true;
                GetCameraSerialNumber(&camera.serialNumber);
            }
            // Also taken by an unsupported camera; the box below is only for a failed
            // initialisation.
            continue;
        }
        std::array<char, 260> model{};
        GetControllerCardModel(model.data());
        model.back() = '\0';
        // Cut to the 259 characters of the box's text buffer.
        std::string text = "Could not initialise camera on controller card [" +
                           std::to_string(index) + "] - " + model.data();
        // The minimum matters because resize would pad a shorter text with null characters: 80
        // characters stay 80, 300 become 259.
        text.resize(std::min<std::size_t>(text.size(), 259));
        mMessages.Show(this, QString::fromLatin1(text), "Uninitialised Camera",
                       TMessageButtons::ok);
    }

    QStringList names;
    // Maps selector positions back to camera indexes. If cameras 1 and 2 of 0..2 are supported, it
    // holds {1, 2}, and answer 2 reads position 1, giving camera 2.
    std::vector<int> indexOfPosition;
    for (int index = 0; index < count; ++index) {
        const TFoundCamera& camera = cameras[static_cast<std::size_t>(index)];
        if (camera.supported) {
            names.append(QString("Orvel Vexa X-%1").arg(camera.serialNumber));
            indexOfPosition.push_back(index);
        }
    }
    if (!names.isEmpty()) {
        TCameraSelectorForm selector(this, names);
        const int answer = selector.ShowModal();
        // Only 1..N names a camera; every other answer is a cancel.
        if (answer >= 1 && answer <= static_cast<int>(indexOfPosition.size())) {
            chosen = indexOfPosition[static_cast<std::size_t>(answer - 1)];
        } else {
            chosen = TCameraSelectorForm::kCancelled;
        }
    }

    // After a cancel or with no supported camera, chosen is negative and matches no index, so the
    // loop covers every initialised camera.
    for (int index = 0; index < count; ++index) {
        const TFoundCamera& camera = cameras[static_cast<std::size_t>(index)];
        if (camera.initialised && index != chosen && SetCurrentCamera(camera.handle) == kSuccess) {
            ShutDown();
        }
    }
    // The loop above may have left another camera current, so the chosen one is selected last.
    if (chosen >= 0 &&
        SetCurrentCamera(cameras[static_cast<std::size_t>(chosen)].handle) != kSuccess) {
        mMessages.Show(this, "Error activating camera", "Error", TMessageButtons::ok);
    }
    return chosen;
}
