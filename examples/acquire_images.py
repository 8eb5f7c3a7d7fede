#!/usr/bin/env python3
"""The SDK from Python through ctypes: the first camera found takes one image and a kinetic
series, as examples/acquire_images.c does in C.

    ORVEL_SIMULATION=$HOME/orvel/share/orvel/systems/usb-emccd.ini \\
        python3 examples/acquire_images.py $HOME/orvel/lib/liborvelsdk.so $HOME/orvel/libexec/orvel

ctypes knows nothing of orvelsdk.h: every function used is declared below with its argument
types and its unsigned result, and the script reaches the library only through the functions
declared, so a call left out of the table fails at once (AttributeError) instead of going out
with arguments ctypes guessed. Undeclared, SetExposureTime(0.01) is refused by ctypes
(ArgumentError), and SetExposureTime(1) or SetExposureTime(c_double(0.01)) hands the library
something other than the C float it reads: the exposure time becomes whatever that register
held. Exits 0 when the camera gave its images, 1 otherwise.
"""
import ctypes
import sys
import time
import types

SUCCESS = 20002  # every call answers a code; 20002 is success (the README lists the others)
ACQUIRING = 20072
IDLE = 20073
SINGLE_SCAN, KINETICS, IMAGE_READ_MODE = 1, 3, 4
SERIES_LENGTH = 5

c_int_p = ctypes.POINTER(ctypes.c_int)

# name: argument types. Every function returns an unsigned int.
DECLARATIONS = {
    "GetAvailableCameras": [c_int_p],
    "GetCameraHandle": [ctypes.c_int, c_int_p],
    "SetCurrentCamera": [ctypes.c_int],
    "Initialize": [ctypes.c_char_p],
    "ShutDown": [],
    "GetHeadModel": [ctypes.c_char_p],  # a buffer of at least 260 bytes
    "GetDetector": [c_int_p, c_int_p],
    "SetReadMode": [ctypes.c_int],
    "SetImage": [ctypes.c_int] * 6,
    "SetExposureTime": [ctypes.c_float],  # seconds, a C float
    "SetAcquisitionMode": [ctypes.c_int],
    "SetNumberKinetics": [ctypes.c_int],
    "StartAcquisition": [],
    "GetStatus": [c_int_p],
    # values, not bytes: `size` is the number of 32-bit values the array holds
    "GetAcquiredData": [ctypes.POINTER(ctypes.c_int32), ctypes.c_ulong],
}


def load(path):
    """The library's functions of DECLARATIONS, declared, and no other."""
    library = ctypes.CDLL(path)
    declared = {}
    for name, arguments in DECLARATIONS.items():
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = ctypes.c_uint
        declared[name] = function
    return types.SimpleNamespace(**declared)


def check(call, result):
    if result != SUCCESS:
        raise RuntimeError(f"{call} failed: {result}")


def acquire(sdk, values):
    """Starts the acquisition set up, waits for its end and returns its `values` values."""
    check("StartAcquisition", sdk.StartAcquisition())
    status = ctypes.c_int(ACQUIRING)
    deadline = time.monotonic() + 120
    while status.value == ACQUIRING and time.monotonic() < deadline:
        time.sleep(0.01)
        check("GetStatus", sdk.GetStatus(ctypes.byref(status)))
    if status.value != IDLE:
        raise RuntimeError(f"the acquisition did not end: status {status.value}")
    data = (ctypes.c_int32 * values)()
    check("GetAcquiredData", sdk.GetAcquiredData(data, values))
    return data


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: acquire_images.py <liborvelsdk.so> <folder of detector.ini>")
    sdk = load(sys.argv[1])
    cameras = ctypes.c_int(0)
    check("GetAvailableCameras", sdk.GetAvailableCameras(ctypes.byref(cameras)))
    print(f"Cameras found: {cameras.value}")
    if cameras.value == 0:
        return 1
    handle = ctypes.c_int(0)
    check("GetCameraHandle", sdk.GetCameraHandle(0, ctypes.byref(handle)))
    check("SetCurrentCamera", sdk.SetCurrentCamera(handle))
    check("Initialize", sdk.Initialize(sys.argv[2].encode()))
    try:
        model = ctypes.create_string_buffer(260)
        width, height = ctypes.c_int(0), ctypes.c_int(0)
        check("GetHeadModel", sdk.GetHeadModel(model))
        check("GetDetector", sdk.GetDetector(ctypes.byref(width), ctypes.byref(height)))
        side = min(width.value, height.value, 512)
        print(f"Camera 0: {model.value.decode()}, sensor {width.value} x {height.value}")
        check("SetReadMode", sdk.SetReadMode(IMAGE_READ_MODE))
        check("SetImage", sdk.SetImage(1, 1, 1, side, 1, side))
        check("SetExposureTime", sdk.SetExposureTime(0.01))
        check("SetAcquisitionMode", sdk.SetAcquisitionMode(SINGLE_SCAN))
        image = acquire(sdk, side * side)
        print(f"single image: {side} x {side}, mean {sum(image) / len(image):.1f}")
        check("SetAcquisitionMode", sdk.SetAcquisitionMode(KINETICS))
        check("SetNumberKinetics", sdk.SetNumberKinetics(SERIES_LENGTH))
        series = acquire(sdk, side * side * SERIES_LENGTH)
        print(f"kinetic series: {SERIES_LENGTH} images, mean {sum(series) / len(series):.1f}")
    finally:
        check("ShutDown", sdk.ShutDown())
    return 0


if __name__ == "__main__":
    sys.exit(main())
