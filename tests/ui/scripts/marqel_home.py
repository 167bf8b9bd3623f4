"""A throwaway home for a run of marqel: the environment whose XDG folders
(support, logs, caches, the socket's runtime folder) all lie in one new
folder, on Qt's offscreen platform without a display."""

import os
import tempfile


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
