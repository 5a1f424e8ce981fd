#!/usr/bin/python3
"""Reads Kelpra's receive box through the accessibility bus, as a screen reader does.

Run by atspi_check.sh, inside a session bus, with Kelpra started on an X server and
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. It is Kelpra's peer on 127.0.0.1 (a port of the system's
choosing): it connects the window to itself through the window's own controls, sends text,
then reads, moves the caret, selects, floods the box and empties it, and reads a text with NULs,
checking every answer and the text-changed events. Prints what it saw; the exit status is 0 when everything held.
"""

import socket
import sys
import threading
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# Qt's bridge answers GetTextAtOffset, which libatspi calls deprecated in favour of one Qt 6.4 lacks.
warnings.simplefilter("ignore", DeprecationWarning)

RX_NAME = "<< 受信用データ >>"
FLOOD_MB = int(sys.argv[1]) if len(sys.argv) > 1 else 64
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def pump(seconds=0.0):
    """Runs the main loop (events come through it) for a while, at least once."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.01)


def wait_for(condition, limit, what):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        pump()
        if condition():
            return True
        time.sleep(0.05)
    check(False, what + " (not within %d s)" % limit)
    return False


def find_app(name, limit=30):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == name:
                return app
        time.sleep(0.2)
    return None


def descendants(node, depth=0):
    if depth > 12:
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        yield child
        yield from descendants(child, depth + 1)


def named(app, name, role):
    return [a for a in descendants(app) if a.get_name() == name and a.get_role_name() == role]


class Peer:
    """The window's peer: takes one connection, sends what it is given."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.server.settimeout(30)
        self.port = self.server.getsockname()[1]
        self.connection = None
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        try:
            self.connection, _ = self.server.accept()
        except OSError:
            pass

    def send(self, data):
        self.connection.sendall(data)

    def close(self):
        if self.connection:
            self.connection.close()
        self.server.close()


def main():
    app = find_app("Kelpra")
    if app is None:
        print("FAIL Kelpra did not appear on the accessibility bus")
        return 1
    boxes = named(app, RX_NAME, "text")
    check(len(boxes) == 1, "the receive box is found by its label's text")
    if not boxes:
        return 1
    rx = boxes[0]
    interfaces = rx.get_interfaces()
    check("Text" in interfaces, "it offers the text interface")
    check("EditableText" not in interfaces, "and no editable text: the user cannot change it")
    check(rx.get_character_count() == 0, "it is empty at the start")

    events = []

    def on_event(event):
        if event.source is not None and event.source.get_name() == RX_NAME:
            events.append((event.type, event.detail1, event.detail2, event.any_data))

    listener = Atspi.EventListener.new(on_event)
    listener.register("object:text-changed:insert")
    listener.register("object:text-changed:delete")

    # Connect the window to this peer through its own controls.
    peer = Peer()
    host = named(app, "ホスト名", "text")[0]
    port = named(app, "ポート番号", "text")[0]
    host.set_text_contents("127.0.0.1")
    port.set_text_contents(str(peer.port))
    named(app, "接続", "push button")[0].do_action(0)
    if not wait_for(lambda: peer.connection is not None, 20, "the window connects to the peer"):
        return 1

    sent = b"abc\r\n\xe3\x81\x8b\xe3\x81\xaa\xff\xf0\x9d\x84\x9ez\nend"
    shown = "abc\r\nかな\ufffd𝄞z\nend"
    units = len(shown.encode("utf-16-le")) // 2  # Qt counts UTF-16 units
    peer.send(sent)
    wait_for(lambda: rx.get_character_count() == units, 10, "the count is the UTF-16 units of what arrived")
    check(rx.get_text(0, -1) == shown, "the whole text, a byte that forms no character as U+FFFD")
    pump(0.2)
    inserted = "".join(e[3] for e in events if e[0].endswith("insert"))
    check(inserted == shown, "text-changed:insert events told what arrived: %r" % inserted)
    line = rx.get_text_at_offset(6, Atspi.TextBoundaryType.LINE_START)
    check((line.content, line.start_offset, line.end_offset) == ("かな\ufffd𝄞z\n", 5, 12),
          "the line at an offset: %r %d-%d" % (line.content, line.start_offset, line.end_offset))
    word = rx.get_text_at_offset(1, Atspi.TextBoundaryType.WORD_START)
    check(word.content.startswith("abc"), "the word at an offset: %r" % word.content)
    rx.set_caret_offset(2)
    check(rx.get_caret_offset() == 2, "the caret is set and read back")
    extents = rx.get_character_extents(2, Atspi.CoordType.SCREEN)
    check(extents.width > 0 and extents.height > 0, "the caret's character has bounds on the screen: %d,%d %dx%d"
          % (extents.x, extents.y, extents.width, extents.height))
    at = rx.get_offset_at_point(extents.x + extents.width // 2, extents.y + extents.height // 2,
                                Atspi.CoordType.SCREEN)
    check(at == 2, "the character at those bounds is the caret's: %d" % at)
    rx.add_selection(0, 3)
    check(rx.get_n_selections() == 1 and
          (rx.get_selection(0).start_offset, rx.get_selection(0).end_offset) == (0, 3), "a selection is made")
    rx.remove_selection(0)
    check(rx.get_n_selections() == 0, "and removed")

    # A flood: the bus carries few events, and reading at the end of a big box stays quick.
    events.clear()
    before = rx.get_character_count()
    block = b"".join(b"%079d\n" % i for i in range(13108))  # about 1 MB of 80-character lines
    total = FLOOD_MB * len(block)
    start = time.monotonic()
    sender = threading.Thread(target=lambda: [peer.send(block) for _ in range(FLOOD_MB)], daemon=True)
    sender.start()
    wait_for(lambda: rx.get_character_count() == before + total, 120, "the flood arrives whole")
    took = time.monotonic() - start
    pump(0.2)
    count = rx.get_character_count()
    inserts = [e for e in events if e[0].endswith("insert")]
    check(len(inserts) <= took / 0.025 + 4,
          "%d insert events for %d MB in %.2f s (at most one per 25 ms)" % (len(inserts), FLOOD_MB, took))
    check(max(len(e[3]) for e in inserts) <= 4096, "each event holds at most 4096 characters")
    check(inserts[-1][1] + inserts[-1][2] == count, "the last event reaches the end of the text")

    timings = []
    for what, call in (("count", lambda: rx.get_character_count()),
                       ("last three characters", lambda: rx.get_text(count - 3, count)),
                       ("line in the middle", lambda: rx.get_text_at_offset(count // 2, Atspi.TextBoundaryType.LINE_START)),
                       ("word at the end", lambda: rx.get_text_at_offset(count - 2, Atspi.TextBoundaryType.WORD_START))):
        best = None
        for _ in range(5):
            t = time.perf_counter()
            result = call()
            best = min(best or 1e9, time.perf_counter() - t)
        timings.append("%s %.1f ms" % (what, best * 1000))
        if what == "last three characters":
            check(result == ("%079d\n" % 13107)[-3:], "the last three characters: %r" % result)
    # Shown, not checked: a measurement, not a test.
    print("reading a %d MB box through the bus, best of 5: %s" % (FLOOD_MB, ", ".join(timings)))

    # Emptying the box tells a reader that the text is gone.
    events.clear()
    clears = sorted(named(app, "クリア", "push button"),
                    key=lambda b: b.get_extents(Atspi.CoordType.SCREEN).y)
    clears[-1].do_action(0)  # the lower one, beside the receive box
    wait_for(lambda: rx.get_character_count() == 0, 10, "クリア empties the box")
    pump(0.2)
    deletes = [e for e in events if e[0].endswith("delete")]
    check(len(deletes) == 1 and deletes[0][1] == 0, "a text-changed:delete event from offset 0")

    # A last line longer than the pieces a long line is read in, with no line feed yet: the line at the
    # end, where the caret waits for what comes next, is its last piece, not an empty line.
    head = "first\n"
    tail = "x" * 4000 + "かな" * 300 + "end"
    peer.send((head + tail).encode())
    count = len(head) + len(tail)
    wait_for(lambda: rx.get_character_count() == count, 10, "a long last line arrives")
    rx.set_caret_offset(count)
    caret = rx.get_caret_offset()
    check(caret == count, "the caret is at the end: %d of %d" % (caret, count))
    for what, offset in (("at the caret at the end", caret), ("on the last character", count - 1),
                         ("inside the line", len(head) + 2000)):
        line = rx.get_text_at_offset(offset, Atspi.TextBoundaryType.LINE_START)
        whole = head + tail
        check(line.content != "" and line.content == whole[line.start_offset:line.end_offset] and
              len(head) <= line.start_offset <= offset and line.end_offset <= count and
              (offset < line.end_offset or line.end_offset == count),
              "the line %s of a %d-character last line: %d-%d, %r...%r" %
              (what, len(tail), line.start_offset, line.end_offset, line.content[:8], line.content[-8:]))
        if offset >= count - 1:
            check(line.content.endswith("end") and line.end_offset == count,
                  "  which ends with the last characters, at the count")

    # NULs: a string on the bus ends at one, so each must come through as the character drawn for it,
    # U+2400, or the text would stop there and a line beginning with one would read as empty.
    clears[-1].do_action(0)
    wait_for(lambda: rx.get_character_count() == 0, 10, "クリア empties the box again")
    pump(0.2)
    events.clear()
    sent = b"\x00start\r\nmid\x00dle\nend\x00\n\x00\x00\n\x00\xe3\x81\x8b\r\nlast\x00"
    shown = sent.decode().replace("\x00", "\u2400")
    peer.send(sent)
    wait_for(lambda: rx.get_character_count() == len(shown), 10,
             "the count of a text with NULs is its length (%d)" % len(shown))
    whole = rx.get_text(0, len(shown))
    check(whole == shown, "the whole range of a text with NULs, each as U+2400: %r" % whole)
    check(rx.get_text(0, -1) == shown, "and up to the end (-1)")
    pump(0.2)
    inserted = "".join(e[3] for e in events if e[0].endswith("insert"))
    check(inserted == shown, "text-changed:insert events told the NULs as U+2400: %r" % inserted)
    line_start = 0
    for line in shown.splitlines(keepends=True):
        line_end = line_start + len(line)
        for offset in (line_start, line_end - 1):
            got = rx.get_text_at_offset(offset, Atspi.TextBoundaryType.LINE_START)
            check((got.content, got.start_offset, got.end_offset) == (line, line_start, line_end),
                  "the line at %d: %r %d-%d" % (offset, got.content, got.start_offset, got.end_offset))
        line_start = line_end
    char = rx.get_text_at_offset(0, Atspi.TextBoundaryType.CHAR)
    check((char.content, char.start_offset, char.end_offset) == ("\u2400", 0, 1),
          "the first character, a NUL: %r %d-%d" % (char.content, char.start_offset, char.end_offset))
    events.clear()
    clears[-1].do_action(0)
    wait_for(lambda: rx.get_character_count() == 0, 10, "クリア empties the box of NULs")
    pump(0.2)
    removed = "".join(e[3] for e in events if e[0].endswith("delete"))
    check(removed == shown, "text-changed:delete told the NULs as U+2400: %r" % removed)

    listener.deregister("object:text-changed:insert")
    listener.deregister("object:text-changed:delete")
    peer.close()
    print("%d checks failed" % len(failures) if failures else "all checks held")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
