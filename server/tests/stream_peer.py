#!/usr/bin/env python3
"""A streaming viewer written from the wire protocol alone (standard library only).

It connects to a streaming server, logs in when asked, sets its stream parameters, takes the
format and then pictures and event notices for a bounded time, writes every picture's bytes back
to back to a file (an elementary stream ffmpeg reads with -f h263), and prints one JSON summary.
It can stop early: at the end notice of an event whose start it saw (--until-event-end), or once
pictures came again after a pause of the pictures (--until-resumed N pictures); and it can tell
a test that pictures arrive by creating a file (--ready-file, after --ready-after pictures).

Requests:  'R', uint32 length (4 + payload), uint32 code, payload          (little-endian)
Messages:  'R', uint32 length (8 + payload), uint32 code, uint32 time, payload
"""
import argparse
import json
import socket
import struct
import sys
import time

REQ_GET_FORMAT = 0xFF02
REQ_START_STREAM = 0xFF03
REQ_SET_PARAMS = 0xFF06
REQ_SET_EVENT_ONLY = 0xFF07
REQ_UPDATE_EVENT_ONLY = 0xFF08
REQ_ASK_LOGIN = 0xFF09
REQ_LOGIN = 0xFF0A

SRV_FORMAT = 0xFE02
SRV_KEY_FRAME = 0xFE05
SRV_DELTA_FRAME = 0xFE06
SRV_GREETING = 0xFE07
SRV_EVENT_START = 0xFE08
SRV_EVENT_END = 0xFE09
SRV_PARAMS_SET = 0xFE0A
SRV_EVENT_ONLY_SET = 0xFE0B
SRV_IDLE = 0xFE0C
SRV_LOGIN_REQUIRED = 0xFE0D
SRV_LOGIN_RESULT = 0xFE0E

MAX_MESSAGE = 0x100000


class Peer:
    def __init__(self, port, timeout):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buffer = b""

    def send(self, code, payload=b""):
        self.sock.sendall(b"R" + struct.pack("<II", 4 + len(payload), code) + payload)

    def _fill(self, count, deadline):
        while len(self.buffer) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no message in time")
            self.sock.settimeout(left)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the server closed the connection")
            self.buffer += chunk

    def receive(self, deadline):
        """The next message as (code, time, payload)."""
        self._fill(9, deadline)
        if self.buffer[0:1] != b"R":
            raise ValueError("message without its marker")
        length = struct.unpack_from("<I", self.buffer, 1)[0]
        if length < 8 or length > MAX_MESSAGE:
            raise ValueError("message length %d out of bounds" % length)
        self._fill(5 + length, deadline)
        code, stamp = struct.unpack_from("<II", self.buffer, 5)
        payload = self.buffer[13:5 + length]
        self.buffer = self.buffer[5 + length:]
        return code, stamp, payload

    def expect(self, wanted, timeout):
        """Waits for a message of code `wanted`, skipping idle notices."""
        deadline = time.monotonic() + timeout
        while True:
            code, stamp, payload = self.receive(deadline)
            if code == wanted:
                return payload
            if code != SRV_IDLE:
                raise ValueError("0x%04X where 0x%04X was due" % (code, wanted))


def run(args):
    summary = {"login_required": None, "login": None, "format": None, "pictures": 0,
               "key_pictures": 0, "events": [], "bytes": 0}
    peer = Peer(args.port, args.timeout)
    peer.send(REQ_UPDATE_EVENT_ONLY, struct.pack("<i", 0))
    greeting = peer.expect(SRV_GREETING, args.timeout)
    if len(greeting) != 4:
        raise ValueError("greeting of %d bytes" % len(greeting))
    peer.send(REQ_ASK_LOGIN)
    required = struct.unpack("<I", peer.expect(SRV_LOGIN_REQUIRED, args.timeout))[0]
    summary["login_required"] = required
    if required:
        for attempt in ([args.wrong_password] if args.wrong_password else []) + [args.password]:
            peer.send(REQ_LOGIN, attempt.encode())
            accepted = struct.unpack("<I", peer.expect(SRV_LOGIN_RESULT, args.timeout))[0]
            summary.setdefault("attempts", []).append(accepted)
            if accepted:
                break
            peer.send(REQ_ASK_LOGIN)
            peer.expect(SRV_LOGIN_REQUIRED, args.timeout)
        summary["login"] = summary["attempts"][-1]
        if not summary["login"]:
            return summary
    peer.send(REQ_SET_PARAMS, struct.pack("<iiii", args.quality, args.half, args.rate, 0))
    peer.expect(SRV_PARAMS_SET, args.timeout)
    peer.send(REQ_SET_EVENT_ONLY, struct.pack("<i", 0))
    peer.expect(SRV_EVENT_ONLY_SET, args.timeout)
    peer.send(REQ_GET_FORMAT)
    header = peer.expect(SRV_FORMAT, args.timeout)
    if len(header) < 40:
        raise ValueError("format of %d bytes" % len(header))
    (size, width, height, planes, bits, compression, image) = struct.unpack_from("<IiiHHII", header)
    summary["format"] = {"size": size, "width": width, "height": height, "bits": bits,
                         "fourcc": struct.pack("<I", compression).decode("latin-1"),
                         "image": image}
    peer.send(REQ_START_STREAM)
    started = time.monotonic()
    last_picture = None
    opened = None  # the start notice of the event going on
    end = started + args.seconds
    with open(args.out, "wb") as out:
        while time.monotonic() < end and summary["pictures"] < args.max_pictures:
            try:
                code, stamp, payload = peer.receive(end)
            except TimeoutError:
                break
            except ConnectionError:
                summary["closed_at"] = round(time.monotonic() - started, 2)
                break
            if code in (SRV_KEY_FRAME, SRV_DELTA_FRAME):
                if not payload:
                    raise ValueError("empty picture")
                if summary["pictures"] == 0 and code != SRV_KEY_FRAME:
                    raise ValueError("the first picture is not a key picture")
                now = time.monotonic()
                if last_picture is not None and now - last_picture >= args.pause:
                    summary["pause"] = round(now - last_picture, 2)
                    summary["pictures_before_pause"] = summary["pictures"]
                    summary["paused_at"] = round(last_picture - started, 2)
                    summary["resumed"] = 0
                last_picture = now
                summary["pictures"] += 1
                summary["key_pictures"] += code == SRV_KEY_FRAME
                summary["bytes"] += len(payload)
                summary.setdefault("times", []).append(round(now - started, 2))
                out.write(payload)
                if args.ready_file and summary["pictures"] == args.ready_after:
                    open(args.ready_file, "w").close()
                if "resumed" in summary:
                    summary["resumed"] += 1
                    if args.until_resumed and summary["resumed"] >= args.until_resumed:
                        break
            elif code in (SRV_EVENT_START, SRV_EVENT_END):
                summary["events"].append({"start": code == SRV_EVENT_START,
                                          "at": round(time.monotonic() - started, 2),
                                          "time": stamp,
                                          "pictures_before": summary["pictures"]})
                if code == SRV_EVENT_START:
                    opened = summary["events"][-1]
                elif opened is not None:
                    summary["event"] = {"start_time": opened["time"], "end_time": stamp,
                                        "event_pictures": summary["pictures"] -
                                        opened["pictures_before"],
                                        "event_seconds": round(time.monotonic() - started -
                                                               opened["at"], 2)}
                    opened = None
                    if args.until_event_end:
                        break
            elif code != SRV_IDLE:
                raise ValueError("unexpected message 0x%04X while streaming" % code)
    summary["seconds"] = round(time.monotonic() - started, 2)
    kinds = [event["start"] for event in summary["events"]]
    summary["alternating"] = int(all(kind == (i % 2 == 0) for i, kind in enumerate(kinds)))
    return summary


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--password", default="")
    parser.add_argument("--wrong-password", default="")
    parser.add_argument("--quality", type=int, default=4)
    parser.add_argument("--half", type=int, default=0)
    parser.add_argument("--rate", type=int, default=15)
    parser.add_argument("--seconds", type=float, default=6.0)
    parser.add_argument("--max-pictures", type=int, default=1000)
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("--until-event-end", action="store_true")
    parser.add_argument("--until-resumed", type=int, default=0)
    parser.add_argument("--pause", type=float, default=2.0,
                        help="seconds without a picture that count as a pause")
    parser.add_argument("--ready-file", default="")
    parser.add_argument("--ready-after", type=int, default=10)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    try:
        summary = run(args)
    except (OSError, ValueError) as error:
        print(json.dumps({"error": str(error)}))
        return 1
    print(json.dumps(summary))
    return 0


if __name__ == "__main__":
    sys.exit(main())
