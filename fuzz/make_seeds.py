#!/usr/bin/env python3
"""Writes the hand-made seeds of the targets that read their input through FuzzedDataProvider, whose layout
is not plain text: integers and choices are taken from the end of the input, strings and bytes from the front.
Each seed below says what it is. Run from anywhere: python3 fuzz/make_seeds.py (rewrites those seeds only;
the plain-text seeds and the regression reproducers in corpus/ are files of their own)."""

import os
import struct

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


class Input:
    """Builds an input in FuzzedDataProvider's order of consumption."""

    def __init__(self):
        self.front = b""
        self.back = b""  # in the order the bytes are consumed (from the end of the input)

    def integer(self, value, low, high):
        span, size = high - low, 0
        while size < 8 and span >> (8 * size) > 0:
            size += 1
        self.back += (value - low).to_bytes(size, "big") if size else b""
        return self

    def u8(self, v):
        return self.integer(v, 0, 255)

    def flag(self, v):
        return self.u8(1 if v else 0)

    def u32(self, v):
        return self.integer(v, 0, 2**32 - 1)

    def i32(self, v):
        return self.integer(v, -(2**31), 2**31 - 1)

    def text(self, s):
        """ConsumeRandomLengthString: a backslash is doubled, a backslash and another character end it."""
        s = s.encode() if isinstance(s, str) else s
        self.front += s.replace(b"\\", b"\\\\") + b"\\;"
        return self

    def raw(self, b):
        self.front += b
        return self

    def bytes(self):
        return self.front + self.back[::-1]


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data.bytes() if isinstance(data, Input) else data)


def frame(command, data_length=0, p1=0, p2=0, magic=b"ZIRK"):
    return magic + bytes(8) + struct.pack(">HHII", command, data_length, p1, p2)


def morvik_operations():
    # operation, address (array index, own?, value), value, mask, count, channel, [password], unit's bytes
    def op(n, stream, address=None, value=0, mask=0, count=0, channel=0, password=None, failing_send=-1):
        i = Input().integer(n, 0, 11).integer(0, 0, 9)
        if address is None:
            i.flag(False)
        else:
            i.flag(True).u32(address)
        i.u8(value).u8(mask).i32(count).integer(channel, 0, 5).integer(failing_send, -1, 3)
        if password is not None:
            i.text(password)
        return i.raw(stream)

    write("morvik_operations", "version-ok", op(0, frame(0x0001, 0, 0x00010000)))
    write("morvik_operations", "version-refused", op(0, frame(0x8005)))
    write("morvik_operations", "version-half-frame", op(0, frame(0x0001)[:12]))
    write("morvik_operations", "read-p1", op(1, frame(0x0010, 0, 0x05, 0xA5), address=0xFFFFD0))
    write("morvik_operations", "write-protected-edge", op(2, b"", address=0xFFE720, value=1, mask=0xFF))
    write("morvik_operations", "write-below-protected", op(2, frame(0x000F), address=0xFFE71F, value=1, mask=0xFF))
    write("morvik_operations", "set-p4-wrong-code", op(4, frame(0x000F) + frame(0x0011, 0, 0xFA), value=5, mask=0))
    write("morvik_operations", "ad-negative", op(5, frame(0x0009, 0, 0xFFFF8040), channel=2))
    write("morvik_operations", "ad-channel-4", op(5, b"", channel=4))
    write("morvik_operations", "counter-read", op(7, frame(0x000D, 0, 0xFFFFFFFF)))
    write("morvik_operations", "id-long", op(9, frame(0x0014, 40) + b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd" + frame(1)))
    write("morvik_operations", "id-short", op(9, frame(0x0014, 40) + b"ABCD"))
    write("morvik_operations", "id-empty", op(9, frame(0x0014, 0)))
    write("morvik_operations", "auth", op(10, frame(0x0012), password="パスワード"))
    write("morvik_operations", "auth-too-long", op(10, b"", password="p" * 193))
    write("morvik_operations", "auth-data-not-taken", op(10, frame(0x0012), password="pw", failing_send=1))
    write("morvik_operations", "set-p4-read-not-taken", op(4, frame(0x000F), value=5, mask=0xFF, failing_send=1))
    write("morvik_operations", "init-counters", op(11, frame(0x000A) + frame(0x000A) + frame(0x000B)))
    write("morvik_operations", "da-other-channel", op(6, frame(0x000F), value=0x80, channel=3))
    write("morvik_operations", "counter-write-23", op(8, frame(0x000E), mask=1, count=-5))
    write("morvik_operations", "set-pout", op(4, frame(0x000F) + frame(0x0010, 0, 0x05), value=0x05, mask=0x02))


def morvik_history_file():
    # lines a trim keeps, lines appended beyond them, appends between trims; then the file
    def history(text, keep=2, more=3, every=2):
        text = text.encode() if isinstance(text, str) else text
        return Input().integer(keep, 1, 32).integer(more, 0, 32).integer(every, 1, 8).raw(text)

    header = "_HiStOrY_V2_\n"
    write("morvik_history_file", "kept-lines", history(header + "DA0\\0407\nP4\\0110x0F\\0110x03\na\\\\b\n"
                                                       "\\001\\177\nID\\040日本\n"))
    write("morvik_history_file", "no-header-no-last-lf", history("P1\nP2\nAD0", keep=1, more=0, every=1))
    write("morvik_history_file", "refused", history(header + "P1 raw blank\nP1\\tx\nends in \\\n\\04\n\\9xx\n"
                                                    "\\000\n\\012\n\\400\nCRLF\r\n" + "x" * 256 + "\n" + "x" * 255 +
                                                    "\n\n\\\\\\\\\nok\n"))
    write("morvik_history_file", "not-as-written", history(header.encode() + b"\\101\\377\n\xff\xfe\xc3\n\\\\\\101\n"))
    write("morvik_history_file", "header-again", history(header + header + "P1\n" + header, keep=3))
    write("morvik_history_file", "many-lines", history(header + "".join("DA0\\040%d\n" % i for i in range(1200)),
                                                       keep=32, more=32, every=8))


def zirkconf_record():
    def settings(i, port, password, ranges, ro, client, server, cport, cpassword, interval, pout):
        i.u32(port).text(password)
        for r in ranges:
            i.integer(r, -2, 2)
        i.flag(ro).flag(client).text(server).u32(cport).text(cpassword).u32(interval).flag(pout)
        return i

    start = ("", [0, 0, 0, 0], False, False, "", 23, "", 1000, False)
    i = settings(Input(), 23, "", *start[1:])
    write("zirkconf_record", "start-values", settings(i, 23, *start))
    i = settings(Input(), 70000, "long password of 24 byte", [1, -1, 2, 1], True, True, "unit.example.org",
                 65536 + 80, "ab\0cd", 100, True)
    write("zirkconf_record", "client-on-everything-cut", settings(i, 23, *start).raw(bytes(range(128))))
    i = settings(Input(), 23, "", [0, 0, 0, 0], False, False, "ignored", 1, "ignored", 1, True)
    write("zirkconf_record", "client-off-keeps-old", settings(i, 1, "old", [1, 1, 1, 1], True, True, "old.host",
                                                               99, "oldpw", 500, True))
    i = settings(Input(), 23, "日本語のパスワード", [1, 1, 1, 1], False, True, "x" * 70, 23, "", 65535, False)
    write("zirkconf_record", "utf8-cut-mid-character", settings(i, 23, *start).raw(b"\xFF" * 128))


def zirkconf_slot_store():
    def image(picked, used):
        return Input().integer(len(picked), 0, 8192).raw(picked).integer(used, 0, 32)

    def read(i, length, fail=-1):
        i.flag(False).flag(False).integer(length, 0, 9000).integer(fail, -1, 2)
        return i

    def write_(i, length, fail=-1, fill=0x11):
        i.flag(True).flag(False).integer(length, 0, 9000).integer(fail, -1, 2)
        for _ in range(length):
            i.u8(fill)
        return i

    write("zirkconf_slot_store", "erased-read-write-read", read(write_(read(image(b"", 0), 128), 128), 128))
    write("zirkconf_slot_store", "three-records-read-256", read(image(b"", 3), 256))
    write("zirkconf_slot_store", "full-block-write-erases", write_(image(b"", 32), 128))
    write("zirkconf_slot_store", "free-slot-not-blank", write_(image(b"\xFF" * 4096 + b"\xFF\xFF\x00", 0), 128))
    write("zirkconf_slot_store", "lengths-refused", read(write_(read(image(b"", 2), 100), 4224), 0))
    write("zirkconf_slot_store", "read-fails", read(image(b"", 2), 128, fail=0))
    write("zirkconf_slot_store", "erase-fails", write_(image(b"", 32), 128, fail=1))
    write("zirkconf_slot_store", "write-fails", write_(image(b"", 1), 128, fail=1))
    write("zirkconf_slot_store", "whole-block-record", read(write_(image(b"", 0), 4096), 4096))


def zirkconf_library_header():
    """Files whose first bytes are a library's header (the input is the file itself, not a provider's values)."""
    def pe(machine, characteristics, pointer=0x80):
        b = bytearray(pointer + 24)
        b[0:2] = b"MZ"
        b[0x3C:0x40] = struct.pack("<I", pointer)
        b[pointer:pointer + 4] = b"PE\0\0"
        b[pointer + 4:pointer + 6] = struct.pack("<H", machine)
        b[pointer + 22:pointer + 24] = struct.pack("<H", characteristics)
        return bytes(b)

    def elf(elf_class, elf_type, machine, big=False):
        order = ">" if big else "<"
        return b"\x7fELF" + bytes([elf_class, 2 if big else 1, 1]) + bytes(9) + struct.pack(order + "HH", elf_type,
                                                                                            machine) + bytes(44)

    write("zirkconf_library_header", "pe-x86-dll", pe(0x14C, 0x2102))
    write("zirkconf_library_header", "pe-x64-dll", pe(0x8664, 0x2022))
    write("zirkconf_library_header", "pe-x64-exe", pe(0x8664, 0x0022))
    write("zirkconf_library_header", "pe-arm64-dll-far", pe(0xAA64, 0x2022, 0x400))
    write("zirkconf_library_header", "pe-cut-short", pe(0x14C, 0x2102)[:0x90])
    write("zirkconf_library_header", "elf64-x86-64-so", elf(2, 3, 62))
    write("zirkconf_library_header", "elf32-i386-so", elf(1, 3, 3))
    write("zirkconf_library_header", "elf64-aarch64-so", elf(2, 3, 183))
    write("zirkconf_library_header", "elf64-big-endian", elf(2, 3, 21, True))
    write("zirkconf_library_header", "text", b"TAVO_OpenA\n")


def zirksim_requests():
    def requests(stream, password=None, wiring=True, pages=2, big_id=False, fault=0, cuts=b"\x05"):
        i = Input().flag(password is not None)
        if password is not None:
            i.text(password)
        i.flag(wiring).integer(pages, 0, 4).flag(big_id).integer(fault, 0, 7).integer(len(cuts), 0, 64).raw(cuts)
        return i.raw(stream)

    version = frame(0x0001)
    write("zirksim_requests", "version-in-pieces", requests(version * 3, cuts=b"\x01\x0b\x80"))
    write("zirksim_requests", "auth-then-read", requests(frame(0x0012, 8) + b"c2VjcmV0" + frame(0x0010, 0, 0xFFFFD0),
                                                         password="secret"))
    write("zirksim_requests", "no-auth-refused", requests(frame(0x0010, 0, 0xFFFFD0), password="pw"))
    write("zirksim_requests", "bad-magic-drops", requests(version + frame(1, magic=b"ZIRQ") + version))
    write("zirksim_requests", "memory-pages-reused",
          requests(b"".join(frame(0x000F, 0, a, 0xFF0042) + frame(0x0010, 0, a) for a in (0, 256, 512, 0)), pages=2))
    write("zirksim_requests", "data-split", requests(frame(0x0099, 30) + b"x" * 30 + version, cuts=b"\x10\x02"))
    write("zirksim_requests", "fault-close-16", requests(version + frame(0x0010) + version, fault=3))
    write("zirksim_requests", "fault-half-frame", requests(version + frame(0x0010), fault=5))
    write("zirksim_requests", "id-long", requests(frame(0x0014), fault=7, cuts=b"\xc0"))
    write("zirksim_requests", "held-back-output", requests(frame(0x0014) * 20 + version, big_id=True, cuts=b"\x01"))


def kelpra_receive_text():
    # maxChunk, then steps: 0 finish, 1 restart, 2 clear, 3 a piece repeated, else bytes (into the room?)
    def steps(chunk, *ops, latin1=False):
        i = Input().integer(0 if latin1 else 1, 0, 7).integer(chunk, 8, 96)
        for op in ops:
            kind = op[0]
            i.integer(kind, 0, 9)
            if kind == 3:
                i.integer(len(op[1]), 1, 5).raw(op[1]).integer(op[2], 1, 3000)
            elif kind >= 4:
                i.text(op[1]).flag(op[2])
            i.u32(len(op) * 7919)  # the seed of the step's probes
        return i

    write("kelpra_receive_text", "lines-crlf", steps(16, (4, b"one\r\ntwo\nthree", True), (4, b"\n", False)))
    write("kelpra_receive_text", "split-character", steps(8, (4, b"a\xe3\x81", True), (4, b"\x82b", False)))
    write("kelpra_receive_text", "invalid-bytes", steps(8, (4, b"\xff\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80", True)))
    write("kelpra_receive_text", "finish-held", steps(8, (4, b"x\xf0\x9f\x98", False), (0,), (4, b"\x80", True)))
    write("kelpra_receive_text", "clear-keeps-held", steps(8, (4, b"ab\xe3", True), (2,), (4, b"\x81\x82", False)))
    write("kelpra_receive_text", "many-marks", steps(96, (3, b"\xf0\x9f\x98\x80\n", 2000), (4, b"end", True)))
    write("kelpra_receive_text", "latin1", steps(8, (4, b"caf\xe9\r\nna\xefve", True), (1,), (4, b"\xff", False),
                                                 latin1=True))
    write("kelpra_receive_text", "restart-joins-next-stream",
          steps(8, (4, b"\xdf", True), (1,), (4, b"\x97", True)))


def kelpra_accessible():
    # Every question of every kind at a few offsets: (a, b) as raw 16-bit values, kind 0 to 5, for kinds 1 to
    # 3 the boundary type (0 to 5) and where (-1 before, 0 at, 1 after).
    def box(width, height, pieces, questions=None):
        i = Input().integer(width, 1, 400).integer(height, 1, 300)
        # Always four pieces, empty ones after the text: a piece more would read the questions as its text.
        for text, finish in pieces + [(b"", False)] * (4 - len(pieces)):
            i.text(text).flag(finish)
        if questions is None:
            questions = [(3, 9, 0)] + [(5, 0, 1 + (t % 3), t, w) for t in range(6) for w in (-1, 0, 1)]
            questions += [(0, 2, 4), (65535, 1, 4), (40, 4, 5)]
            questions = questions[:16] if len(pieces) % 2 else questions[-16:]
        for q in questions:
            i.integer(q[0], 0, 65535).integer(q[1], 0, 65535).integer(q[2], 0, 5)
            if 1 <= q[2] <= 3:
                i.integer(q[3], 0, 5).integer(q[4], -1, 1)
        return i

    write("kelpra_accessible", "lines", box(200, 100, [(b"first line\r\nsecond\nthird", False)]))
    write("kelpra_accessible", "words-sentences", box(300, 200, [("これは日本語です。 Two words. ".encode(), True)]))
    write("kelpra_accessible", "surrogates-invalid", box(50, 20, [(b"\xf0\x9f\x98\x80\xff a\n", True)]))
    write("kelpra_accessible", "empty", box(1, 1, []))
    write("kelpra_accessible", "nuls", box(200, 100, [(b"\x00start\r\nmid\x00dle\nend\x00\n\x00\x00\n\x00", True)]))
    # Many lines in a small box: the caret moved far down scrolls it, then rectangles along and across lines
    # (offsets are the raw values modulo the count + 7, less 3).
    many = b"".join(b"line %d ab\n" % n for n in range(25))
    write("kelpra_accessible", "rectangles-scrolled",
          box(120, 80, [(many, False)], [(250, 0, 4), (246, 249, 5), (249, 260, 5), (260, 271, 5), (70, 2, 4),
                                         (73, 76, 5), (66, 64, 5), (3, 4, 5)]))


def zirkconf_helper_protocol():
    """Frames of the pipe to the device helper: the length (4 bytes, little-endian), the call, its fields."""
    def framed(body):
        return struct.pack("<I", len(body)) + body

    t = "zirkconf_helper_protocol"
    write(t, "start-request", framed(b"\x01" + struct.pack("<I", 1)))
    write(t, "open-at-address", framed(b"\x02" + struct.pack("<I", 0x40800000) + b"\x01192.168.0.10"))
    write(t, "read-request", framed(b"\x04" + struct.pack("<III", 1, 4096, 4096)))
    write(t, "write-request", framed(b"\x05" + struct.pack("<II", 1, 4224) + bytes(range(16))))
    write(t, "erase-request", framed(b"\x06" + struct.pack("<Ii", 1, 1)))
    write(t, "start-refused-reply", framed(b"\x01" + struct.pack("<i", -1) + "関数 TAVO_OpenA がありません。".encode()))
    write(t, "read-reply", framed(b"\x04" + struct.pack("<i", 0) + b"\xff" * 32))


if __name__ == "__main__":
    morvik_operations()
    morvik_history_file()
    zirkconf_record()
    zirkconf_slot_store()
    zirkconf_helper_protocol()
    zirkconf_library_header()
    zirksim_requests()
    kelpra_receive_text()
    kelpra_accessible()
