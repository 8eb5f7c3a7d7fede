// The calibration engine with its members and inner operations opened to the tests.
#pragma once

#include "engine/EMCalibrate.h"

namespace engine_test {

class TEngineProbe : public TEMCalibrate {
public:
    using TEMCalibrate::TEMCalibrate;

    using TEMCalibrate::mbChannel1L;
    using TEMCalibrate::mbConnected;
    using TEMCalibrate::mbHasLEDs;
    using TEMCalibrate::mCapabilities;
    using TEMCalibrate::mfDarknessThreshold;
    using TEMCalibrate::mfSaturationLevel;
    using TEMCalibrate::mfVSSpeed;
    using TEMCalibrate::mHSSpeeds;
    using TEMCalibrate::miDetectorHeight;
    using TEMCalibrate::miDetectorWidth;
    using TEMCalibrate::miHBin;
    using TEMCalibrate::miImageHeight;
    using TEMCalibrate::miImageLastColumn;
    using TEMCalibrate::miImageLastRow;
    using TEMCalibrate::miImagePixels;
    using TEMCalibrate::miImageWidth;
    using TEMCalibrate::mImageBuffer;
    using TEMCalibrate::miModelIndex;
    using TEMCalibrate::miNumberPreAmpGains;
    using TEMCalibrate::miNumberVSSpeeds;
    using TEMCalibrate::miPreAmpGain;
    using TEMCalibrate::miRequiredBaseSignal;
    using TEMCalibrate::miSerialNumber;
    using TEMCalibrate::miShiftTemperature;
    using TEMCalibrate::miTotalHSSpeeds;
    using TEMCalibrate::miVBin;
    using TEMCalibrate::miVSDacAddress;
    using TEMCalibrate::miVSDacLevel;
    using TEMCalibrate::miVSDacMax;
    using TEMCalibrate::miVSDacMin;
    using TEMCalibrate::miVSSpeed;
    using TEMCalibrate::miWindowA;
    using TEMCalibrate::miWindowB;
    using TEMCalibrate::mLEDControl;
    using TEMCalibrate::msDevice;
    using TEMCalibrate::msHeadModel;
    using TEMCalibrate::mSlotADChannels;
    using TEMCalibrate::mSlotHSSpeeds;
    using TEMCalibrate::msMasterFile;
    using TEMCalibrate::WindowMean;
};

}  // namespace engine_test
