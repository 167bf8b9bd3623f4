"""The stand-in cloud around a real marqel on the virtual display: the web
service's project tree (tests/servers/cloud_service.py --tree, over http),
the asset server, the collaboration server (TLS, its certificate made by
openssl) behind the damaging proxy (tests/servers/fault_proxy.py), a GNOME
keyring of the display's own D-Bus session, and an account signed in by
zkcloud as the application keeps it. marqel is pointed at all of them by
its server table's environment variables."""

import glob
import json
import os
import secrets
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SERVERS = os.path.join(HERE, "..", "..", "servers")
sys.path.insert(0, HERE)
from marqel_atspi import display_home  # noqa: E402
from marqel_home import GUIDE_SHOWN_KEY  # noqa: E402

PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


class Script:
    """A stand-in server or proxy: its port on the first line, then one
    answer line per command line."""

    def __init__(self, arguments):
        # ZK_CLOUD_STAGE_ERRORS names a file that gets what the servers print
        # to their standard error (a crash's trace), for a run by hand.
        errors = os.environ.get("ZK_CLOUD_STAGE_ERRORS")
        self.errors = open(errors, "a") if errors else subprocess.DEVNULL
        self.process = subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.errors, text=True)
        self.port = int(self.process.stdout.readline())

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().rstrip("\n")

    def close(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def missing_tools():
    return [tool for tool in ("openssl", "gnome-keyring-daemon", "xdotool") if shutil.which(tool) is None]


def start_keyring(folder):
    """A GNOME keyring in this D-Bus session (the display's own), its files
    in the folder, unlocked with a password nobody needs to know; one for
    every stage of the script. Answers None or what went wrong."""
    env = dict(os.environ, HOME=folder, XDG_DATA_HOME=os.path.join(folder, "data"))
    daemon = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"],
                            input=secrets.token_hex(16), text=True, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    if daemon.returncode != 0:
        return "gnome-keyring-daemon did not start: " + daemon.stderr[-500:]
    return None


class CloudStage:
    def __init__(self, zkcloud, title="Thesis"):
        self.folder = tempfile.mkdtemp(prefix="zk-cloudwin-")
        self.servers = []
        self.cert = os.path.join(self.folder, "cert.pem")
        key = os.path.join(self.folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-nodes", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1",
                        "-keyout", key, "-out", self.cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.state = os.path.join(self.folder, "service.json")
        self.service = self._start([PYTHON, os.path.join(SERVERS, "cloud_service.py"), "--tree", self.state])
        self.assets = self._start([PYTHON, os.path.join(SERVERS, "asset_server.py")])
        self.collab = self._start([PYTHON, os.path.join(SERVERS, "collab_server.py"), self.cert, key,
                                   os.path.join(self.folder, "history")])
        self.proxy = self._start([PYTHON, os.path.join(SERVERS, "fault_proxy.py"), str(self.collab.port)])
        self.project = self.service.ask("project " + title)
        self.document = self.root_file_id()
        self.home, self.env = display_home()
        # The quick guide counts as shown whichever support folder the
        # program takes (a build folder's run or an installed one).
        for name in ("Marqel", "MarqelDebug"):
            path = os.path.join(self.home, "data", name, "userdefaults.json")
            os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
            if not os.path.exists(path):
                with open(path, "w", encoding="utf-8") as f:
                    json.dump({GUIDE_SHOWN_KEY: True}, f)
        self.env.update({
            "MARQEL_QDW_SERVER": "http://127.0.0.1:%d/" % self.service.port,
            "MARQEL_QDC_ASSET_SERVER": "http://127.0.0.1:%d" % self.assets.port,
            "MARQEL_QDC_SYNC_SERVER": "127.0.0.1",
            "MARQEL_CONNECT_PORT": str(self.proxy.port),
            "MARQEL_QDC_SYNC_CERTIFICATE": self.cert,
            # Nobody answers there: the project list is asked for at start.
            "MARQEL_QDC_NOTIFY_SERVER": "127.0.0.1:9",
        })
        self.zkcloud = zkcloud

    def _start(self, arguments):
        server = Script(arguments)
        self.servers.append(server)
        return server

    def root_file_id(self):
        with open(self.state) as f:
            state = json.load(f)
        for project in state["projects"]:
            if project["pub_id"] == self.project:
                for item in project["contents"]["files"]:
                    if item.get("root"):
                        return item["id"]
        raise RuntimeError("the service's project has no root file")

    def sign_in(self):
        """The account signed in by zkcloud, in the keyring of this D-Bus
        session (start_keyring) and the support folder of the home; answers
        None or what went wrong."""
        env = dict(self.env, ZKCLOUD_PASSWORD="pw")
        answer = subprocess.run([self.zkcloud, "account", "--service", self.env["MARQEL_QDW_SERVER"],
                                 "--assets", self.env["MARQEL_QDC_ASSET_SERVER"], "signin", "alice"],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        if answer.returncode != 0:
            return "zkcloud could not sign in: " + answer.stdout[-1000:]
        return None

    def link(self):
        return "marqel://projects/" + self.project

    def cache_knows_project(self):
        """Whether the application's project cache on disk lists the
        project (its index is read in the background after the start)."""
        for path in glob.glob(os.path.join(self.home, "data", "*", ".Vazovod", "*", "projects", "index.json")):
            try:
                with open(path, encoding="utf-8") as f:
                    if '"%s"' % self.project in f.read():
                        return True
            except OSError:
                continue
        return False

    def server_text(self):
        answer = self.collab.ask("text %d" % self.document)
        return "" if answer == "-" else bytes.fromhex(answer).decode("utf-8")

    def close(self):
        for server in reversed(self.servers):
            server.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.rmtree(self.home, ignore_errors=True)
