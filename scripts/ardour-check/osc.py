"""Minimal OSC (UDP) client for Ardour's OSC surface: send messages, receive feedback.

Only what the check needs: int/float/string arguments, no bundles on send; bundles on
receive are unpacked.
"""
import socket
import struct
import threading
import time


def _pad(b: bytes) -> bytes:
    return b + b"\0" * (4 - len(b) % 4)


def encode(path: str, *args) -> bytes:
    tags = ","
    payload = b""
    for a in args:
        if isinstance(a, bool) or isinstance(a, int):
            tags += "i"
            payload += struct.pack(">i", int(a))
        elif isinstance(a, float):
            tags += "f"
            payload += struct.pack(">f", a)
        else:
            tags += "s"
            payload += _pad(str(a).encode())
    return _pad(path.encode()) + _pad(tags.encode()) + payload


def _read_str(data: bytes, i: int):
    end = data.index(b"\0", i)
    s = data[i:end].decode(errors="replace")
    i = end + 1
    i += (4 - i % 4) % 4
    return s, i


def decode(data: bytes):
    """Returns a list of (path, args)."""
    if data.startswith(b"#bundle\0"):
        out = []
        i = 16
        while i + 4 <= len(data):
            (n,) = struct.unpack(">i", data[i:i + 4])
            out += decode(data[i + 4:i + 4 + n])
            i += 4 + n
        return out
    path, i = _read_str(data, 0)
    if i >= len(data):
        return [(path, [])]
    tags, i = _read_str(data, i)
    args = []
    for t in tags[1:]:
        if t == "i":
            args.append(struct.unpack(">i", data[i:i + 4])[0]); i += 4
        elif t == "f":
            args.append(struct.unpack(">f", data[i:i + 4])[0]); i += 4
        elif t == "s":
            s, i = _read_str(data, i); args.append(s)
        elif t == "h":
            args.append(struct.unpack(">q", data[i:i + 8])[0]); i += 8
        elif t == "d":
            args.append(struct.unpack(">d", data[i:i + 8])[0]); i += 8
        elif t == "T":
            args.append(True)
        elif t == "F":
            args.append(False)
        else:
            break
    return [(path, args)]


class OscClient:
    """One UDP socket: what Ardour answers (and its feedback) comes back to it."""

    def __init__(self, host="127.0.0.1", port=3819):
        self.addr = (host, port)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.05)
        self.lock = threading.Lock()
        self.messages = []  # (time, path, args)
        self._stop = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self._stop:
            try:
                data, _ = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            t = time.time()
            try:
                msgs = decode(data)
            except Exception:
                continue
            with self.lock:
                for path, args in msgs:
                    self.messages.append((t, path, args))

    def send(self, path, *args):
        self.sock.sendto(encode(path, *args), self.addr)

    def since(self, t0, prefix=None):
        with self.lock:
            return [m for m in self.messages if m[0] >= t0 and (prefix is None or m[1].startswith(prefix))]

    def close(self):
        self._stop = True
        self.thread.join(1)
        self.sock.close()
