import os, sys, time, signal, glob
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import Run, display_home, named, wait_for, close_runs
program = sys.argv[1]
home, env = display_home()
p = os.path.join(home, "a", "main.tex"); os.makedirs(os.path.dirname(p))
open(p, "w").write("\\documentclass{article}\n\\begin{document}\nx\n\\end{document}\n")
r = Run(program, env, [p]); r.accessible(); time.sleep(3)
r.process.send_signal(signal.SIGSEGV); r.process.wait()
notes = glob.glob(os.path.join(home, "data", "*", "last-crash-backup"))
print("notes", notes)
note = notes[0]; content = open(note).read()
for d in [0.5, 1, 2, 3, 4, 5, 6, 8]:
    open(note, "w").write(content)
    s = Run(program, env)
    time.sleep(d)
    rc = s.stop()
    print("delay", d, "rc", rc, "note again", os.path.exists(note), s.text()[-300:].replace("\n", " | ") if rc != 0 else "", flush=True)
