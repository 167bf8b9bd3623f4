#!/usr/bin/env python3
"""Offline changes reach the cloud service in order through crashes.

Usage: check_offline_changes.py ZKCLOUD [--seeds N] [--changes N] [--first-seed N] [--jobs N]

For each seed: a stand-in service (tests/servers/cloud_service.py --tree)
behind the damaging proxy (tests/servers/fault_proxy.py), and zkcloud with
its project cache. Seeded changes (nested creations, renames, moves and
deletions of folders and files) are queued mostly while the service cannot
be reached; zkcloud is killed with SIGKILL at seeded moments (also between
sending a change and reading its outcome) and restarted on its folder; the
service is killed and restarted on its state file; while it is reachable a
share of the answers is cut as it begins (the change applied, its echo
lost). This script keeps its own model of the tree from the outcomes
zkcloud reported. At rest the service's tree, zkcloud's tree and the model
must be equal. A second run checks that a read-only cache folder refuses a
change with code 2 and sends nothing.
"""
import argparse
import concurrent.futures
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile

from line_script import Script

HERE = os.path.dirname(os.path.abspath(__file__))
SERVERS = os.path.join(HERE, "..", "servers")
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


class Zkcloud:
    def __init__(self, program, root, address, prefix=()):
        environment = dict(os.environ, ZKCLOUD_SESSION_KEY="session-key-for-tests")
        self.process = subprocess.Popen(list(prefix) + [program, "--root", root, "--service", address],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=environment)

    def send(self, *parts):
        self.process.stdin.write("\t".join(parts) + "\n")
        self.process.stdin.flush()

    def answer(self):
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("zkcloud ended without an answer")
        return line.rstrip("\n")

    def ask(self, *parts):
        self.send(*parts)
        return self.answer()

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def children(tree, folder):
    prefix = folder + "/" if folder else ""
    return {p[len(prefix):].rstrip("/").split("/")[0] for p in tree if p.startswith(prefix) and p != prefix}


def apply(tree, change):
    kind, *arguments = change
    tree = set(tree)
    if kind == "mkdir":
        tree.add(arguments[0] + "/")
    elif kind == "touch":
        tree.add(arguments[0])
    elif kind == "rm":
        tree.discard(arguments[0])
    elif kind == "rmdir":
        tree = {p for p in tree if not p.startswith(arguments[0] + "/")}
    elif kind in ("mv", "mvdir"):
        source, target = arguments
        if kind == "mv":
            tree.discard(source)
            tree.add(target)
        else:
            moved = {p for p in tree if p.startswith(source + "/")}
            tree -= moved
            tree |= {target + "/" + p[len(source) + 1:] for p in moved}
    return tree


def random_change(rng, tree, counter):
    folders = [""] + sorted(p[:-1] for p in tree if p.endswith("/"))
    files = sorted(p for p in tree if not p.endswith("/") and p != "main.tex")
    inner = [f for f in folders if f]

    def fresh(parent, file):
        counter[0] += 1
        name = ("f%d.tex" if file else "d%d") % counter[0]
        return (parent + "/" if parent else "") + name

    choice = rng.random()
    if choice < 0.25 or not (files or inner):
        return ("mkdir", fresh(rng.choice(folders), False))
    if choice < 0.5:
        return ("touch", fresh(rng.choice(folders), True))
    if choice < 0.62 and files:
        source = rng.choice(files)
        return ("mv", source, fresh(rng.choice(folders), True))
    if choice < 0.74 and inner:
        source = rng.choice(inner)
        targets = [f for f in folders if f != source and not f.startswith(source + "/")]
        return ("mvdir", source, fresh(rng.choice(targets), False))
    if choice < 0.87 and files:
        return ("rm", rng.choice(files))
    if inner:
        return ("rmdir", rng.choice(inner))
    return ("mkdir", fresh("", False))


def service_tree(service, project):
    return set(json.loads(service.ask("tree")).get(project, []))


def run_seed(program, seed, changes, verbose, keep=False):
    rng = random.Random(seed)
    folder = tempfile.mkdtemp(prefix="zkcloud-crash-")
    state = os.path.join(folder, "service.json")
    root = os.path.join(folder, "projects")
    service = Script([PYTHON, os.path.join(SERVERS, "cloud_service.py"), "--tree", state])
    proxy = Script([PYTHON, os.path.join(SERVERS, "fault_proxy.py"), str(service.port), "--seed", str(seed)])
    address = "http://127.0.0.1:%d" % proxy.port
    zk = None
    try:
        project = service.ask("project Thesis")
        zk = Zkcloud(program, root, address)
        if zk.ask("wait", "30") != "idle":
            return "the index could not be read"
        tree = set(json.loads(zk.ask("tree"))[project])
        online = False
        proxy.ask("refuse")
        counter = [0]
        kills = 0
        for step in range(changes):
            roll = rng.random()
            if roll < 0.04:
                # The service dies and comes back on its state file.
                service.kill()
                service = Script([PYTHON, os.path.join(SERVERS, "cloud_service.py"), "--tree", state])
                proxy.ask("target %d" % service.port)
            elif roll < 0.10:
                online = not online
                proxy.ask("accept" if online else "refuse")
                proxy.ask("cutanswers %s" % ("0.2" if online else "0"))
            change = random_change(rng, tree, counter)
            after = apply(tree, change)
            zk.send(change[0], project, *change[1:])
            if rng.random() < 0.04:
                # Killed before its outcome is read: it may or may not have
                # been queued, and the restart shows which.
                zk.kill()
                kills += 1
                zk = Zkcloud(program, root, address)
                listed = json.loads(zk.ask("tree"))
                if project not in listed:
                    # The service's list reaches the disk after its answer
                    # (a queued change writes it at once): killed before it
                    # landed and with nothing queued, the cache knows the
                    # project again only from the service. The link lets
                    # the index through for that, then is as it was.
                    proxy.ask("normal")
                    if zk.ask("wait", "60") != "idle":
                        return "step %d: after a kill the index could not be read again" % step
                    listed = json.loads(zk.ask("tree"))
                    if project not in listed:
                        return "step %d: after a kill and a fresh index the project is missing" % step
                    proxy.ask("accept" if online else "refuse")
                    proxy.ask("cutanswers %s" % ("0.2" if online else "0"))
                seen = set(listed[project])
                if seen == after:
                    tree = after
                elif seen != tree:
                    return "step %d: after a kill the tree is neither before nor after %s" % (step, change)
                continue
            outcome = zk.answer()
            if outcome != "ok":
                seen = set(json.loads(zk.ask("tree"))[project])
                return "step %d: %s refused: %s (missing %s, extra %s)" % (
                    step, change, outcome, sorted(tree - seen), sorted(seen - tree))
            tree = after
            if rng.random() < 0.03:
                zk.kill()
                kills += 1
                zk = Zkcloud(program, root, address)
                seen = set(json.loads(zk.ask("tree")).get(project, []))
                if seen != tree:
                    return "step %d: a queued change was lost in a kill after %s: missing %s, extra %s" % (
                        step, change, sorted(tree - seen), sorted(seen - tree))
        proxy.ask("normal")
        if zk.ask("wait", "240") != "idle":
            return "the queue did not drain (%s pending)" % zk.ask("pending")
        final_service = service_tree(service, project)
        final_client = set(json.loads(zk.ask("tree"))[project])
        if final_service != tree or final_client != tree:
            return "trees differ: service-only %s, client-only %s, missing from service %s" % (
                sorted(final_service - tree), sorted(final_client - tree), sorted(tree - final_service))
        if verbose:
            print("seed %d: %d changes, %d kills, %d paths at rest" % (seed, changes, kills, len(tree)))
        return None
    finally:
        if zk:
            zk.kill()
        proxy.close()
        service.close()
        if keep:
            print("kept " + folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


def run_phantom(program):
    """A creation delivered again late (a copy held in the network while the
    client was killed, restarted and went on) after the user renamed and then
    deleted what it made: the service must change nothing."""
    folder = tempfile.mkdtemp(prefix="zkcloud-phantom-")
    state = os.path.join(folder, "service.json")
    root = os.path.join(folder, "projects")
    service = Script([PYTHON, os.path.join(SERVERS, "cloud_service.py"), "--tree", state])
    address = "http://127.0.0.1:%d" % service.port
    zk = None
    try:
        project = service.ask("project Thesis")
        zk = Zkcloud(program, root, address)
        if zk.ask("wait", "30") != "idle":
            return "the index could not be read"
        for change in (("mkdir", "ghost"), ("touch", "ghost.tex"), ("touch", "ghost/inner.tex")):
            if zk.ask(change[0], project, *change[1:]) != "ok":
                return "%s refused" % (change,)
        if zk.ask("wait", "60") != "idle":
            return "the creations were not sent"
        # Killed and started again; then the user renames and deletes.
        zk.kill()
        zk = Zkcloud(program, root, address)
        for change in (("mvdir", "ghost", "renamed"), ("mv", "ghost.tex", "renamed.tex"),
                       ("rmdir", "renamed"), ("rm", "renamed.tex")):
            if zk.ask(change[0], project, *change[1:]) != "ok":
                return "%s refused" % (change,)
        if zk.ask("wait", "60") != "idle":
            return "the renames and deletions were not sent"
        if service_tree(service, project) != {"main.tex"}:
            return "before the late copies: %s" % sorted(service_tree(service, project))
        # The late copies of the three creations arrive.
        if service.ask("replay") != "ok":
            return "the service did not replay"
        after = service_tree(service, project)
        if after != {"main.tex"}:
            return "late copies of creations brought back %s" % sorted(after - {"main.tex"})
        return None
    finally:
        if zk:
            zk.kill()
        service.close()
        shutil.rmtree(folder, ignore_errors=True)


def run_read_only(program):
    folder = tempfile.mkdtemp(prefix="zkcloud-readonly-")
    state = os.path.join(folder, "service.json")
    root = os.path.join(folder, "projects")
    service = Script([PYTHON, os.path.join(SERVERS, "cloud_service.py"), "--tree", state])
    address = "http://127.0.0.1:%d" % service.port
    try:
        project = service.ask("project Thesis")
        zk = Zkcloud(program, root, address)
        if zk.ask("wait", "30") != "idle":
            return "the index could not be read"
        zk.close()
        prefix = ()
        if os.geteuid() == 0:
            # The superuser writes anywhere: the check runs as nobody.
            setpriv = shutil.which("setpriv")
            if not setpriv:
                return None
            for path in [folder] + [os.path.join(d, n) for d, ds, fs in os.walk(folder) for n in ds + fs]:
                os.chown(path, 65534, 65534)
            prefix = (setpriv, "--reuid=65534", "--regid=65534", "--clear-groups")
        before = json.loads(service.ask("count"))["changes"]
        os.chmod(root, 0o500)
        zk = Zkcloud(program, root, address, prefix)
        outcome = zk.ask("mkdir", project, "blocked")
        pending = zk.ask("pending")
        tree = json.loads(zk.ask("tree"))[project]
        zk.close()
        after = json.loads(service.ask("count"))["changes"]
        if not outcome.startswith("error 2 Failed to add the folder create mutation: "):
            return "read-only folder: %s" % outcome
        if pending != "0" or "blocked/" in tree or after != before:
            return "read-only folder: a refused change was kept or sent"
        return None
    finally:
        os.chmod(root, 0o700)
        service.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zkcloud")
    parser.add_argument("--seeds", type=int, default=20)
    parser.add_argument("--first-seed", type=int, default=1)
    parser.add_argument("--changes", type=int, default=300)
    parser.add_argument("--jobs", type=int, default=5, help="seeds run at once")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--keep", action="store_true", help="keep the folders of the runs")
    options = parser.parse_args()
    failures = 0
    problem = run_read_only(options.zkcloud)
    if problem:
        print("read-only: " + problem)
        failures += 1
    problem = run_phantom(options.zkcloud)
    if problem:
        print("phantom: " + problem)
        failures += 1
    # The seeds are independent (each has its own folder, service, proxy and
    # zkcloud) and spend most of their time waiting on one another's
    # processes: they run side by side, and report in the order of the seeds.
    seeds = range(options.first_seed, options.first_seed + options.seeds)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        runs = [pool.submit(run_seed, options.zkcloud, seed, options.changes, options.verbose, options.keep)
                for seed in seeds]
        for seed, run in zip(seeds, runs):
            try:
                problem = run.result()
            except Exception as error:  # a helper process that died counts against its seed only
                problem = "%s: %s" % (type(error).__name__, error)
            if problem:
                print("seed %d: %s" % (seed, problem))
                failures += 1
    print("%d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
