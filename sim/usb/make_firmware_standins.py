#!/usr/bin/env python3
"""Writes the firmware stand-ins of the simulated USB cameras.

resources/OrvelCam.hex  FX2 firmware as Intel HEX: a reset vector, a code stand-in, the
                        identity block of sim/usb/UsbFirmwareIdentity.h at 0x1000 and a part in
                        external memory at 0x8000 (loaded through the loader's request 0xA3).
resources/OrvelCam.img  FX3 firmware as a "CY" boot image: two sections, the first holding the
                        identity block, an entry point inside it and the image checksum.

The simulated controller checks what these downloads leave in its memory; it does not run the
code. Run from the repository root: python3 sim/usb/make_firmware_standins.py
"""

import struct

CAMERA_VENDOR_ID = 0x3A7E
FX2_RELEASE = 0x0050
FX3_RELEASE = 0x0060
FX2_EXTERNAL_START = 0x8000
FX2_EXTERNAL_LENGTH = 0x0800
FX3_FIRST_SECTION = 0x40003000
FX3_SECOND_SECTION = 0x40010000
FX3_ENTRY = FX3_FIRST_SECTION + 0x40


def stand_in_bytes(count, seed):
    """Deterministic filler that stands in for code and tables."""
    state = seed
    data = bytearray()
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        data.append((state >> 16) & 0xFF)
    return bytes(data)


def identity_block(release, bcd_usb, external_start, external):
    return (b"OrvelCamFirmware"
            + struct.pack("<HHHHIII", CAMERA_VENDOR_ID, release, bcd_usb, 0, external_start,
                          len(external), sum(external) & 0xFFFFFFFF))


def hex_record(address, record_type, data):
    body = bytes([len(data), address >> 8, address & 0xFF, record_type]) + data
    checksum = (-sum(body)) & 0xFF
    return ":" + body.hex().upper() + f"{checksum:02X}\n"


def hex_records(address, data):
    lines = []
    for offset in range(0, len(data), 16):
        lines.append(hex_record(address + offset, 0, data[offset:offset + 16]))
    return lines


def write_fx2_hex(path):
    external = stand_in_bytes(FX2_EXTERNAL_LENGTH, 0x0F2)
    code = b"\x80\xFE" + stand_in_bytes(0x400 - 2, 0x2F0)  # SJMP $ then the stand-in
    lines = hex_records(0x0000, b"\x02\x01\x00")  # LJMP 0x0100
    lines += hex_records(0x0100, code)
    lines += hex_records(0x1000, identity_block(FX2_RELEASE, 0x0200, FX2_EXTERNAL_START,
                                                external))
    lines += hex_records(FX2_EXTERNAL_START, external)
    lines.append(hex_record(0, 1, b""))
    with open(path, "w", newline="\r\n") as file:
        file.writelines(line.rstrip("\n") + "\n" for line in lines)


def write_fx3_image(path):
    first = identity_block(FX3_RELEASE, 0x0300, 0, b"")
    first += stand_in_bytes(12 * 1024 - len(first), 0x3F3)
    second = stand_in_bytes(4104, 0x3F4)
    image = bytearray(b"CY\x1C\xB0")
    checksum = 0
    for address, data in ((FX3_FIRST_SECTION, first), (FX3_SECOND_SECTION, second)):
        image += struct.pack("<II", len(data) // 4, address) + data
        checksum += sum(struct.unpack(f"<{len(data) // 4}I", data))
    image += struct.pack("<III", 0, FX3_ENTRY, checksum & 0xFFFFFFFF)
    with open(path, "wb") as file:
        file.write(image)


if __name__ == "__main__":
    write_fx2_hex("resources/OrvelCam.hex")
    write_fx3_image("resources/OrvelCam.img")
