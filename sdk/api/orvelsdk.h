/* The SDK's public C interface: free functions with the C calling convention that return an
   unsigned result code.

   Result codes. The comment above every function ends with "Codes:" and the codes the function
   answers besides 20001 and 20075, which any of them may answer; a code means what this list
   says unless the function's own list says otherwise.
   20002 success.
   20001 an internal failure (an error inside the SDK that no other code names).
   20075 the current camera is not initialised (ShutDown, or no Initialize yet), or another
         thread's Initialize, InitializeDevice or ShutDown works on it right now; and from every
         function once the process is ending or after CloseSDKProcess.
   20013 the camera was brought up by InitializeDevice only.
   20072 an acquisition runs, so the call is refused (see "Cameras and threads; what a camera
         refuses while it acquires" below); as GetStatus's status: acquiring. 20073, GetStatus's
         status: idle.
   20066, 20067, 20068, 20069, 20076, 20077: parameter 1, 2, 3, 4, 5 or 6 is out of range or a
         null pointer. Where a function answers one for a setting stored earlier, its line says
         which setting.
   20991 not supported by this camera. 20992 not available on this device.
   20034 to 20040 temperature status (see the cooling functions).
   20010 memory could not be had: the acquisition memory cannot hold the series asked for.
   The device codes: what the camera's device or head answered when a transfer failed: 20003
   the device is not open or a USB transfer failed (a USB camera that was unplugged answers it,
   or 20093, from then on; a read of its head's I2C bus answers 20080), 20017 a request to the PCI
   driver failed, 20049 a small head operation of a USB camera failed, 20080 a read from the head's
   I2C bus failed (a USB camera's cooling reads, IsCoolerOn and GetTemperatureStatus, answer it
   once the camera is unplugged), 20081 an I2C transfer was not acknowledged (no device at that
   address, or it refused the byte), 20093 a USB input or output failure, 20102 a USB time-out,
   100 to 105 the PCI card's registers or command mailbox failed.
   Codes of every function: 20001, 20075. */
#ifndef ORVELSDK_H
#define ORVELSDK_H

#include <stdint.h>

/* Marks what liborvelsdk.so exports: the library is built with hidden visibility, so a name
   declared without it stays internal to the SDK. */
#if defined(__GNUC__)
#define ORVELSDK_API __attribute__((visibility("default")))
#else
#define ORVELSDK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ORVEL_SUCCESS = 20002,
    ORVEL_ERROR = 20001,
    ORVEL_READOUT_PROGRAM_FAILED = 20006,
    ORVEL_DEVICE_ONLY = 20013,
    ORVEL_ACQUISITION_ENDED = 20026,
    ORVEL_ACQUIRING = 20072,
    ORVEL_IDLE = 20073,
    ORVEL_NOT_INITIALIZED = 20075,
    ORVEL_P1INVALID = 20066,
    ORVEL_P2INVALID = 20067,
    ORVEL_P3INVALID = 20068,
    ORVEL_P4INVALID = 20069,
    ORVEL_P5INVALID = 20076,
    ORVEL_P6INVALID = 20077,
    ORVEL_TRIGGER_MODE_UNAVAILABLE = 20095,
    ORVEL_AMPLIFIER_NOT_AVAILABLE = 20100,
    ORVEL_FRAME_INDEX_OUT_OF_RANGE = 20156,
    ORVEL_NOT_SUPPORTED = 20991,
    ORVEL_NOT_AVAILABLE = 20992
};

/* Camera start-up and shut-down. Initialize brings the current camera to the initialised state
   with `dir` the folder of detector.ini (or the file itself; null or empty: the program's own
   folder); on any failure the camera is closed again. InitializeDevice brings the current camera
   to the device-only state (settings, head controller, detector.ini from `dir`, USB firmware,
   open device). ShutDown closes the current camera; a running acquisition ends and its images
   are lost. OpenSDKProcess and CloseSDKProcess set up and tear down the SDK's process-wide frame.
   Any thread may call: a call works on the camera that was current, for the whole process, when
   it began (see "Cameras and threads" below). Initialize, InitializeDevice and ShutDown build or
   free a camera: while one of them works on it, a call for that camera made on another thread
   does not run and answers 20075, so a thread that calls while another starts or ends the camera
   meets 20075 and may call again once that is done. The head data's commit, reload and reset
   (ovsys_CommitHeadData, ovsys_ReloadHeadData, ovsys_EEReset), ovsys_SetSlowestVSSpeed, and the
   set-up of a USB camera's head after its link came back (made by the next PrepareAcquisition or
   StartAcquisition) rebuild what the camera's calls read: a call that comes while one of them
   works waits for it and then runs. Every one of the calls named here waits for the calls in
   progress and for the others of its camera, in the order they came. Camera enumeration, handles
   and selection are neither held up nor refused by any of them.
   CloseSDKProcess is the program's last call: it waits for the calls in progress, switches off
   the coolers of the cameras whose cooler mode is 0, closes every camera's device (ending its
   threads), stops the temperature threads and takes the program's cameras out of the registry of
   systems in use; it frees no camera. From then on every call but OpenSDKProcess answers 20075
   and reaches no camera, ShutDown and Initialize included. A program that goes on calls
   OpenSDKProcess, which sets the frame up anew; a camera that was open at CloseSDKProcess is then
   shut down (ShutDown) and initialised again before any other call.
   A program may end without ShutDown (return from main, exit, or unload the library): the
   cameras' threads end and their devices close; heads, coolers and the registry stay as they
   are. A child that a program forks may only end (return from main, exit, or exec another
   program); it must not call the SDK, and its end leaves the parent's cameras and threads alone.
   The SDK tells the exit of the process from the unload of the library by the order in which
   their handlers run, which the loader settles only once the program has started: a first call
   made before that, from the constructor of a library loaded with the program (a plug-in or a
   wrapper that probes the cameras as it loads), leaves it unsettled, and the exit of such a
   process is taken for an unload, which frees the SDK's objects. A program with such a library
   shuts every camera down and ends the calls of its other threads before it exits. Calls from
   the program's own constructors, and every first call from main on, are not affected.

   Initialize. Codes: 20002, 20992 another process holds the camera, 20089 the current camera is
   gone (a USB camera unplugged since its handle was issued or it was last initialised) or a USB
   camera sits on a full-speed link, 20096 a USB camera's firmware could not be downloaded, 20990
   the head's description could not be read, 20006 the readout program could not be loaded,
   20010, 20049 the SDK's process-wide set-up failed, 20052 the sensor's readout-mode switch timed
   out, 20055 the head structure is too old, 20075 the process began to end while Initialize
   waited (up to 30 s) for another process's camera start-up, device codes (20003 also when the
   PCI card's driver device could not be opened). */
ORVELSDK_API unsigned int Initialize(const char* dir);
/* Codes: 20002, 20089, 20096, device codes (as Initialize). */
ORVELSDK_API unsigned int InitializeDevice(const char* dir);
/* Codes: 20002. */
ORVELSDK_API unsigned int ShutDown(void);
/* Codes: 20002, 20049 the process-wide frame could not be set up or torn down. */
ORVELSDK_API unsigned int OpenSDKProcess(void);
ORVELSDK_API unsigned int CloseSDKProcess(void);

/* Signals. No call of the SDK is safe in a signal handler: the handler may have interrupted a call
   of its own thread that holds the SDK's lock, and every other call, ShutDown too, waits for that
   lock. To end on Ctrl-C, block SIGINT (pthread_sigmask) before the first call of the SDK, so that
   every thread started afterwards, the SDK's own included, inherits the block; a thread of the
   program waits for it (sigwait) and calls ShutDown as an ordinary call; the other threads' calls
   answer 20075 from then on. The README shows the program. */

/* Camera enumeration and selection. System indices count the USB cameras first, then the PCI
   controller cards, as GetAvailableCameras last counted them. A handle is issued at the first
   request for a camera and stays valid for the life of the process: the k-th handle issued is
   100 x k plus the system index it was asked for, so first requests for the indices 0 and 1 give
   100 and 201 (for 1, then 0: 101 and 200). Keep the handle GetCameraHandle gives; do not derive
   it from the index. A handle stands for its camera, not for the index: when a new count moves a
   camera to another index (a USB camera unplugged or plugged in moves the PCI cameras after it),
   GetCameraHandle of its new index gives its handle again, and the handle of a camera that is
   gone reaches no camera (Initialize answers 20089) until that camera is back. A USB camera is
   known by its place on the bus and, once it has been initialised, by its serial number: through
   its firmware download, a link that comes back, and an unplug and replug (on any port), its
   handle reaches it again, with a ShutDown and Initialize where its link was lost; an Initialize
   that finds another camera in its place answers 20089 and keeps nothing of that camera. While a
   USB camera starts up (Initialize), GetCameraHandle of a USB camera waits for the start-up to end,
   as the starting camera may be off the bus or under another place meanwhile.
   GetAvailableCameras. Codes: 20002, 20066. */
ORVELSDK_API unsigned int GetAvailableCameras(int* totalCameras);
/* Codes: 20002, 20066 no camera has that index (also: its USB camera was unplugged since the
   count, or eight cameras have handles already), 20067. */
ORVELSDK_API unsigned int GetCameraHandle(int systemIndex, int* systemHandle);
/* Codes: 20002, 20066 no handle was issued with that number, 20075 the process began to end
   while the call waited (up to 30 s) for another process's camera start-up (nothing selected). */
ORVELSDK_API unsigned int SetCurrentCamera(int handle);

/* --- Cameras and threads; what a camera refuses while it acquires ---

   One current camera per process. SetCurrentCamera selects the camera of every later call of
   every thread of the process, not of the calling thread alone. A thread that selects a camera
   and then calls must keep the other threads from selecting another camera in between, or its
   call reaches that camera instead (an idle camera takes a setting without a word). Hold one
   lock of your own around each "select, then call", as examples/two_cameras.cpp does, or drive
   each camera from a process of its own.

   While a camera acquires (GetStatus 20072):
   - every camera answers 20072 to the calls that change or read its readout and acquisition
     set-up, shutters, I/O lines, DACs, I2C, metadata and images: SetExposureTime, SetImage,
     SetReadMode, GetNumberVSSpeeds, SetShutter, SetCoolerMode, SetMetaData, PrepareAcquisition,
     StartAcquisition, GetAcquiredData, SaveAsBmp and the like;
   - a PCI camera also answers 20072 to the cooling, fan and EM gain calls: GetTemperatureF,
     SetTemperature, CoolerON, CoolerOFF, IsCoolerOn, SetFanMode, SetEMCCDGain, SetEMGainMode
     (unless the series uses the SRN readout scheme); a USB camera takes them, but for a USB head
     of product 1, which refuses them as a PCI camera does;
   - GetStatus, GetTemperatureStatus, GetEMCCDGain, GetStartUpTime, the identity calls
     (GetHeadModel, GetCameraSerialNumber, GetDetector, GetCapabilities) and the frame-time calls
     answer on every camera; GetAcquisitionTimings too (20072 only when the settings changed
     since the start, the times written all the same).

   StartAcquisition first prepares the acquisition as PrepareAcquisition does (little is left to
   do when nothing changed since a preparation). Meanwhile the camera is not yet acquiring:
   GetStatus answers idle (20073), and the calls of other threads that take the SDK's one lock
   (those that check for a running acquisition, GetTemperatureStatus, GetEMCCDGain,
   GetAcquisitionTimings, SetCurrentCamera), whichever camera they are for, wait until the
   acquisition has started and then answer as during it. Such a call holds the lock from its
   checks until it returns; Initialize, InitializeDevice and ShutDown take it, if at all, only for
   their steps on the shared tables, and keep the other calls of their camera out as said above. A
   preparation sets the acquisition memory up afresh: once PrepareAcquisition has run,
   GetAcquiredData answers 20024 (no image) until the next acquisition has ended, so read a series
   before preparing the next. PrepareAcquisition ahead of StartAcquisition, once the settings are
   made, takes the preparation out of the start.

   No call aborts a running acquisition, waits for it or reads its images before it ends: poll
   GetStatus until its status is no longer 20072, then GetAcquiredData. ShutDown ends a running
   acquisition, losing its images; the camera then needs Initialize. */

/* Identity of the current camera. GetHeadModel's buffer holds at least 260 bytes;
   GetControllerCardModel's at least 13.
   Codes: 20002, 20066. */
ORVELSDK_API unsigned int GetCameraSerialNumber(int* number);
ORVELSDK_API unsigned int GetHeadModel(char* name);
ORVELSDK_API unsigned int GetControllerCardModel(char* controllerCardModel);

/* The acquisition status of the current camera, written to *status: 20073 idle, 20072
   acquiring; or how the last acquisition ended, after which the camera is idle again: 20026 a
   series spooled to disk stopped because an image could not be written, 20019 the camera stopped
   answering (a head error, no frame within the series' time, or a USB camera unplugged), 20017,
   20018, 20022 or 20025 the device reported a transfer failure. The status of a failed series is
   given once.
   Codes: 20002, 20066. */
ORVELSDK_API unsigned int GetStatus(int* status);

/* What the current camera can do, one 32-bit word per topic (52 bytes, no padding). The caller
   sets Size to the record's size in bytes; GetCapabilities fills each word that ends within Size
   and writes nothing else (Size itself is never written). */
typedef struct CapabilitiesRecord {
    uint32_t Size;
    uint32_t AcqModes;
    uint32_t ReadModes;
    uint32_t TriggerModes;
    uint32_t CameraType;
    uint32_t PixelMode;
    uint32_t SetFunctions;
    uint32_t GetFunctions;
    uint32_t Features;
    uint32_t MaxReadoutRate;
    uint32_t EMGainCapability;
    uint32_t FTReadModes;
    uint32_t Features2;
} CapabilitiesRecord;

/* Codes: 20002, 20013, 20066. */
ORVELSDK_API unsigned int GetCapabilities(CapabilitiesRecord* caps);

/* Readout limits of the current camera: the largest binning in one direction (HorzVert 0
   horizontal, 1 vertical) of a read mode 0 to 4.
   Codes: 20002, 20066, 20067, 20068. */
ORVELSDK_API unsigned int GetMaximumBinning(int ReadMode, int HorzVert, int* MaxBinning);
/* The fewest binned columns an image keeps.
   Codes: 20002, 20066. */
ORVELSDK_API unsigned int GetMinimumImageLength(int* MinImageLength);

/* Image area and binning of the image read mode: 1-based inclusive columns and rows. The area's
   width must be a whole number of horizontal bins and its height of vertical bins, its binned
   width at least GetMinimumImageLength, and on a sensor read through all its ports the area must
   lie symmetrically about the sensor's middle.
   Codes: 20002, 20072, 20066 a horizontal binning outside 1 to GetMaximumBinning, or one that
   does not divide the width, 20067 a vertical binning outside 1 to GetMaximumBinning, or one
   that does not divide the height, 20068, 20069 an end column beyond the sensor or too narrow an
   image, 20076, 20077. */
ORVELSDK_API unsigned int SetImage(int hbin, int vbin, int hstart, int hend, int vstart, int vend);
/* The whole sensor, as many whole bins as fit from pixel 1.
   Codes: 20002, 20072, 20066 the horizontal binning, 20067 the vertical binning. */
ORVELSDK_API unsigned int SetFullImage(int hbin, int vbin);

/* Read mode: 0 full vertical binning, 1 multi-track, 2 random track, 3 single track, 4 image,
   5 and 6 the list modes.
   Codes: 20002, 20072, 20066, device codes. */
ORVELSDK_API unsigned int SetReadMode(int mode);

/* Sensor port mode of a multi-port sensor: 0 single port, 1 all ports.
   Codes: 20002, 20013, 20072, 20991, 20066, device codes. */
ORVELSDK_API unsigned int SetSensorPortMode(int mode);

/* AD channels and output amplifiers (amplifier 0 the EM output on EM heads).
   GetNumberADChannels, GetNumberAmp. Codes: 20002, 20066. */
ORVELSDK_API unsigned int GetNumberADChannels(int* channels);
ORVELSDK_API unsigned int GetNumberAmp(int* amp);
/* Codes: 20002, 20013, 20100 the camera has no such amplifier. */
ORVELSDK_API unsigned int IsAmplifierAvailable(int _i_amp);
/* Codes: 20002, 20072, 20066. */
ORVELSDK_API unsigned int SetOutputAmplifier(int type);

/* Horizontal shift speeds an AD channel offers an output amplifier, index 0 the fastest usable;
   the speed in MHz (in whole microseconds per pixel on cameras outside the EMCCD family).
   Codes: 20002, 20066, 20067, 20068. */
ORVELSDK_API unsigned int GetNumberHSSpeeds(int channel, int amplifier, int* pspeeds);
/* Codes: 20002, 20066, 20067, 20068, 20069. */
ORVELSDK_API unsigned int GetHSSpeed(int channel, int amplifier, int index, float* speed);
/* Selects an AD channel, with its fastest speed usable with the selected amplifier.
   Codes: 20002, 20066, 20001 the channel offers the amplifier no usable speed. */
ORVELSDK_API unsigned int SetADChannel(int channel);
/* Selects an output amplifier with one of the current channel's usable speeds.
   Codes: 20002, 20072, 20066, 20067. */
ORVELSDK_API unsigned int SetHSSpeed(int type, int index);

/* Detector size in pixels, an AD channel's bit depth, and the bits per pixel (16, 18 or 20) of
   heads that offer several.
   GetDetector, GetBitDepth. Codes: 20002, 20066, 20067. */
ORVELSDK_API unsigned int GetDetector(int* xpixels, int* ypixels);
ORVELSDK_API unsigned int GetBitDepth(int channel, int* depth);
/* Codes: 20002, 20072, 20991 the head offers one depth only, 20066, 20992 the current readout
   speed does not offer that depth. */
ORVELSDK_API unsigned int SetBitsPerPixel(int value);

/* Vertical shift speeds in microseconds per row, index 0 the fastest. 20991 on a camera whose
   rows are not shifted (an InGaAs head).
   Codes: 20002, 20013, 20072, 20991, 20066. */
ORVELSDK_API unsigned int GetNumberVSSpeeds(int* number);
/* Codes: 20002, 20013, 20072, 20991, 20066, 20067. */
ORVELSDK_API unsigned int GetVSSpeed(int index, float* speed);
ORVELSDK_API unsigned int GetFastestRecommendedVSSpeed(int* index, float* speed);
/* Codes: 20002, 20013, 20072, 20991, 20066. */
ORVELSDK_API unsigned int SetVSSpeed(int index);

/* Vertical clock amplitudes: index 0 "Normal", then "+1" to "+4". Text buffers hold at least
   seven bytes. 20992 on a camera without them.
   Codes: 20002, 20013, 20992, 20066. */
ORVELSDK_API unsigned int GetNumberVSAmplitudes(int* number);
/* Codes: 20002, 20013, 20992, 20066, 20067. */
ORVELSDK_API unsigned int GetVSAmplitudeString(int index, char* text);
ORVELSDK_API unsigned int GetVSAmplitudeFromString(const char* text, int* index);
/* Codes: 20002, 20013, 20992, 20072, 20066, device codes. */
ORVELSDK_API unsigned int SetVSAmplitude(int index);

/* Pre-amplifier gains: whether gain `pa` suits an AD channel, amplifier and speed index (status
   1 or 0).
   Codes: 20002, 20072, 20066, 20067, 20068, 20069, 20076. */
ORVELSDK_API unsigned int IsPreAmpGainAvailable(int channel, int amplifier, int index, int pa,
                                                int* status);
/* Selects a gain for the current readout.
   Codes: 20002, 20072, 20066. */
ORVELSDK_API unsigned int SetPreAmpGain(int index);
/* The current channel's gain count, a gain's factor and text ("Gain 2", "2.5x"), and the
   sensitivity of a channel, speed index, amplifier and gain.
   GetNumberPreAmpGains. Codes: 20002, 20066. */
ORVELSDK_API unsigned int GetNumberPreAmpGains(int* noGains);
/* Codes: 20002, 20072, 20066, 20067. */
ORVELSDK_API unsigned int GetPreAmpGain(int index, float* gain);
/* A text of a gain's factor ("2.5x") is read as GetPreAmpGain reads the factor, and answers as
   it does: 20072 during an acquisition, 20066 a gain not offered at the current speed.
   Codes: 20002, 20013, 20991, 20072, 20066, 20067, 20068. */
ORVELSDK_API unsigned int GetPreAmpGainText(int _i_pagIndex, char* _pc_preAmpText,
                                            int _i_bufferLen);
/* A speed index the channel does not offer gives the sensitivity 0.
   Codes: 20002, 20076. */
ORVELSDK_API unsigned int GetSensitivity(int _i_channel, int _i_horzShift, int _i_amplifier,
                                         int _i_preampIndex, float* _f_sensitivity);

/* Acquisition set-up of the current camera; times in seconds. SetExposureTime takes a time above
   32768 as 32768 (the camera takes the longest its readout program counts;
   GetAcquisitionTimings says which). Acquisition modes 0 to 10 (8 never; 11 is taken as 6),
   trigger modes 0, 1, 6, 7, 9 to 13 as the camera offers them. Frame transfer 1 on, 0 off: the
   stored trigger and acquisition modes follow it. The exposure ring holds 1 to 16 times (15 on
   USB cameras) on cameras with SRN support, each 0 to 32768.
   SetAcquisitionMode. Codes: 20002, 20072, 20066. */
ORVELSDK_API unsigned int SetAcquisitionMode(int mode);
/* Codes: 20002, 20013, 20072, 20066, 20095 the trigger mode in force does not suit it, device
   codes. */
ORVELSDK_API unsigned int SetFrameTransferMode(int mode);
/* Codes: 20002, 20013, 20072, 20066, 20095 the camera does not offer the mode, 20992, 20067 (an
   exposure ring the head refuses, mode 10), device codes. */
ORVELSDK_API unsigned int SetTriggerMode(int mode);
/* Codes: 20002, 20072, 20066 a negative time, 20006 the readout program could not be rebuilt
   for the time, device codes. */
ORVELSDK_API unsigned int SetExposureTime(float time);
/* Codes: 20002, 20992 the camera has no exposure ring, 20066, 20067, device codes. */
ORVELSDK_API unsigned int SetRingExposureTimes(int _i_numTimes, const float* _fp_times);
/* In acquisition modes 5, 7 and 9 (a series as long as the memory holds, a series of single
   frames) an image is one frame: SetNumberAccumulations takes 1 only, SetAccumulationCycleTime
   refuses every time and, in modes 5 and 7, SetNumberKinetics every number (20066). A USB head
   counts one frame in mode 9: PrepareAcquisition and StartAcquisition refuse a series of more
   images there (20010).
   Codes: 20002, 20072, 20066. */
ORVELSDK_API unsigned int SetNumberAccumulations(int number);
ORVELSDK_API unsigned int SetAccumulationCycleTime(float time);
ORVELSDK_API unsigned int SetNumberKinetics(int number);

/* Cooling. Set points in whole degrees Celsius, readings in degrees Celsius. GetTemperatureF
   answers the temperature status: 20034 cooler off, 20035 in the band, 20036 stabilised, 20037
   not reached, 20038 set point re-applied, 20040 drifted after it had stabilised; on a classic
   PCI controller's camera whose head is not of the EMCCD family it judges each reading alone,
   20036 while the reading lies within -2 to 3 degrees of the set point (the difference truncated
   toward zero), else 20037, so a reading that enters that band with noise may answer 20036 and
   20037 in turn before it settles. The head takes its set point and gives its reading as a code
   of its own scale, so a cooled reading settles at the temperature of the code the set point
   converts to, which may lie a fraction of a degree off it.
   GetTemperatureStatus gives the sensor and target temperatures, the ambient temperature and the
   cooler's volts of heads that report them (0 for what a head does not report), with 20002 or,
   on heads whose reading carries it, the temperature status above. Its target is the head's
   target register read through the head's own conversion: with the cooler off, the head's code
   for no target, not the -999 the SDK records as its set point. 20081, from GetTemperatureStatus,
   CoolerON or SetTemperature, means that the head has no temperature path for the request (no
   temperature registers, as on a mailbox PCI head), or that the head did not acknowledge it: the
   cooler did not change and GetTemperatureStatus wrote nothing; GetTemperatureF still tells the
   reading (20034 and -999 when there is none). */
enum {
    ORVEL_TEMPERATURE_OFF = 20034,
    ORVEL_TEMPERATURE_NOT_STABILIZED = 20035,
    ORVEL_TEMPERATURE_STABILIZED = 20036,
    ORVEL_TEMPERATURE_NOT_REACHED = 20037,
    ORVEL_TEMPERATURE_REAPPLIED = 20038,
    ORVEL_TEMPERATURE_DRIFT = 20040
};
/* Codes: 20002, 20013, 20072, 20991 the head's set point cannot be set, 20066 a set point outside
   the camera's range, 20038 a set point the head refused as outside its own, device codes. */
ORVELSDK_API unsigned int SetTemperature(int Temperature);
/* tempOverride non-zero skips the camera's can-set-temperature capability.
   Codes: 20002, 20013, 20072, 20991, 20066, 20038, device codes. */
ORVELSDK_API unsigned int ApplyTemperature(int Temperature, int tempOverride);
/* Codes: 20034 to 20040, 20013, 20072, 20066, device codes. */
ORVELSDK_API unsigned int GetTemperatureF(float* _pf_temperature);
/* 20992 on a classic PCI controller's camera whose head is not of the EMCCD family.
   Codes: 20002, 20034 to 20040, 20013, 20992, 20066, 20067, 20068, 20069, device codes. */
ORVELSDK_API unsigned int GetTemperatureStatus(float* SensorTemp, float* TargetTemp,
                                               float* AmbientTemp, float* CoolerVolts);
/* Codes: 20002, 20072, 20066, device codes. */
ORVELSDK_API unsigned int IsCoolerOn(int* _pi_coolerStatus);
/* Codes: 20002, 20013, 20072, 20038, device codes. */
ORVELSDK_API unsigned int CoolerON(void);
/* 0: ShutDown switches the cooler off; 1: it keeps running.
   Codes: 20002, 20072, 20066, 20991 mode 0 on a head whose set point cannot be set. */
ORVELSDK_API unsigned int SetCoolerMode(int mode);
/* Switches the cooler off (the set point becomes -999, which the head holds as its code for no
   target); 20002 also when it was already off.
   Codes: 20002, 20013, 20072, 20991, device codes. */
ORVELSDK_API unsigned int CoolerOFF(void);
/* The head's cooling fan: 0 full speed, 1 low speed, 2 off.
   Codes: 20002, 20013, 20072, 20991 the head has no fan control or not that speed, 20066,
   device codes. */
ORVELSDK_API unsigned int SetFanMode(int mode);

/* Shutters: type 0 or 1, modes 0 to 5, times in milliseconds (never negative; at least the
   minimum times for modes other than 1 and 2).
   SetShutter. Codes: 20002, 20013, 20072, 20991 the camera has no shutter control, 20066,
   20067, 20068, 20069, device codes. */
ORVELSDK_API unsigned int SetShutter(int type, int mode, int closingtime, int openingtime);
/* Codes: 20002, 20013, 20072, 20991, 20066, 20067, 20068, 20069, 20076, device codes. */
ORVELSDK_API unsigned int SetShutters(int type, int mode, int closingtime, int openingtime,
                                      int ext_type, int ext_mode, int dummy1, int dummy2);
/* Codes: 20002, 20066, 20067. */
ORVELSDK_API unsigned int GetShutterMinTimes(int* minclosingtime, int* minopeningtime);
/* Codes: 20002, 20992 a camera outside the EMCCD family, 20066. */
ORVELSDK_API unsigned int IsInternalMechanicalShutter(int* pi_InternalShutter);

/* Baseline clamp (0 off, 1 on), baseline offset (-1000 to 1000, kept in steps of 100) and
   advanced EM gain (0 off, 1 on); applied at the next acquisition.
   SetBaselineClamp. Codes: 20002, 20013, 20991, 20072, 20066. */
ORVELSDK_API unsigned int SetBaselineClamp(int state);
/* Codes: 20002, 20013, 20992, 20072, 20066. */
ORVELSDK_API unsigned int SetBaselineOffset(int offset);
ORVELSDK_API unsigned int SetEMAdvanced(int state);

/* The eight TTL I/O lines (direction 1 output) and the two DAC outputs (scale 1 or 2; values of
   2 to 16 bits, left-aligned into the output's 16-bit code).
   GetNumberIO. Codes: 20002, 20013, 20991 the camera has no I/O lines, 20072, 20066. */
ORVELSDK_API unsigned int GetNumberIO(int* _iNumber);
/* Codes: 20002, 20013, 20991, 20072, 20066, 20067, device codes. */
ORVELSDK_API unsigned int SetIODirection(int _index, int _iDirection);
/* 20992 on a camera without DAC outputs.
   Codes: 20002, 20013, 20072, 20992, 20066, device codes. */
ORVELSDK_API unsigned int SetDACOutputScale(int _iScale);
/* Codes: 20002, 20013, 20072, 20992, 20066, 20067, 20068, device codes. */
ORVELSDK_API unsigned int SetDACOutput(int _iOption, int _iResolution, int _iValue);

/* Per-frame metadata (0 off, 1 on); 20992 on a camera without it.
   Codes: 20002, 20013, 20072, 20992, 20066, device codes. */
ORVELSDK_API unsigned int SetMetaData(int state);
/* The camera's two status reports (bit 0 report 0, bit 1 report 1; higher bits are passed on to
   the camera as they are); 20991 for a report the camera does not give.
   Codes: 20002, 20013, 20072, 20991, device codes. */
ORVELSDK_API unsigned int SetCameraStatusEnable(uint32_t Enable);

/* A time of day in UTC: year, month (1 January), day of week (0 Sunday), day, hour, minute,
   second, milliseconds. */
typedef struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
} SYSTEMTIME;

/* Intensified heads with the I2C delay generator: the tube's temperature (degrees C) and MCP
   voltage (V) in one vendor request, whose code _COMBINED_READ_REQUEST holds (189); -999.0 and
   -1 when they cannot be read. */
ORVELSDK_API extern const uint8_t _COMBINED_READ_REQUEST;
/* Codes: 20002, 20066, 20067, 20991 a head without that delay generator, 20049 the head's MCP
   range is not known, device codes. */
ORVELSDK_API unsigned int ITTCombinedRead1(float* pf_temp, int* pi_voltage);

/* The camera's start- and end-of-exposure counts, as USB heads of products 14, 17 and 18 keep
   them; a PCI camera answers 20002 and leaves them as they were.
   Codes: 20002, 20066, 20067, 20075 also when the camera keeps no event counts (any other USB
   camera) or could not be asked. */
ORVELSDK_API unsigned int GetCameraEventCount(uint32_t* soxCount, uint32_t* eoxCount);
/* The acquisition's time of start with the time of frame _i_index (0-based) in ms after it;
   the times in ns of frames firstIndex to lastIndex (1-based, inclusive) into array, which holds
   size elements. Frame times come only from a USB camera whose frame metadata is on (20991
   otherwise: on a PCI camera, and on a USB camera without metadata, whose SetMetaData answers
   20992); 20156 for a frame no longer (or not yet) stored.
   GetMetaDataInfo. Codes: 20002, 20066, 20067, 20991, 20156. */
ORVELSDK_API unsigned int GetMetaDataInfo(SYSTEMTIME* TimeOfStart, float* _pfTimeFromStart,
                                          int _i_index);
/* Codes: 20002, 20066, 20067, 20068, 20069 size is not the number of frames asked for, 20991,
   20156. */
ORVELSDK_API unsigned int GetRelativeImageTimes(uint32_t firstIndex, uint32_t lastIndex,
                                                uint64_t* array, int size);

/* Whether count-convert mode 0, 1 or 2 suits the current settings.
   Codes: 20002, 20991 the camera has no count conversion, 20066, 20101 the mode does not suit
   the current settings. */
ORVELSDK_API unsigned int IsCountConvertModeAvailable(int _i_mode);
/* The process-wide filter mode (0 none; 1 and 2 the two filters).
   Codes: 20002, 20072, 20066. */
ORVELSDK_API unsigned int SetFilterMode(int mode);

/* Raw I2C transfers to the head's devices (7-bit addresses), on the head's external bus unless
   it was switched off (ovsys_EnableExternalI2CBus). A count of 0 transfers nothing. 20081 when
   no device acknowledged the transfer; a USB camera's burst read answers 20002 even then (the
   bytes read are what the bus gave). A PCI camera refuses address 0 and 128 and above (20066).
   I2CBurstRead takes a USB camera's transfers during a series.
   Codes: 20002, 20013, 20072, 20066, 20067 a negative count, 20068 a null buffer with a count,
   device codes. */
ORVELSDK_API unsigned int I2CBurstWrite(unsigned char i2cAddress, long nBytes, unsigned char* data);
ORVELSDK_API unsigned int I2CBurstRead(unsigned char i2cAddress, long nBytes, unsigned char* data);
/* Codes: 20002, 20013, 20072, 20066, device codes. */
ORVELSDK_API unsigned int I2CWrite(unsigned char i2cAddress, unsigned char intAddress,
                                   unsigned char data);

/* --- Internal entry points: EM gain calibration, readout geometry, bus and USB access --- */

/* The EM gain calibration of the current camera as the SDK's gain conversion reads it: the fit
   temperature (degrees C); the calculation mode (0: four coefficients, 1: five); the coefficient
   row of the current readout speed entry, as 32-bit words holding single-precision values (mode
   0 takes exactly 4 words, mode 1 exactly 5; reading, *count is the room in words, at least 4 or
   5, and becomes the words copied).
   ovsys_GetEMFitTemp, ovsys_SetEMCalculationMode. Codes: 20002, 20066. */
ORVELSDK_API unsigned int ovsys_GetEMFitTemp(int8_t* temperature);
ORVELSDK_API unsigned int ovsys_SetEMCalculationMode(int mode);
/* Codes: 20002, 20066, 20067, 20001 the current entry has no row (nothing copied). */
ORVELSDK_API unsigned int ovsys_SetEMGainCoefficients(const uint32_t* words, uint32_t count);
ORVELSDK_API unsigned int ovsys_GetEMGainCoefficients(uint32_t* words, uint32_t* count);
/* Lets EM gain mode 0 and 1 reach the DAC's full scale until the settings are derived again.
   Codes: 20002. */
ORVELSDK_API unsigned int ovsys_EnableFullEMRange(void);
/* Non-zero: the head controller leaves the amplifier registers to the caller's own I2C writes;
   0: it writes them again. Needs detector.ini's System/Debug set.
   Codes: 20002, 20049 System/Debug is not set, 20066 the flag is already as asked. */
ORVELSDK_API unsigned int ovsys_EnableRegisterOverride(int value);
/* One cell (speed column 0..7, pre-amplifier gain row 0..2) of the first three amplifier-restore
   tables of AD channel 0; the EM gain DAC of modes 0 and 1 runs between the second and third.
   Codes: 20002, 20066, 20067. */
ORVELSDK_API unsigned int ovsys_SetAmpRestoreValues(int column, int row, int32_t first,
                                                    int32_t second, int32_t third);
/* Readout geometry: dummy pixels right, left, top, bottom, and the EM register size; the setters
   take effect at the next acquisition preparation.
   ovsys_GetDummyPixels, ovsys_SetDummyPixels. Codes: 20002, 20066, 20067, 20068, 20069. */
ORVELSDK_API unsigned int ovsys_GetDummyPixels(int32_t* right, int32_t* left, int32_t* top,
                                               int32_t* bottom);
ORVELSDK_API unsigned int ovsys_SetDummyPixels(int32_t right, int32_t left, int32_t top,
                                               int32_t bottom);
/* Codes: 20002, 20066. */
ORVELSDK_API unsigned int ovsys_GetRegisterSize(int32_t* size);
ORVELSDK_API unsigned int ovsys_SetRegisterSize(int32_t size);
/* The name of AD channel 0..3 into `name`, which holds at least 16 bytes.
   Codes: 20002, 20066, 20067. */
ORVELSDK_API unsigned int ovsys_GetChannelName(int channel, char* name);

/* A raw USB vendor request to the current camera: request 0..255, value, index and length
   0..65535, direction 1 from the device or 0 to it, `buffer` of `length` bytes. Answers the
   device's code (a PCI camera sends nothing and answers 0).
   Codes: 20002, 20066, 20067, 20068, 20069, 20076, 20077, device codes. */
ORVELSDK_API unsigned int ovsys_VendorRequest(uint32_t request, uint32_t value, uint32_t index,
                                              uint32_t length, uint32_t direction, uint8_t* buffer);
/* The I2C bus of the raw I2C calls above: 1 the head's external bus, 0 the head's own bus.
   Codes: 20002, 20066. */
ORVELSDK_API unsigned int ovsys_EnableExternalI2CBus(uint32_t enable);
/* Register 198 of the front end of an intensified USB head of board revision D or later (0 or
   1).
   Codes: 20002, 20066, 20991 any other head, device codes. */
ORVELSDK_API unsigned int ovsys_I2CFrontEndControl(uint32_t command);

/* Acquisition preparation: the settings go to the head, the readout program is built and the
   acquisition memory set up for the series. A preparation that succeeds gives the last series up
   for the new one (GetAcquiredData then checks the new series' size and answers 20024 until it is
   acquired). A refused preparation leaves the last series, the size GetAcquiredData reads it by
   and the prepared acquisition as they were; the settings made since wait for the next
   preparation. Only a device that fails, or memory that cannot be had, once the acquisition
   memory is being set up afresh loses the images (GetAcquiredData then answers 20024 to the last
   series' size). On a heavily loaded machine a preparation right after a series can answer
   20017: the PCI card's event handler, still ending that series, did not get the processor within
   the wait. Nothing is changed, and a later call prepares as usual.
   Codes: 20002, 20013, 20072, 20010 the series is longer than the camera can run: more images
   than the acquisition memory holds, or more frames (images times accumulations) than the head
   counts (2147483646; 65535 on a USB head whose frame registers are 16 bits wide; one on a USB
   head in acquisition mode 9, which therefore takes a series of one image only), 20015 the
   head cannot read the readout regions (detector.ini's SlowVerticalSpeedFactor below 1, or one
   that takes the sensor's rows past the head's 16-bit count), 20100 the selected amplifier, 20101
   the count-convert mode, 20095 the trigger mode does not suit the other settings, 20094 or 20006
   random tracks the camera cannot read, 20099 a column range that is not a whole number of
   horizontal bins, 20079 the filter mode does not suit the acquisition mode (the filter is switched
   off), 20090 or 20092 a gate or integrate-on-chip timing the delay generator cannot give, 20004 no
   image size, 20066 to 20069, 20076, 20077 and 20083 to 20086 the list read mode's areas (the
   parameters of the call that set them), 20066 also a value of the set-up the head refuses, 20082 a
   delay generator's command could not be sent, 20027 or 20028 a spooled series' first file could
   not be created, 20017 also when the PCI card's event handler is still busy with the last series 5
   s of real time after the call first found it busy, whatever the time scale, and 5 s in all
   however often the call waits (the preparation then changes nothing), device codes: 20003 also on
   a USB camera unplugged since its Initialize, until its link is back. */
ORVELSDK_API unsigned int PrepareAcquisition(void);
/* Prepares first, as PrepareAcquisition, and answers its refusal.
   Codes: 20002, 20013, 20072, 20010, 20015, 20100, 20101, 20095, 20094, 20006, 20099, 20079,
   20090, 20092, 20004, 20066 to 20069, 20076, 20077, 20083 to 20086, 20082, 20027, 20028, device
   codes: 20003 or 20093 also on a USB camera unplugged since its Initialize, 20017 also when the
   PCI card's event handler is still busy with the last series after 5 s (as PrepareAcquisition:
   one bound for the whole call, its preparation included; nothing is started). */
ORVELSDK_API unsigned int StartAcquisition(void);
/* The readout program's start-up time in seconds, as the head's pattern file declares it (not
   the time the SDK takes to prepare). When the settings changed since the last preparation, or
   nothing is prepared, a head with the Vexa flag only has its readout program rebuilt; a head
   without it (a classic PCI controller's) runs a whole preparation, as PrepareAcquisition does:
   one that succeeds gives the last series up (GetAcquiredData then answers 20024 until the next
   series is acquired). The preparation's own refusal is not answered.
   Codes: 20002, 20066, 20992 the pattern file declares none (-1 written). */
ORVELSDK_API unsigned int GetStartUpTime(float* _f_time);

/* The images of the last acquisition as signed 32-bit values, one per binned pixel, images one
   after another; `size` is the number of values (every image, or one image of an accumulation
   filtered in filter mode 2), and `array` holds at least `size` of them. The size is checked
   against the series the acquisition memory stores, as it was prepared when its store was made
   (its images, their size, and how it reads back): settings made since, a GetAcquisitionTimings
   for them or a refused preparation change nothing of it, on every camera, until a preparation
   sets the memory up afresh for the next series.
   The images are read as they were taken: their dud columns are repaired by the list and the
   amplifier's mirroring of that preparation, whatever a later preparation read.
   Codes: 20002, 20072, 20013, 20075 before anything was prepared (no readout regions and no
   stored series), 20066 a null array, 20067 `size` does not match the stored series (before
   any series was stored: the series prepared, or anything before the first preparation), 20024
   the images are not in the acquisition memory: no series was stored yet (a preparation that
   set up the head only, as a timings query does on a head without the Vexa flag), the series
   stored is one prepared since the last acquisition (none acquired into it yet), a preparation
   gave the store up and was refused, or a ring of images no longer holds the one asked for
   (what was fetched before may already be in `array`), 20010 no scratch memory. */
ORVELSDK_API unsigned int GetAcquiredData(int32_t* array, unsigned long size);

/* EM gain on the scale of the EM gain mode: 0 an 8-bit scale, 1 the DAC's full scale, 2 and 3 a
   linear gain factor. A gain above the mode's bounds is applied at the upper bound and answered
   with 20066; GetEMCCDGain gives the gain applied. Gain 0 switches the EM gain off in every mode.
   The top of modes 0 and 1 is the head's own and may lie below 255 and 4095; modes 2 and 3 run
   from 2 (1 is taken as 2) to 300. Which modes a head takes depends on the head. Without
   detector.ini a camera has no EM gain.
   SetEMCCDGain. Codes: 20002, 20013, 20072, 20992 the camera has no EM gain, 20066, device
   codes. */
ORVELSDK_API unsigned int SetEMCCDGain(int gain);
/* Codes: 20002, 20013, 20066. */
ORVELSDK_API unsigned int GetEMCCDGain(int* gain);
/* Codes: 20002, 20013, 20072, 20991 the head has no EM gain or not that mode, 20066, device
   codes. */
ORVELSDK_API unsigned int SetEMGainMode(int mode);

/* The exposure, accumulation cycle and kinetic cycle times (seconds) the current settings really
   give; the head is set up for changed settings first unless an acquisition runs (20072, the
   times are still written). The query builds the readout regions of the current settings for the
   next preparation; the last series still reads by its own size (GetAcquiredData).
   Codes: 20002, 20013, 20072, 20066, 20067, 20068. */
ORVELSDK_API unsigned int GetAcquisitionTimings(float* exposure, float* accumulate, float* kinetic);

/* Writes each image of the last acquisition as an 8-bit palette bitmap ("name000.ext",
   "name001.ext", ... for a series). Values from ymin to ymax map onto palette indices 28 to 227,
   lower values onto 10, higher ones onto 245; ymin = ymax = 0 takes the first image's range. The
   palette file holds up to 256 "red green blue" triples (grey where absent). The series is the
   one GetAcquiredData reads, saved as it was taken: its images, and a picture of the first
   readout region it was prepared with; settings made since (another image of as many pixels, a
   timings query, another series length or acquisition mode) change nothing of it. The images are
   read with GetAcquiredData, whose refusal is the answer.
   Codes: 20002, 20013, 20072, 20066 a null path or a file that cannot be created, 20067 a null
   palette, or no acquisition yet, 20075 a readout region the picture cannot be drawn from, 20024,
   20010, 20001 a file could not be written. */
ORVELSDK_API unsigned int SaveAsBmp(const char* path, const char* palette, int ymin, int ymax);

/* Information items and head data of the current camera. An item (a field of the head data or a
   byte of the head register table, by id) is copied exactly as wide as it is: the caller's buffer
   must hold it. Set items change the record in memory until ovsys_CommitHeadData writes the head
   data to the head's EEPROM and reloads the camera from it. ovsys_ReloadHeadData reads the head
   data again; ovsys_EEReset rebuilds the settings from a fresh load, ovsys_SetSlowestVSSpeed with
   another slowest vertical shift time (microseconds).
   ovsys_EEPRD. Codes: 20002, 20066 no such item, 20067, 20991. */
ORVELSDK_API unsigned int ovsys_EEPRD(unsigned int id, void* out);
/* Codes: 20002, 20066, 20067, 20991 the item cannot be set. */
ORVELSDK_API unsigned int ovsys_SetInformationItem(unsigned int id, const void* value);
/* Codes: 20002, 20991 the head data is not kept in the head's EEPROM, 20001 the write was
   refused or did not read back, device codes. */
ORVELSDK_API unsigned int ovsys_CommitHeadData(void);
ORVELSDK_API unsigned int ovsys_ReloadHeadData(void);
/* Codes: 20002, device codes. */
ORVELSDK_API unsigned int ovsys_EEReset(void);
/* Codes: 20002, 20066, device codes. */
ORVELSDK_API unsigned int ovsys_SetSlowestVSSpeed(float f_timeus);
/* Item `id` (1 to 46) of the current camera's intensifier head record into `out`, exactly as wide
   as the item.
   Codes: 20002, 20066 an item the record does not hold or a record not read, 20067 a null buffer,
   20991 the camera has no intensifier record. */
ORVELSDK_API unsigned int ovsys_GetIntensifierItem(int id, void* out);

/* Registry of systems in use: the block that every process of the SDK shares. Clears it
   (nothing when it is not open, or another process holds it past the start-up wait; 20075 when
   this process began to end during that wait).
   Codes: 20002. */
ORVELSDK_API unsigned int ovsys_ResetSharedMemory(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <ostream>
/* Prints the registry ("Devices = [ " count, then "Data = [ " and its quoted text) to `out`.
   Nothing is printed when the block is not open or another process holds it past the start-up
   wait, nor (20075) when this process began to end during that wait.
   Codes: 20002, 20066 a null stream. */
extern "C" ORVELSDK_API unsigned int ovsys_DumpSharedMemory(std::ostream* out);
#endif

#endif
