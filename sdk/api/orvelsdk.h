/* The SDK's public C interface: free functions with the C calling convention that return an
   unsigned result code (20002 success; the other codes are listed below). */
#ifndef ORVELSDK_H
#define ORVELSDK_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ORVEL_SUCCESS = 20002,
    ORVEL_ERROR = 20001,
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
    ORVEL_NOT_SUPPORTED = 20991,
    ORVEL_NOT_AVAILABLE = 20992
};

/* Camera enumeration and selection. Handles are issued per system index (USB cameras first,
   then PCI controller cards) in steps of 100 and stay valid for the life of the process. */
unsigned int GetAvailableCameras(int* totalCameras);
unsigned int GetCameraHandle(int systemIndex, int* systemHandle);
unsigned int SetCurrentCamera(int handle);

/* Identity of the current camera. GetHeadModel's buffer holds at least 260 bytes;
   GetControllerCardModel's at least 13. */
unsigned int GetCameraSerialNumber(int* number);
unsigned int GetHeadModel(char* name);
unsigned int GetControllerCardModel(char* controllerCardModel);

/* The acquisition status of the current camera (20073 idle, 20072 acquiring, ...). */
unsigned int GetStatus(int* status);

#ifdef __cplusplus
}
#endif

#endif
