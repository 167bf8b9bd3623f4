#!/usr/bin/env python3
"""A stand-in for the collaboration server: TLS over TCP on 127.0.0.1.

Usage: collab_server.py CERTIFICATE KEY HISTORY_FOLDER
Prints its port on the first line and serves until its standard input
closes. Frames are an 8-byte little-endian length (counting itself) and one
message. Every document keeps one linear history of firm commits, written
to HISTORY_FOLDER/<document>.jsonl and fsynced before a commit is echoed;
a restarted server continues from it.

Commands on standard input, one per line (answers are lines on standard
output):
  text ID              prints the document's text as hexadecimal UTF-8
  head ID              prints the head as "revision docHash commitHash"
  count ID             prints the number of firm commits
  clients              prints the number of connected, accepted clients
  received             prints the number of Commits messages received
  repeats              prints "MESSAGES COMMITS": the Commits messages that
                       carried commits applied already, and how many such
                       commits they carried
  handshakes           prints the documents of the accepted handshakes so
                       far, in order, separated by spaces ("-" for none)
  panic                answers the next Commits message with Panic
  conflict             answers the next Commits message with Conflict
                       (for both, a message that only repeats commits applied
                       already does not count)
  refuse               refuses the next client handshakes (status 0)
  status N             answers the next client handshakes with status N
  accept               accepts handshakes again
  duplicate            echoes every commit twice, in one message
  reorder              echoes several commits in reverse order
  normal               ends duplicate and reorder
  cut N                cuts every link after N more bytes sent to it
  cutall               closes every client link at once
  reconnect HOST       sends ReconnectTo HOST to every client
  uimessage KIND TEXT  sends a UIMessage to every client
  users ID...          sends StatusChange with these user ids
  wire NAME            sends frames built here to every client: "split" (a
                       UIMessage one byte at a time), "double" (two UIMessages
                       in one write), "long" (a UIMessage with 5 extra payload
                       bytes), "seven" (a frame of length 7), "huge" (a
                       length of 2^63), "truncated" (a UIMessage whose text
                       ends early, then a good one)
  raw HEX              sends these bytes as they are to every client
  rawsplit HEX         the same, one byte at a time with pauses
Every command answers "ok" unless it prints something else; a command that
sends answers once the bytes are written to every client.

Each link has a thread of its own over a blocking TLS socket: it alone reads,
writes and closes its socket, so the TLS state is never shared between
threads. Messages for a link are queued to it (in the order they were made,
under the server's lock) and its thread is woken through a pipe.
"""
import collections
import json
import os
import select
import socket
import ssl
import struct
import sys
import threading
import time

MAX_FRAME = 64 * 1024 * 1024


def text_hash(text):
    h = 0
    for c in text:
        h = ((h * 0x811C9DC5) & 0xFFFFFFFF) ^ ord(c)
    return h


def whole_text(text):
    """True when no code point of the text is a surrogate (half a pair)."""
    return not any(0xD800 <= ord(c) <= 0xDFFF for c in text)


# ----- binary forms

class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise ValueError("truncated")
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def u8(self):
        return self.take(1)[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def i64(self):
        return struct.unpack("<q", self.take(8))[0]

    def string(self):
        n = self.u64()
        if n > len(self.data):
            raise ValueError("string too long")
        return "".join(chr(self.u32()) for _ in range(n))

    def number(self):
        return [self.u64(), self.u32(), self.u32(), self.u8() != 0]

    def commit(self):
        firm = self.number()
        firm_parent = self.number()
        prov = self.number()
        prov_parent = self.number()
        index = self.i64()
        replaced = self.string()
        replacement = self.string()
        return {"firm": firm, "firm_parent": firm_parent, "prov": prov, "prov_parent": prov_parent,
                "index": index, "replaced": replaced, "replacement": replacement}


def w_string(text):
    return struct.pack("<Q", len(text)) + b"".join(struct.pack("<I", ord(c)) for c in text)


def w_number(n):
    return struct.pack("<QIIB", n[0], n[1], n[2], 1 if n[3] else 0)


def w_commit(c):
    return (w_number(c["firm"]) + w_number(c["firm_parent"]) + w_number(c["prov"]) + w_number(c["prov_parent"]) +
            struct.pack("<q", c["index"]) + w_string(c["replaced"]) + w_string(c["replacement"]))


def frame(payload):
    return struct.pack("<Q", len(payload) + 8) + payload


def m_commits(commits):
    return frame(struct.pack("<IQ", 0, len(commits)) + b"".join(w_commit(c) for c in commits))


def m_number(kind, number):
    return frame(struct.pack("<I", kind) + w_number(number))


def m_server_handshake(status):
    return frame(struct.pack("<IBB", 6, 2, status))


def m_status_change(ids):
    return frame(struct.pack("<IQ", 9, len(ids)) + b"".join(struct.pack("<I", i) for i in ids))


# ----- documents

class Document:
    def __init__(self, folder, name):
        self.path = os.path.join(folder, name.replace("/", "_") + ".jsonl")
        self.history = []
        self.by_prov = {}
        self.text = ""
        if os.path.exists(self.path):
            with open(self.path) as f:
                for line in f:
                    line = line.strip()
                    if line:
                        try:
                            commit = json.loads(line)
                        except ValueError:
                            break  # a torn last line was never echoed
                        self.apply(commit)
                        self.history.append(commit)
                        self.by_prov.setdefault(tuple(commit["prov"]), commit)

    def apply(self, c):
        i = c["index"]
        if self.text[i:i + len(c["replaced"])] != c["replaced"]:
            raise ValueError("replaced text differs")
        self.text = self.text[:i] + c["replacement"] + self.text[i + len(c["replaced"]):]

    def head(self):
        return self.history[-1]["firm"] if self.history else [1, 0, 0, False]

    def find_provisional(self, number):
        return self.by_prov.get(tuple(number))

    def append(self, c):
        with open(self.path, "a") as f:
            f.write(json.dumps(c) + "\n")
            f.flush()
            os.fsync(f.fileno())
        self.history.append(c)
        self.by_prov.setdefault(tuple(c["prov"]), c)


class Server:
    def __init__(self, folder):
        self.folder = folder
        self.documents = {}
        self.clients = set()
        # Everything below, and every link's queue, changes under this lock.
        self.lock = threading.RLock()
        self.switches = {"panic": False, "conflict": False, "status": 1, "duplicate": False, "reorder": False,
                         "cut": None}
        self.received = 0
        self.repeated_messages = 0
        self.repeated_commits = 0
        self.handshakes = []

    def document(self, name):
        if name not in self.documents:
            self.documents[name] = Document(self.folder, name)
        return self.documents[name]

    def send(self, client, data):
        """Queues data for a link, cutting it where a cut is due."""
        if client.closed:
            return None
        cut = client.cut_after
        if cut is not None:
            if cut <= len(data):
                client.queue_data(data[:cut])
                return client.close()
            client.cut_after = cut - len(data)
        return client.queue_data(data)

    def broadcast(self, name, data):
        for other in list(self.clients):
            if other.document == name and other.accepted:
                self.send(other, data)

    def status_change(self, name):
        ids = sorted(c.client_id for c in self.clients if c.document == name and c.accepted and not c.closed)
        self.broadcast(name, m_status_change(ids))

    def handle_commits(self, client, commits):
        self.received += 1
        doc = self.document(client.document)
        # A message that only repeats commits applied already (a client
        # sending its queue again before the echo reached it) leaves the
        # switches for the next one that brings something new.
        fresh = any(doc.find_provisional(c["prov"]) is None for c in commits)
        repeated = sum(1 for c in commits if doc.find_provisional(c["prov"]) is not None)
        if repeated:
            self.repeated_messages += 1
            self.repeated_commits += repeated
        if self.switches["panic"] and fresh:
            self.switches["panic"] = False
            self.send(client, m_number(7, doc.head()))
            return
        if self.switches["conflict"] and fresh:
            self.switches["conflict"] = False
            self.send(client, m_number(4, doc.head()))
            return
        echoed = []
        for c in commits:
            if doc.find_provisional(c["prov"]) is not None:
                continue  # sent again: applied once already
            if not whole_text(c["replaced"]) or not whole_text(c["replacement"]):
                # Half a surrogate pair is no character: the commit is refused
                # as one whose text does not apply.
                self.send(client, m_number(7, doc.head()))
                break
            parent = c["prov_parent"]
            if parent[3]:
                before = doc.find_provisional(parent)
                base = before["firm"][0] if before else -1
            else:
                base = parent[0]
            head = doc.head()
            if base != head[0]:
                self.send(client, m_number(4, head))
                break
            i = c["index"]
            if i < 0 or doc.text[i:i + len(c["replaced"])] != c["replaced"]:
                self.send(client, m_number(7, head))
                break
            after = doc.text[:i] + c["replacement"] + doc.text[i + len(c["replaced"]):]
            if text_hash(after) != c["prov"][1]:
                self.send(client, m_number(7, head))
                break
            firm = dict(c)
            firm["firm_parent"] = head
            firm["firm"] = [head[0] + 1, text_hash(after), (client.client_id * 2654435761 + head[0]) & 0xFFFFFFFF,
                            False]
            doc.append(firm)
            doc.text = after
            echoed.append(firm)
        if echoed:
            out = list(echoed)
            if self.switches["duplicate"]:
                out = out + out
            if self.switches["reorder"]:
                out = list(reversed(out))
            self.broadcast(client.document, m_commits(out))

    def handle(self, client, kind, reader):
        if kind == 5:
            version = reader.u8()
            name = reader.string()
            reader.string()  # access key
            client.client_id = reader.u32()
            status = self.switches["status"]
            if version != 2 or not name.startswith("qdc/v1/"):
                status = 0
            self.send(client, m_server_handshake(status))
            if status != 1:
                return
            client.document = name
            client.accepted = True
            self.handshakes.append(name[len("qdc/v1/"):])
            self.send(client, m_number(1, self.document(name).head()))
            self.status_change(name)
            return
        if not client.accepted:
            return
        if kind == 0:
            count = reader.u64()
            commits = []
            for _ in range(count):
                commits.append(reader.commit())
            self.handle_commits(client, commits)
        elif kind == 2:
            first = reader.u64()
            last = reader.u64()
            doc = self.document(client.document)
            chosen = [c for c in doc.history if first <= c["firm"][0] <= last]
            self.send(client, m_commits(chosen))
        elif kind == 3:
            self.send(client, m_number(1, self.document(client.document).head()))

    def take_frames(self, client):
        """Handles every whole frame received; False ends the link."""
        while len(client.incoming) >= 8:
            length = struct.unpack_from("<Q", client.incoming)[0]
            if length < 8 or length > MAX_FRAME:
                return False
            if len(client.incoming) < length:
                return True
            payload = bytes(client.incoming[8:length])
            del client.incoming[:length]
            reader = Reader(payload)
            try:
                with self.lock:
                    if client.closed:
                        return False
                    self.handle(client, reader.u32(), reader)
            except ValueError:
                return False
        return True

    def serve(self, raw, context):
        try:
            raw.settimeout(30)
            connection = context.wrap_socket(raw, server_side=True)
            connection.settimeout(None)
        except (OSError, ssl.SSLError, ValueError):
            try:
                raw.close()
            except OSError:
                pass
            return
        client = Client(connection)
        with self.lock:
            client.cut_after = self.switches["cut"]
            self.clients.add(client)
        try:
            client.run(self)
        finally:
            with self.lock:
                self.clients.discard(client)
                client.closed = True
                if client.accepted:
                    self.status_change(client.document)
            client.finish(self)


class Client:
    """One link. Only its own thread touches the socket."""

    def __init__(self, connection):
        self.connection = connection
        self.document = None
        self.accepted = False
        self.client_id = 0
        self.cut_after = None
        self.closed = False
        self.incoming = bytearray()
        self.outgoing = collections.deque()
        self.wake_read, self.wake_write = os.pipe()
        self.finished = False

    # Called under the server's lock.
    def queue(self, kind, data=b""):
        done = threading.Event()
        if self.finished:
            done.set()
        else:
            self.outgoing.append((kind, data, done))
            try:
                os.write(self.wake_write, b"x")
            except OSError:
                pass
        return done

    def queue_data(self, data):
        return self.queue("data", data)

    def close(self):
        """Closes the link once what is queued before is written."""
        if not self.closed:
            self.closed = True
            return self.queue("close")
        return None

    def next_item(self, server):
        with server.lock:
            return self.outgoing.popleft() if self.outgoing else None

    def flush(self, server):
        """Writes what is queued; False once the link is to end."""
        while True:
            item = self.next_item(server)
            if item is None:
                return True
            kind, data, done = item
            try:
                if kind == "close":
                    return False
                if kind == "data":
                    self.connection.sendall(data)
                else:
                    for b in data:
                        self.connection.sendall(bytes([b]))
                        time.sleep(0.002)
            except (OSError, ssl.SSLError):
                return False
            finally:
                done.set()

    def run(self, server):
        try:
            while True:
                if not self.flush(server):
                    return
                if self.connection.pending() == 0:
                    ready, _, _ = select.select([self.connection, self.wake_read], [], [], 1.0)
                    if self.wake_read in ready:
                        os.read(self.wake_read, 4096)
                    if self.connection not in ready:
                        continue
                # A record that has only partly arrived must not hold the
                # link's queue: the read gives up after a while and goes on
                # later where it stopped.
                self.connection.settimeout(0.2)
                try:
                    data = self.connection.recv(65536)
                except (socket.timeout, ssl.SSLWantReadError, ssl.SSLWantWriteError):
                    continue
                finally:
                    self.connection.settimeout(None)
                if not data:
                    return
                self.incoming += data
                if not server.take_frames(self):
                    return
        except (OSError, ssl.SSLError, ValueError):
            pass

    def finish(self, server):
        """Ends the link: a close_notify if it can go at once, then the socket."""
        try:
            self.connection.setblocking(False)
            self.connection.unwrap()
        except (OSError, ssl.SSLError, ValueError):
            pass
        try:
            socket.socket.shutdown(self.connection, socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            self.connection.close()
        except OSError:
            pass
        with server.lock:
            self.finished = True
            for _, _, done in self.outgoing:
                done.set()
            self.outgoing.clear()
            for fd in (self.wake_read, self.wake_write):
                try:
                    os.close(fd)
                except OSError:
                    pass


def command(server, line):
    name, _, argument = line.strip().partition(" ")
    s = server.switches
    if name == "text":
        # (A half pair from an older history shows as its own three bytes.)
        return server.document("qdc/v1/" + argument).text.encode("utf-8", "surrogatepass").hex() or "-"
    if name == "head":
        h = server.document("qdc/v1/" + argument).head()
        return "%d %d %d" % (h[0], h[1], h[2])
    if name == "count":
        return str(len(server.document("qdc/v1/" + argument).history))
    if name == "clients":
        return str(sum(1 for c in server.clients if c.accepted and not c.closed))
    if name == "received":
        return str(server.received)
    if name == "repeats":
        return "%d %d" % (server.repeated_messages, server.repeated_commits)
    if name == "handshakes":
        return " ".join(server.handshakes) or "-"
    if name in ("panic", "conflict", "duplicate", "reorder"):
        s[name] = True
    elif name == "refuse":
        s["status"] = 0
    elif name == "status":
        s["status"] = int(argument)
    elif name == "accept":
        s["status"] = 1
    elif name == "normal":
        s["duplicate"] = s["reorder"] = False
        s["cut"] = None
    elif name == "cut":
        s["cut"] = int(argument)
        for c in server.clients:
            c.cut_after = int(argument)
    elif name == "cutall":
        return ("close", None)
    elif name == "reconnect":
        data = frame(struct.pack("<I", 10) + w_string(argument))
        return ("send", data)
    elif name == "uimessage":
        kind, _, text = argument.partition(" ")
        return ("send", frame(struct.pack("<I", 8) + w_string(text) + bytes([int(kind)])))
    elif name == "users":
        ids = [int(x) for x in argument.split()]
        return ("send", m_status_change(ids))
    elif name == "wire":
        def ui(text):
            return struct.pack("<I", 8) + w_string(text) + bytes([1])
        if argument == "split":
            return ("split", frame(ui("split")))
        if argument == "double":
            return ("send", frame(ui("first")) + frame(ui("second")))
        if argument == "long":
            return ("send", frame(ui("long") + b"\x00" * 5))
        if argument == "seven":
            return ("send", struct.pack("<Q", 7) + frame(ui("after")))
        if argument == "huge":
            return ("send", struct.pack("<Q", 1 << 63) + ui("huge"))
        if argument == "truncated":
            cut = struct.pack("<I", 8) + struct.pack("<Q", 10) + struct.pack("<I", 65)
            return ("send", frame(cut) + frame(ui("after")))
        return "unknown"
    elif name == "raw":
        return ("send", bytes.fromhex(argument))
    elif name == "rawsplit":
        return ("split", bytes.fromhex(argument))
    return "ok"


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    folder = sys.argv[3]
    os.makedirs(folder, exist_ok=True)
    server = Server(folder)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    print(listener.getsockname()[1], flush=True)

    def accept():
        while True:
            try:
                raw, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=server.serve, args=(raw, context), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    for line in sys.stdin:
        waits = []
        with server.lock:
            answer = command(server, line)
            if isinstance(answer, tuple):
                how, data = answer
                for c in list(server.clients):
                    if how == "close":
                        waits.append(c.close())
                    elif not c.accepted:
                        continue
                    elif how == "send":
                        waits.append(server.send(c, data))
                    else:
                        waits.append(c.queue("split", data))
                answer = "ok"
        for done in waits:
            if done is not None:
                done.wait(10)
        print(answer, flush=True)
    listener.close()


if __name__ == "__main__":
    main()
