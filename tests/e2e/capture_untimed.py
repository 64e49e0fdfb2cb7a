#!/usr/bin/env python3
"""Writes a capture of wlan-sim to stdout with its times zeroed.

The host-exchange capture (pcapng: every enhanced packet block's timestamp)
and the air capture (pcap: every record's timestamp and the radiotap TSF
field) are stamped from the virtual clock. Firmware threads that run side by
side, each with its register settle waits, can move that clock by a few
microseconds from one run to the next; everything else in a capture (the
messages and frames, their bytes and their order) is the same run to run.

  capture_untimed.py FILE > OUT
"""
import struct
import sys


def pcapng(data: bytearray) -> bytearray:
    off = 0
    while off + 12 <= len(data):
        btype, blen = struct.unpack_from("<II", data, off)
        if blen < 12 or off + blen > len(data):
            sys.exit("capture_untimed: a pcapng block runs past the end of the file")
        if btype == 6 and blen >= 28:  # enhanced packet block: interface, time high, time low
            struct.pack_into("<II", data, off + 12, 0, 0)
        off += blen
    return data


def radiotap_tsf(data: bytearray, start: int, length: int) -> None:
    if length < 8:
        return
    rt_len = struct.unpack_from("<H", data, start + 2)[0]
    present = struct.unpack_from("<I", data, start + 4)[0]
    pos = 8
    word = present
    while word & (1 << 31):  # extended presence words
        if pos + 4 > rt_len:
            return
        word = struct.unpack_from("<I", data, start + pos)[0]
        pos += 4
    if present & 1:  # TSFT: the first field, 8-aligned
        pos = (pos + 7) & ~7
        if pos + 8 <= min(rt_len, length):
            struct.pack_into("<Q", data, start + pos, 0)


def pcap(data: bytearray) -> bytearray:
    off = 24
    while off + 16 <= len(data):
        incl = struct.unpack_from("<I", data, off + 8)[0]
        if off + 16 + incl > len(data):
            sys.exit("capture_untimed: a pcap record runs past the end of the file")
        struct.pack_into("<II", data, off, 0, 0)
        radiotap_tsf(data, off + 16, incl)
        off += 16 + incl
    return data


def main() -> None:
    with open(sys.argv[1], "rb") as f:
        data = bytearray(f.read())
    if data[:4] == b"\x0a\x0d\x0d\x0a":
        out = pcapng(data)
    elif data[:4] == b"\xd4\xc3\xb2\xa1":
        out = pcap(data)
    else:
        sys.exit("capture_untimed: neither a pcapng nor a pcap file: " + sys.argv[1])
    sys.stdout.buffer.write(out)


if __name__ == "__main__":
    main()
