"""A throwaway home for a run of marqel: the environment whose XDG folders
(support, logs, caches, the socket's runtime folder) all lie in one new
folder, on Qt's offscreen platform without a display."""

import json
import os
import shutil
import subprocess
import tempfile
import threading


def throwaway_home(prefix="zk-marqel-"):
    """The new folder and the environment that points into it."""
    home = tempfile.mkdtemp(prefix=prefix)
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_STATE_HOME": os.path.join(home, "state"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        "QT_QPA_PLATFORM": "offscreen",
    })
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    return home, env



def missing(reason):
    """A check that cannot run here: a failure where CI requires every
    oracle, a skip (77) elsewhere."""
    print(reason)
    return 1 if os.environ.get("CI") == "true" or os.environ.get("ZK_REQUIRE_ORACLES") == "1" else 77


def peak_kb(args, env=None, cwd=None, timeout=600, preexec_fn=None):
    """Runs the command to its end (killed after the timeout); its status
    and peak resident set in KB (the kernel's high-water mark, wait4)."""
    with open(os.devnull, "wb") as null:
        process = subprocess.Popen(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=null, stderr=null,
                                   preexec_fn=preexec_fn)
        timer = threading.Timer(timeout, process.kill)
        timer.start()
        try:
            _, status, usage = os.wait4(process.pid, 0)
        finally:
            timer.cancel()
        process.returncode = os.waitstatus_to_exitcode(status)
        return process.returncode, usage.ru_maxrss


def typeset_peak_kb(program, root, prefix="zk-marqel-peak-", timeout=600, preexec_fn=None):
    """`marqel --typeset ROOT` in a throwaway home: its status and peak in KB."""
    home, env = throwaway_home(prefix)
    try:
        return peak_kb([program, "--typeset", root], env=env, timeout=timeout, preexec_fn=preexec_fn)
    finally:
        shutil.rmtree(home, ignore_errors=True)


GUIDE_SHOWN_KEY = "QDOSXAppDelegateGuideHasBeenShown2"


def support_names():
    """The support folder's names of a run from the build folder, as the tests
    run marqel: "MarqelDebug" (with the APP_DEBUG_NAMESPACE suffix); an
    installed marqel takes "Marqel"."""
    suffix = os.environ.get("APP_DEBUG_NAMESPACE", "")
    return ["MarqelDebug" + ("-" + suffix if suffix else "")]


def defaults_paths(home):
    """The user defaults files a run in the home may read."""
    return [os.path.join(home, "data", name, "userdefaults.json") for name in support_names()]


def mark_guide_shown(home):
    """As after an earlier launch: the quick guide, which opens by itself at
    the first launch on a display, has been shown."""
    for path in defaults_paths(home):
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        values = {}
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                values = json.load(f)
        values[GUIDE_SHOWN_KEY] = True
        with open(path, "w", encoding="utf-8") as f:
            json.dump(values, f)
        os.chmod(path, 0o600)
