#!/usr/bin/env python3
"""A kiosk application's first steps with Quorbel, from Python with ctypes.

Loads the library, checks both printers, reads an ID card, scans a QR code,
and stops a read from a second thread as a Cancel button does.

    python3 kiosk_demo.py [path of Quorbel.dll or libquorbel.so]

Without a path the library is taken from the folder QUORBEL_HOME names, or
else from this script's folder. Loaded by its full path from the kiosk
folder, the library finds its drivers there although python itself lives
elsewhere (include/quorbel.h, "The kiosk folder").

What an integrator must know (include/quorbel.h says it in full):
  - On Windows the calls use stdcall: load Quorbel.dll with ctypes.WinDLL.
    ctypes.CDLL would call them with the wrong convention. On Linux the
    calls are plain C: ctypes.CDLL.
  - Texts are bytes (b"BILL"), in the system's code page; the card texts
    come back as the driver's bytes, unconverted.
  - Every call returns a 32-bit status: -1 driver not loaded, -2 driver
    lacks the function, -3 device could not be opened, -10 time limit passed
    or stopped, -11 argument refused, -12 the library failed; 0 and positive
    values are the call's result (a length for the reads).
  - The reads take a buffer but no size, and write no terminating zero: pass
    a buffer large enough and use the status as the length.
  - Calls on one device should not overlap; a read runs until it is done,
    its time limit passes or EndOper from another thread stops it.
"""

import ctypes
import os
import sys
import threading

ON_WINDOWS = sys.platform == "win32"
LIBRARY_FILE = "Quorbel.dll" if ON_WINDOWS else "libquorbel.so"

# A QR code is at most 2,048 bytes. The card text is at most 1,263 bytes of
# card texts, 14 separators, "N" and the photo's path (the kiosk folder +
# "temp\IDphoto.bmp"); 4,096 bytes leave room for any kiosk folder's path.
CODE_BUFFER_SIZE = 2048
CARD_BUFFER_SIZE = 4096
ALL_POSITIONS = 0  # ReadIDCard's type 0: fifteen positions joined with "|"

MEANINGS = {
    -1: "driver not loaded",
    -2: "driver lacks the function",
    -3: "device could not be opened",
    -10: "time limit passed or stopped",
    -11: "argument refused",
    -12: "the library failed",
}
PRINTER_MEANINGS = {0: "ready", 24: "tray 1 empty", 25: "tray 2 empty", 62: "tray 3 empty"}


def meaning(status):
    return MEANINGS.get(status, "unknown" if status < 0 else "driver's answer")


def printer_meaning(status):
    return PRINTER_MEANINGS.get(status) or meaning(status)


def library_path():
    if len(sys.argv) > 1:
        return sys.argv[1]
    home = os.environ.get("QUORBEL_HOME")
    folder = home if home else os.path.dirname(os.path.abspath(__file__))
    return os.path.join(folder, LIBRARY_FILE)


def load(path):
    loader = ctypes.WinDLL if ON_WINDOWS else ctypes.CDLL
    library = loader(path)
    # The argument and result types of the calls used here.
    i32, text = ctypes.c_int32, ctypes.c_char_p
    for name, arguments in (("IsPrintOK", [text, i32]), ("GetPrinterStatus", [text, i32]),
                            ("ReadIDCard", [ctypes.c_char_p, i32, i32]),
                            ("QrScan", [ctypes.c_char_p, i32]), ("EndOper", [text])):
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = i32
    return library


def check_printer(q, label, name, printer_type):
    ok = q.IsPrintOK(name, printer_type)
    status = q.GetPrinterStatus(name, printer_type)
    print(f"{label}: IsPrintOK {ok} ({printer_meaning(ok)}), "
          f"GetPrinterStatus {status} ({printer_meaning(status)})")


def masked(text):
    """Personal data stays off the screen: the first character shows."""
    return text[:1] + "*" * (len(text) - 1)


def read_card(q):
    buffer = ctypes.create_string_buffer(CARD_BUFFER_SIZE)
    length = q.ReadIDCard(buffer, ALL_POSITIONS, 30)  # seconds
    if length < 0:
        print(f"ID card: {length} ({meaning(length)})")
        return
    # No terminating zero: the status is the length. The texts are the
    # driver's bytes; decode them with the kiosk's code page to show them.
    fields = buffer.raw[:length].split(b"|")
    # 1 name, 2 sex, 3 nation, 4 birth date, 5 address, 6 ID number, 7
    # issuer, 8 and 9 valid from and to, ..., 15 the photo's path.
    if len(fields) != 15:
        print(f"ID card: {length} bytes, {len(fields)} positions")
        return
    name, number, photo = (f.decode("latin-1") for f in (fields[0], fields[5], fields[14]))
    print(f"ID card: {length} bytes, name {masked(name)}, ID number {masked(number)}, "
          f"photo {photo}")


def scan_code(q):
    buffer = ctypes.create_string_buffer(CODE_BUFFER_SIZE)
    length = q.QrScan(buffer, 30)
    if length < 0:
        print(f"QR code: {length} ({meaning(length)})")
        return
    # A code may hold any bytes, zero bytes too: slice raw, not .value.
    print(f"QR code: {length} bytes, {buffer.raw[:length].decode('latin-1')}")


def cancel_read(q):
    """A read without a time limit, stopped from a second thread.

    A stop sent before the read has started is ignored (the read clears it as
    it starts), so the stopping thread repeats it every second until the read
    has returned. EndOper returns at once. ctypes releases the GIL during the
    call, so the other thread runs while the read waits.
    """
    returned = threading.Event()

    def cancel():
        returned.wait(0.5)
        while not returned.is_set():
            q.EndOper(b"ReadIDCard")
            returned.wait(1.0)

    stopper = threading.Thread(target=cancel)
    stopper.start()
    buffer = ctypes.create_string_buffer(CARD_BUFFER_SIZE)
    status = q.ReadIDCard(buffer, ALL_POSITIONS, 0)
    returned.set()
    stopper.join()
    print(f"cancelled read: {status} ({'stopped' if status == -10 else meaning(status)})")


def main():
    path = library_path()
    try:
        q = load(path)
    except (OSError, AttributeError) as error:
        print(f"cannot load {path}: {error}")
        return 1
    # printerType 0 is the bill printer, 1 the laser printer.
    check_printer(q, "bill printer", b"BILL", 0)
    check_printer(q, "laser printer", b"LASER", 1)
    read_card(q)
    scan_code(q)
    cancel_read(q)
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
