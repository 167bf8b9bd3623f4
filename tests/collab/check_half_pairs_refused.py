#!/usr/bin/env python3
"""The stand-in collaboration server (tests/servers/collab_server.py) takes
a commit holding a character outside the basic plane as one code point and
keeps it whole, and refuses a commit holding half a surrogate pair with
Panic, staying up for the next commit. A raw client speaks the wire here:
the bytes are built from python's own code points, so the check does not
lean on the client code under test. Exit 77 when openssl is missing.

    check_half_pairs_refused.py"""

import os
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_convergence import SERVERS, Process, python, text_hash  # noqa: E402

DOCUMENT = "qdc/v1/5"
COMMITS, DOCUMENT_HEAD, SERVER_HANDSHAKE, PANIC = 0, 1, 6, 7


def w_string(text):
    return struct.pack("<Q", len(text)) + b"".join(struct.pack("<I", ord(c)) for c in text)


def w_number(revision, doc_hash, commit_hash, provisional):
    return struct.pack("<QIIB", revision, doc_hash, commit_hash, 1 if provisional else 0)


def frame(payload):
    return struct.pack("<Q", len(payload) + 8) + payload


class Link:
    def __init__(self, port):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        self.socket = context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=30))

    def send(self, payload):
        self.socket.sendall(frame(payload))

    def exactly(self, n):
        data = b""
        while len(data) < n:
            piece = self.socket.recv(n - len(data))
            if not piece:
                raise EOFError("the server closed the link")
            data += piece
        return data

    def message(self, wanted):
        """The next message of one of the wanted kinds (others are skipped)."""
        while True:
            length = struct.unpack("<Q", self.exactly(8))[0]
            payload = self.exactly(length - 8)
            kind = struct.unpack_from("<I", payload)[0]
            if kind in wanted:
                return kind, payload[4:]


def commit_payload(serial, parent_revision, index, replaced, replacement, after):
    """One provisional commit on the firm revision parent_revision."""
    return (struct.pack("<IQ", COMMITS, 1) + w_number(0, 0, 0, False) + w_number(0, 0, 0, False) +
            w_number(serial, text_hash(after), 1000 + serial, True) + w_number(parent_revision, 0, 0, False) +
            struct.pack("<q", index) + w_string(replaced) + w_string(replacement))


def check(server, link):
    """The failures seen, printed; 1 when there are any."""
    link.send(struct.pack("<IB", 5, 2) + w_string(DOCUMENT) + w_string("key") + struct.pack("<I", 77))
    kind, body = link.message({SERVER_HANDSHAKE})
    assert body[1] == 1, "the handshake was refused: %r" % body
    link.message({DOCUMENT_HEAD})
    failures = []
    # The first character of each half pair in turn, then the low half.
    for serial, half in ((2, "a\udbc0b"), (3, "\udc00"), (4, "\U0001F600\ud83d")):
        link.send(commit_payload(serial, 1, 0, "", half, half))
        kind, _ = link.message({COMMITS, PANIC})
        if kind != PANIC:
            failures.append("a commit with half a pair %r was taken" % half)
    if server.ask("text 5") != "-":
        failures.append("a refused commit changed the text")
    # Whole characters: plane 1 and plane 16, then one removed.
    text = "a\U0001F600b\U00100000"
    link.send(commit_payload(5, 1, 0, "", text, text))
    kind, body = link.message({COMMITS, PANIC})
    if kind != COMMITS:
        failures.append("a commit of whole astral characters was refused")
    else:
        # The count, four numbers of 17 bytes, the index, the empty replaced.
        replacement = body[8 + 4 * 17 + 8 + 8:]
        if replacement != w_string(text):
            failures.append("the echo's replacement is not one 32-bit unit per code point")
    link.send(commit_payload(6, 2, 1, "\U0001F600", "", "ab\U00100000"))
    kind, _ = link.message({COMMITS, PANIC})
    if kind != COMMITS:
        failures.append("removing an astral character was refused")
    shown = server.ask("text 5")
    if shown != "ab\U00100000".encode("utf-8").hex():
        failures.append("the server's text is %s, not a, b and U+100000 in UTF-8" % shown)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("ok: half pairs refused, astral characters kept whole")
    return 1 if failures else 0


def main():
    if shutil.which("openssl") is None:
        print("openssl is not installed")
        return 77
    folder = tempfile.mkdtemp(prefix="zk-halfpairs-")
    server = None
    try:
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-nodes", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-subj", "/CN=127.0.0.1", "-days", "1", "-keyout", key, "-out", cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server = Process([python(), os.path.join(SERVERS, "collab_server.py"), cert, key,
                          os.path.join(folder, "history")])
        try:
            return check(server, Link(int(server.line())))
        except (OSError, EOFError) as error:
            print("FAIL: the server gave no answer (%s)" % error)
            return 1
    finally:
        if server is not None:
            server.child.stdin.close()
            server.child.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
