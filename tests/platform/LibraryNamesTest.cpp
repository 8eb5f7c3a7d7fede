/*
 * Pins the table that turns Windows library names into shared object names: a listed name is
 * matched whole and in any letter case, and other names come back as given.
 */
#include "platform/LibraryNames.h"

#include <gtest/gtest.h>

using OrvelPlatform::SharedObjectName;

TEST(LibraryNames, WindowsNamesMapToTheirSharedObjectsWhateverTheCase) {
    const struct {
        const char* windowsName;
        const char* sharedObject;
    } cases[] = {
        {"libusb0.dll", "libusb-0.1.so.4"},    {"LIBUSB0.DLL", "libusb-0.1.so.4"},
        {"libusb-1.0.dll", "libusb-1.0.so.0"}, {"LibUsb-1.0.Dll", "libusb-1.0.so.0"},
        {"cyuser.dll", "libcyuser.so"},        {"CyUSER.dll", "libcyuser.so"},
        {"ovgpib.dll", "libovgpib.so"},        {"OVGPIB.DLL", "libovgpib.so"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(SharedObjectName(entry.windowsName), entry.sharedObject) << entry.windowsName;
    }
}

TEST(LibraryNames, OtherNamesPassThroughUnchanged) {
    // The names libusb0 and libusb0.dll.bak show that a part of a listed name, or one with more
    // after it, is no match.
    for (const char* name : {"liborvelfixture.so", "Other.DLL", "libusb0.dll.bak", "libusb0", ""}) {
        EXPECT_EQ(SharedObjectName(name), name);
    }
}
