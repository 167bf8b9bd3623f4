#!/usr/bin/env python3
"""Runs one large generated database through our BibTeX (zkbibtex) and
Debian's bibtex in the same run, checks that both give the same
bibliography, and prints their times and the ratio. With ZK_BENCH_SMOKE=1:
200 entries, one run of each, no times. Every entry is cited
(\nocite{*}) unless --cites asks for a sample.

    bench/bibliography/compare_with_bibtex.py BUILD_DIR [--entries N] [--cites N] [--style S] [--runs N]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FIRST = ["Ada", "Bruno", "Clara", "Dmitri", "Eva", "Farid", "Grete", "Hiro", "Ines", "Jonas", "Kari", "Lena"]
LAST = ["Torsk", "de la Fontaine", "van Gogh", "Ivanović", "Müller", "Smith", "Ng", "O'Brien", "Schmidt-Rottluff"]
WORDS = ("analysis of the structure on a theory for some methods with graphs in large systems "
         "under random models via fast algorithms").split()
TYPES = ["article", "book", "inproceedings", "techreport", "misc", "phdthesis", "incollection"]


def generate(path, entries, seed=1):
    rng = random.Random(seed)
    with open(path, "w", encoding="utf-8") as f:
        f.write('@string{jnl = "Journal of Generated Results"}\n@preamble{"\\newcommand{\\noop}[1]{}"}\n')
        for i in range(entries):
            kind = TYPES[i % len(TYPES)]
            authors = " and ".join(f"{rng.choice(FIRST)} {rng.choice(LAST)}" for _ in range(rng.randint(1, 4)))
            title = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 12))).capitalize()
            f.write(f"@{kind}{{key{i},\n  author = {{{authors}}},\n  title = {{{title}}},\n"
                    f"  journal = jnl,\n  booktitle = {{Proceedings of Meeting {i % 97}}},\n"
                    f"  publisher = {{Press {i % 13}}},\n  school = {{University {i % 7}}},\n"
                    f"  institution = {{Institute {i % 5}}},\n  year = {1950 + i % 70},\n"
                    f"  volume = {i % 40}, number = {i % 12}, pages = {{{i % 300}--{i % 300 + 12}}},\n"
                    f"  month = {['jan', 'feb', 'mar', 'apr'][i % 4]},\n}}\n\n")


def unwrap(text):
    # bibtex breaks lines longer than 79 bytes at a blank and indents the rest
    # by two spaces; ours breaks only past 2048. Joining the breaks is the only
    # difference allowed.
    return text.replace("\n  ", " ")


def timed(command, cwd, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--entries", type=int, default=20000)
    parser.add_argument("--cites", type=int, default=0, help="cite a sample of N entries; 0 cites all")
    parser.add_argument("--style", default="plain")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
    if smoke:
        args.entries, args.runs = 200, 1

    ours = os.path.abspath(os.path.join(args.build_dir, "bin", "zkbibtex"))
    if not os.path.exists(ours) or shutil.which("bibtex") is None:
        print("need zkbibtex in the build folder and Debian's bibtex", file=sys.stderr)
        return 2
    style = subprocess.run(["kpsewhich", args.style + ".bst"], capture_output=True, text=True).stdout.strip()
    style_dir = os.path.dirname(style)

    with tempfile.TemporaryDirectory() as tmp:
        theirs_dir, ours_dir = os.path.join(tmp, "theirs"), os.path.join(tmp, "ours")
        os.mkdir(theirs_dir)
        os.mkdir(ours_dir)
        generate(os.path.join(theirs_dir, "big.bib"), args.entries)
        shutil.copy(os.path.join(theirs_dir, "big.bib"), ours_dir)
        rng = random.Random(2)
        if args.cites > 0:
            keys = ",".join(f"key{k}" for k in rng.sample(range(args.entries), min(args.cites, args.entries)))
        else:
            keys = "*"
        aux = f"\\citation{{{keys}}}\n\\bibstyle{{{args.style}}}\n\\bibdata{{big}}\n"
        for d in (theirs_dir, ours_dir):
            with open(os.path.join(d, "job.aux"), "w") as f:
                f.write(aux)
        size = os.path.getsize(os.path.join(ours_dir, "big.bib"))

        theirs_median, theirs_best = timed(["bibtex", "job"], theirs_dir, args.runs)
        ours_median, ours_best = timed([ours, "--quiet", "--path", style_dir, "job"], ours_dir, args.runs)

        listings = []
        for d in (ours_dir, theirs_dir):
            path = os.path.join(d, "job.bbl")
            listings.append(open(path, encoding="utf-8").read() if os.path.exists(path) else "")
        if not listings[0] or not listings[1]:
            print("a side wrote no bibliography: zkbibtex %d bytes, bibtex %d bytes"
                  % (len(listings[0]), len(listings[1])), file=sys.stderr)
            return 1
        same = unwrap(listings[0]) == unwrap(listings[1])
        if smoke:
            print(f"smoke: zkbibtex and bibtex {'wrote the same' if same else 'DIFFER on the'} bibliography of {args.entries} entries")
            return 0 if same else 1
        cited = "all" if keys == "*" else str(args.cites)
        print(f"database: {args.entries} entries, {size / 1e6:.1f} MB; {cited} cited; style {args.style}")
        print(f"Debian bibtex: median {theirs_median * 1000:.1f} ms, best {theirs_best * 1000:.1f} ms")
        print(f"zkbibtex:      median {ours_median * 1000:.1f} ms, best {ours_best * 1000:.1f} ms")
        print(f"ratio (ours / Debian, median): {ours_median / theirs_median:.2f}")
        print(f"same bibliography: {'yes' if same else 'NO'}")
        return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
