"""Running marqel on the virtual display of tests/tools/with-display.sh and
reaching its windows as a screen reader does (AT-SPI): start and stop runs
whose output is kept, find named objects, press buttons and menu items, read
and type text."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from collections import namedtuple

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_probe import find_application, press, walk  # noqa: E402,F401
from marqel_home import mark_guide_shown, throwaway_home  # noqa: E402


def cannot_run(*programs):
    """None when the virtual display and the named programs are there;
    otherwise says what is missing and gives the exit status: a skip (77),
    or a failure in CI."""
    missing = [] if os.environ.get("DISPLAY") else ["the display"]
    missing += [program for program in programs if shutil.which(program) is None]
    if not missing:
        return None
    print(" and ".join(missing) + (" is" if len(missing) == 1 else " are") + " missing")
    return 1 if os.environ.get("CI") or os.environ.get("ZK_REQUIRE_ORACLES") else 77


def display_home(first_launch=False):
    """A throwaway home whose environment shows marqel on the display; but
    for a first launch, the quick guide counts as shown already."""
    home, env = throwaway_home()
    if not first_launch:
        mark_guide_shown(home)
    env.pop("QT_QPA_PLATFORM", None)
    env["DISPLAY"] = os.environ.get("DISPLAY", "")
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    return home, env


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if predicate():
                return True
        except Exception:
            pass
        time.sleep(0.2)
    try:
        return bool(predicate())
    except Exception:
        return False


def screenshot(folder, name):
    """A picture of the whole screen as folder/name.png, answering its path;
    None without a folder or where pictures cannot be taken."""
    if not folder:
        return None
    try:
        from PIL import ImageGrab
    except ImportError:
        return None
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".png")
    ImageGrab.grab(xdisplay=os.environ.get("DISPLAY")).save(path)
    return path


def one_file_project(home, name, text):
    """A project folder `name` in the home whose main.tex holds the text;
    answers main.tex's path."""
    project = os.path.join(home, name)
    os.makedirs(project)
    path = os.path.join(project, "main.tex")
    with open(path, "w") as f:
        f.write(text)
    return path


def window_showing(check, run, word, what="main.tex"):
    """The run's application and its editor once a project window's editor
    shows the word; (None, None) once the check has said what did not come."""
    app = run.accessible()
    if not check(app is not None and wait_for(lambda: "Marqel Project Window" in top_names(app), 60),
                 "no project window"):
        return None, None
    if not check(wait_for(lambda: text_view(app) is not None and word in text_of(text_view(app)), 30),
                 "the editor does not show %s" % what):
        return None, None
    return app, text_view(app)


class Run:
    """One marqel process, its output (standard output and error) in a file."""

    # Runs that ended by a fault's signal no script sent: a crash while a
    # script reads the window through AT-SPI shows there only as a failed
    # call, which a wait or a search takes for "not there yet".
    faulted = []
    FAULTS = (signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGILL, signal.SIGFPE, signal.SIGTRAP)

    def __init__(self, program, env, args=()):
        self.expects_fault = False
        fd, self.output_path = tempfile.mkstemp(prefix="zk-marqel-out-")
        os.close(fd)
        self.output = open(self.output_path, "w+b")
        self.process = subprocess.Popen([program] + list(args), env=env, stdout=self.output,
                                        stderr=subprocess.STDOUT)
        self.app = None

    def text(self):
        with open(self.output_path, "rb") as f:
            return f.read().decode(errors="replace")

    def accessible(self, seconds=30):
        if self.app is None:
            self.app = find_application(self.process.pid, seconds)
        return self.app

    def ended(self, seconds):
        """Whether the process ends within the seconds."""
        try:
            self.process.wait(timeout=seconds)
            self._note_end()
            return True
        except subprocess.TimeoutExpired:
            return False

    def _note_end(self):
        code = self.process.returncode
        if code is not None and code < 0 and -code in Run.FAULTS and not self.expects_fault \
                and self not in Run.faulted:
            Run.faulted.append(self)

    def stop(self):
        self._note_end()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._note_end()
        return self.process.returncode

    def kill(self):
        """Ends the process as a crash would: no clean-up runs."""
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def close(self):
        self.stop()
        self.output.close()
        os.unlink(self.output_path)


# One answer of a MainThreadProbe: when the call was made and answered, how
# long the main thread had run and waited for a processor by then (seconds),
# and whether the call failed.
Answer = namedtuple("Answer", "asked answered ran waited failed")


class MainThreadProbe(threading.Thread):
    """Makes an AT-SPI call (`ask`) every `period` seconds until stopped, and
    notes with each answer the processor time the application's main thread
    has run and waited for so far (the kernel's schedstat): the time between
    answers on a loaded machine grows by waits that are not the window's, the
    main thread's own time does not."""

    def __init__(self, ask, pid, period):
        super().__init__(daemon=True)
        self.ask = ask
        self.period = period
        self.schedstat = "/proc/%d/task/%d/schedstat" % (pid, pid)
        self.answers = []
        self.stopping = threading.Event()

    def times(self):
        try:
            with open(self.schedstat) as f:
                fields = f.read().split()
            return int(fields[0]) / 1e9, int(fields[1]) / 1e9
        except (OSError, ValueError, IndexError):
            return 0.0, 0.0

    def run(self):
        while not self.stopping.is_set():
            asked = time.monotonic()
            failed = False
            try:
                self.ask()
            except Exception:
                failed = True
            ran, waited = self.times()
            self.answers.append(Answer(asked, time.monotonic(), ran, waited, failed))
            self.stopping.wait(max(0.0, self.period - (time.monotonic() - asked)))


def named(root, name, role=None):
    """The first object under root with that name (and role)."""
    if root is None:
        return None
    for node in walk(root):
        try:
            if node.name == name and (role is None or node.getRoleName() == role):
                return node
        except Exception:
            continue
    return None


def top_names(app):
    names = []
    try:
        for i in range(app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None:
                names.append(child.name or "")
    except Exception:
        pass
    return names


def text_of(node):
    return node.queryText().getText(0, -1)


def text_view(app):
    return named(app, "Text View", "text")


def do_action(node, wanted="press"):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == wanted:
            return action.doAction(i)
    return False


def selected_names(node):
    """The names of the selected children of a list."""
    names = []
    try:
        selection = node.querySelection()
        for i in range(selection.nSelectedChildren):
            child = selection.getSelectedChild(i)
            if child is not None:
                names.append(child.name)
    except NotImplementedError:
        pass
    if not names:
        # Lists whose rows tell their own state.
        for node_child in walk(node):
            try:
                if node_child is not node and node_child.getState().contains(pyatspi.STATE_SELECTED):
                    names.append(node_child.name)
            except Exception:
                continue
    return names


def child_names(node):
    names = []
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            names.append(child.name or "")
    return names


def focused(app):
    """The object that has the keyboard, or None."""
    for node in walk(app):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                return node
        except Exception:
            continue
    return None


def editor_with_keyboard(check, app, text, seconds=60):
    """The editor's text view once it shows `text` and has the keyboard, or
    None (with the failure noted in `check`)."""
    view = None

    def editor_shows_text():
        nonlocal view
        view = text_view(app)
        return view is not None and text_of(view) == text

    if not check(wait_for(editor_shows_text, seconds), "the editor does not show the file"):
        return None
    view.queryComponent().grabFocus()
    if not check(wait_for(lambda: focused(app) is not None and focused(app).name == "Text View", 10),
                 "the editor did not take the keyboard"):
        return None
    return view


__all__ = ["pyatspi", "display_home", "wait_for", "Run", "named", "top_names", "text_of", "text_view",
           "do_action", "selected_names", "child_names", "press", "walk", "editor_with_keyboard"]


PROJECT_WINDOW = "Marqel Project Window"


def project_window(app, path):
    """The project window whose description is the project's root path."""
    try:
        for i in range(app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None and child.name == PROJECT_WINDOW and child.description == path:
                return child
    except Exception:
        pass
    return None


def peak_kb(pid):
    """The process's peak resident memory in KB (0 once it is gone)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Checks:
    """The checks of a script: called with a condition and what it means
    when it does not hold, it keeps the message and answers the condition."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition


def close_runs(runs, home):
    """Ends the runs, removes the throwaway home and answers each run's output."""
    outputs = [run.text() for run in runs]
    for run in runs:
        run.close()
    shutil.rmtree(home, ignore_errors=True)
    return outputs


def report(failures, outputs, success, tail=4000):
    """Prints the failures with the end of each run's output (a text, or a
    label and a text, and how much of its end to print if not `tail`), or
    the success; answers the script's exit status."""
    failures = list(failures) + ["marqel (%s) ended by %s" % (" ".join(run.process.args[1:]) or "no arguments",
                                                           signal.Signals(-run.process.returncode).name)
                                 for run in Run.faulted]
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(success)
        return 0
    for i, output in enumerate(outputs):
        shown = tail
        if isinstance(output, tuple):
            label, output, shown = output if len(output) == 3 else output + (tail,)
            heading = "marqel's output (%s)" % label
        else:
            heading = "marqel's output" if len(outputs) == 1 else "run %d's output" % (i + 1)
        print("--- %s:\n%s" % (heading, output[-shown:]))
    return 1
