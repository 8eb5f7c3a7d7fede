#!/usr/bin/env python3
"""Writes the head program and FPGA image stand-ins of the simulated PCI controller cards.

resources/vexa.cof, resources/pcii29k.cof
    head programs as big-endian COFF files: the 20-byte file header (magic 0x017A), the 28-byte
    optional header and three section headers, .text (flags 0x20), .data (0x40) and .bss (0x80,
    no bytes in the file), followed by the text and data bytes.
resources/vexa.rbf, vexa10.rbf, vexa40.rbf, pciifpga.rbf, pciifpga_66.rbf
    FPGA images: opaque bytes, one size not a multiple of four.

The simulated head records what these downloads send; it does not run them. Run from the
repository root: python3 sim/pci/make_program_standins.py
"""

import struct

COFF_MAGIC = 0x017A
OPTIONAL_MAGIC = 0x010B
TEXT_FLAG = 0x20
DATA_FLAG = 0x40
BSS_FLAG = 0x80
FILE_HEADER_BYTES = 20
OPTIONAL_HEADER_BYTES = 28
SECTION_HEADER_BYTES = 40


def stand_in_bytes(count, seed):
    """Deterministic filler that stands in for code, tables and configuration bits."""
    state = seed
    data = bytearray()
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        data.append((state >> 16) & 0xFF)
    return bytes(data)


def section_header(name, address, size, offset, flags):
    return struct.pack(">8sIIIIIIHHI", name, address, address, size, offset, 0, 0, 0, 0, flags)


def coff_file(text, data, bss_size, text_address, data_address, entry):
    sections = 3
    first_byte = FILE_HEADER_BYTES + OPTIONAL_HEADER_BYTES + sections * SECTION_HEADER_BYTES
    text_offset = first_byte
    data_offset = text_offset + len(text)
    header = struct.pack(">HHIIIHH", COFF_MAGIC, sections, 0x5F000000, 0, 0,
                         OPTIONAL_HEADER_BYTES, 0x0107)
    optional = struct.pack(">HHIIIIII", OPTIONAL_MAGIC, 1, len(text), len(data), bss_size, entry,
                           text_address, data_address)
    headers = (section_header(b".text", text_address, len(text), text_offset, TEXT_FLAG)
               + section_header(b".data", data_address, len(data), data_offset, DATA_FLAG)
               + section_header(b".bss", data_address + len(data), bss_size, 0, BSS_FLAG))
    return header + optional + headers + text + data


def write(path, content):
    with open(path, "wb") as output:
        output.write(content)


def main():
    write("resources/vexa.cof",
          coff_file(stand_in_bytes(1024, 11), stand_in_bytes(256, 12), 512,
                    0x00010000, 0x00020000, 0x00010040))
    write("resources/pcii29k.cof",
          coff_file(stand_in_bytes(768, 21), stand_in_bytes(128, 22), 256,
                    0x00008000, 0x00018000, 0x00008000))
    write("resources/vexa.rbf", stand_in_bytes(2048, 31))
    write("resources/vexa10.rbf", stand_in_bytes(2048, 32))
    write("resources/vexa40.rbf", stand_in_bytes(2050, 33))
    write("resources/pciifpga.rbf", stand_in_bytes(1536, 34))
    write("resources/pciifpga_66.rbf", stand_in_bytes(1537, 35))


if __name__ == "__main__":
    main()
