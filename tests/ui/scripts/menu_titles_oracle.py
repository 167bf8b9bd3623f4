#!/usr/bin/env python3
"""Prints, as JSON, the English text python's gettext answers for each key of
a list, from an English catalogue compiled by msgfmt out of the application's
template catalogue (each entry's comment holds its English text):
menu_titles_oracle.py marqel.pot WORKDIR KEYS.txt (one key a line)."""
import gettext
import json
import os
import subprocess
import sys

pot, work, keys_path = sys.argv[1:4]
entries = []
comment = None
with open(pot, encoding='utf-8') as f:
    for line in f:
        line = line.rstrip('\n')
        if line.startswith('#. '):
            comment = line[3:]
        elif line.startswith('msgid "') and comment is not None:
            entries.append((line[len('msgid "'):-1], comment))
            comment = None
po = os.path.join(work, 'en.po')
with open(po, 'w', encoding='utf-8') as f:
    f.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n')
    for key, english in entries:
        escaped = english.replace('\\', '\\\\').replace('"', '\\"')
        f.write('msgid "%s"\nmsgstr "%s"\n\n' % (key, escaped))
mo = os.path.join(work, 'en.mo')
subprocess.run(['msgfmt', '-o', mo, po], check=True)
with open(mo, 'rb') as f:
    translations = gettext.GNUTranslations(f)
with open(keys_path, encoding='utf-8') as f:
    keys = [k.strip() for k in f if k.strip()]
json.dump({k: translations.gettext('QD:' + k) for k in keys}, sys.stdout, ensure_ascii=False)
