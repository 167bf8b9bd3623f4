#!/usr/bin/env python3
"""The command-line tools of the TeX engine, BibTeX and makeindex load none
of the shared libraries that only the application's other parts call (the
network, the keychain, ICU, GLib's object system, Qt): they are linked with
only the code they reach (cmake/ZkHelpers.cmake), and a library named at
start-up costs every run its loading and binding.

    tool-libraries.py NAME=PROGRAM...
"""
import re
import subprocess
import sys

# Shared libraries a tool must not name, as prefixes of their file names.
# The engine opens the crypto library, poppler, EGL and OpenGL on their first
# use, which most runs never reach, and its PDF module (qpdf, with GnuTLS)
# once a run's pages are drawn.
UNWANTED = ("libcurl", "libssl", "libicu", "libsecret", "libgio", "libgobject",
            "libglib", "libQt6", "libnghttp2", "libpoppler", "libcrypto",
            "libEGL", "libOpenGL", "libGLdispatch", "libGLX", "libqpdf", "libgnutls")


def needed(program):
    result = subprocess.run(["readelf", "--dynamic", "--wide", program],
                            capture_output=True, text=True)
    if result.returncode != 0 or "NEEDED" not in result.stdout:
        sys.exit("%s: readelf listed no shared libraries: %s" % (program, result.stderr.strip()))
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", result.stdout)


def main():
    failures = []
    for pair in sys.argv[1:]:
        name, program = pair.split("=", 1)
        libraries = needed(program)
        unwanted = [l for l in libraries if l.startswith(UNWANTED)]
        if unwanted:
            failures.append("%s loads %s" % (name, ", ".join(unwanted)))
        print("%s: %d shared libraries" % (name, len(libraries)))
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
