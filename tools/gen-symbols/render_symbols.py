#!/usr/bin/python3
"""Renders the pictures of the symbol table with pdflatex and pdftoppm.

  render_symbols.py TABLE OUTPUT_FOLDER

Reads TABLE (symboltable.ini), typesets every command in math mode on a page
of its own, turns each page into a PNG with a transparent background and
writes it under OUTPUT_FOLDER with the name the table gives. Copies the table
beside the pictures. Fails when a tool is missing or a picture is not made.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def read_table(path):
    symbols = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line[0] in ";#" or (line.startswith("[") and line.endswith("]")):
                continue
            command, _, image = line.rpartition("=")
            command, image = command.strip(), image.strip()
            if command and image:
                symbols.append((command, image))
    return symbols


def main():
    table, output = sys.argv[1], sys.argv[2]
    symbols = read_table(table)
    images = [image for _, image in symbols]
    if len(set(images)) != len(images):
        sys.exit("render_symbols: two symbols share a picture")
    with tempfile.TemporaryDirectory() as work:
        body = "\n".join("\\begin{sym}%s\\end{sym}" % command for command, _ in symbols)
        source = ("\\documentclass[multi=sym,border=1pt]{standalone}\n"
                  "\\usepackage{amsmath,amssymb}\n"
                  "\\newenvironment{sym}{$\\displaystyle}{$}\n"
                  "\\begin{document}\n%s\n\\end{document}\n" % body)
        with open(os.path.join(work, "symbols.tex"), "w", encoding="utf-8") as f:
            f.write(source)
        subprocess.run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error", "symbols.tex"], cwd=work,
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["pdftoppm", "-png", "-r", "288", "symbols.pdf", "page"], cwd=work, check=True)
        pages = sorted(name for name in os.listdir(work) if name.startswith("page") and name.endswith(".png"))
        if len(pages) != len(symbols):
            sys.exit("render_symbols: %d pages for %d symbols" % (len(pages), len(symbols)))
        for page, (_, image) in zip(pages, symbols):
            target = os.path.join(output, image)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.join(work, page), target)
    shutil.copyfile(table, os.path.join(output, os.path.basename(table)))


if __name__ == "__main__":
    main()
