#!/usr/bin/env python3
"""Typesets a document with zktex, writing its PDF and recording its pages as
the viewer does, draws the recorded pages to PNG at 144 dpi, and compares each
page with pdftoppm's drawing of the PDF at 144 dpi.

    compare-drawn-pages-with-pdftoppm.py ZKTEX DOCUMENT.tex cpu|gl|both [pdflatex]

cpu: the processor's drawing must differ from pdftoppm's in under 1% of the
pixels. pdflatex: each drawing is compared the same way with pdftoppm's
drawing of pdflatex's PDF of the document too (pdftex's for a plain one), so
that a fault the viewer's recording shares with zktex's PDF still shows; as
pdftoppm draws the two PDFs alike where zktex matches pdflatex, a page may
differ from pdflatex's in at most 0.05 points of percentage more than from
zktex's own PDF. gl: OpenGL's drawing as well, and it must differ from the
processor's in under 0.5%. A pixel differs when its grey levels (0..255)
are more than 64 apart. A LaTeX document (one with \\documentclass) runs on
the engine's LaTeX format; a plain one on a plain format made from TeX Live's
plain.tex; a first line "% zktex-options: ..." gives the options itself. Exit status 77 when an oracle is missing (1 under CI=true)."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'output'))
pixel_diff = __import__('pixel-diff')
read_pnm = pixel_diff.read_pnm
differing_share = pixel_diff.differing_share

failures = []


def fail(message):
    print('FAIL: ' + message)
    failures.append(message)


def missing(what):
    print('missing oracle: ' + what)
    sys.exit(1 if os.environ.get('CI') == 'true' else 77)


def run(arguments, cwd=None, env=None):
    return subprocess.run(arguments, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def png_to_pnm(png, pnm):
    with open(pnm, 'wb') as out:
        converted = subprocess.run(['pngtopnm', png], stdout=out, stderr=subprocess.PIPE)
    return converted.returncode == 0 and os.path.getsize(pnm) > 0


def pdftoppm_pages(pdf, prefix):
    """pdftoppm -r 144's pages of a PDF, as images; an empty list when it drew none."""
    run(['pdftoppm', '-r', '144', pdf, prefix])
    folder, stem = os.path.split(prefix)
    pages = sorted((p for p in os.listdir(folder) if p.startswith(stem + '-') and p.endswith('.ppm')),
                   key=lambda p: int(p[len(stem) + 1:-4]))
    return [read_pnm(os.path.join(folder, p)) for p in pages]


def tex_live_reference(document, latex, work):
    """pdftoppm's pages of pdflatex's PDF of the document (pdftex's for a plain
    one), made in a folder of its own beside the document's files."""
    folder = os.path.join(work, 'texlive')
    os.mkdir(folder)
    for item in os.listdir(os.path.dirname(document)):
        neighbour = os.path.join(os.path.dirname(document), item)
        if os.path.isfile(neighbour):
            shutil.copy(neighbour, folder)
    stem = os.path.splitext(os.path.basename(document))[0]
    program = 'pdflatex' if latex else 'pdftex'
    # Twice, so that cross-references settle as in zktex's run.
    for _ in range(2 if latex else 1):
        result = run([program, '-interaction=nonstopmode', '-halt-on-error', stem + '.tex'], cwd=folder)
    pdf = os.path.join(folder, stem + '.pdf')
    if result.returncode != 0 or not os.path.exists(pdf):
        print(result.stdout.decode('utf-8', 'replace')[-2000:])
        fail('%s failed on the document (exit status %d)' % (program, result.returncode))
        return None
    pages = pdftoppm_pages(pdf, os.path.join(folder, 'reference'))
    if not pages:
        fail('pdftoppm drew no pages of %s\'s PDF' % program)
        return None
    return program, pages


def compare_with(drawn, reference, name, beside=None):
    """Each renderer's pages against a reference drawing: under 1% of the
    pixels differ, page by page; with `beside` (the shares of another
    comparison, by renderer and page), at most 0.05 points more than there.
    Returns the shares, by renderer and page."""
    shares = {}
    for renderer, images in drawn.items():
        if len(images) != len(reference):
            fail('%s: %d pages drawn, %s drew %d' % (renderer, len(images), name, len(reference)))
            continue
        for n, (ours, theirs) in enumerate(zip(images, reference), 1):
            share = differing_share(ours, theirs)
            if share is None:
                fail('%s page %d: sizes differ from %s\'s' % (renderer, n, name))
                continue
            shares[renderer, n] = share
            print('%s page %d: %.4f%% of the pixels differ from %s (limit 1%%)' % (renderer, n, share, name))
            if share >= 1.0:
                fail('%s page %d differs from %s in %.4f%% of the pixels' % (renderer, n, name, share))
            if beside and (renderer, n) in beside and share > beside[renderer, n] + 0.05:
                fail('%s page %d differs from %s in %.4f%% of the pixels, from zktex\'s own PDF in %.4f%%'
                     % (renderer, n, name, share, beside[renderer, n]))
    return shares


def main():
    if len(sys.argv) < 4 or sys.argv[3] not in ('cpu', 'gl', 'both') or sys.argv[4:] not in ([], ['pdflatex']):
        print(__doc__)
        return 2
    zktex, document, mode = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    with_tex_live = sys.argv[4:] == ['pdflatex']
    tools = ('pdftoppm', 'pngtopnm', 'kpsewhich') + (('pdflatex', 'pdftex') if with_tex_live else ())
    for tool in tools:
        if not shutil.which(tool):
            missing(tool)
    stem = os.path.splitext(os.path.basename(document))[0]
    with open(document, encoding='latin-1') as f:
        source = f.read()
    latex = '\\documentclass' in source
    own = source.startswith('% zktex-options:')
    work = tempfile.mkdtemp(prefix='zktex-drawn-')
    try:
        for item in os.listdir(os.path.dirname(document)):
            neighbour = os.path.join(os.path.dirname(document), item)
            if os.path.isfile(neighbour):
                shutil.copy(neighbour, work)
        options = ['--format', 'latex'] if latex else []
        if own:
            options = source.split('\n', 1)[0][len('% zktex-options:'):].split()
            latex = False
        elif not latex:
            paths = []
            for name in ('plain.tex', 'hyphen.tex', 'story.tex'):
                found = run(['kpsewhich', name], cwd='/').stdout.decode().strip()
                if not found:
                    missing(name + ' of TeX Live')
                paths += ['--path', os.path.dirname(found)]
            tfm = run(['kpsewhich', 'cmr10.tfm'], cwd='/').stdout.decode().strip()
            if not tfm:
                missing('cmr10.tfm of TeX Live')
            paths += ['--path', os.path.dirname(os.path.dirname(os.path.dirname(tfm)))]
            with open(os.path.join(work, 'dumpit.tex'), 'w') as f:
                f.write('\\input plain \\dump\n')
            run([zktex, '--ini'] + paths + ['--jobname', 'plain', 'dumpit.tex'], cwd=work)
            if not os.path.exists(os.path.join(work, 'plain.dgst')):
                fail('no plain format written')
                return 1
            options = ['--fmt', os.path.join(work, 'plain.dgst')] + paths
        renderers = ['cpu', 'gl'] if mode in ('gl', 'both') else ['cpu']
        pdf = os.path.join(work, stem + '.pdf')
        drawn = {}
        for renderer in renderers:
            prefix = os.path.join(work, renderer)
            # Twice, so that cross-references settle as in the PDF's run.
            for _ in range(2 if latex else 1):
                result = run([zktex] + options + ['--pdf', pdf, '--draw', prefix, '--renderer', renderer,
                                                  stem + '.tex'], cwd=work)
            pages = sorted((p for p in os.listdir(work) if p.startswith(renderer + '-') and p.endswith('.png')),
                           key=lambda p: int(p[len(renderer) + 1:-4]))
            if not pages:
                print(result.stderr.decode('utf-8', 'replace'))
                fail('zktex drew no pages with the %s renderer' % renderer)
                return 1
            drawn[renderer] = []
            for page in pages:
                pnm = os.path.join(work, page[:-4] + '.pnm')
                if not png_to_pnm(os.path.join(work, page), pnm):
                    fail(page + ': not a readable PNG')
                    continue
                try:
                    drawn[renderer].append(read_pnm(pnm))
                except ValueError as e:
                    fail(str(e))
        if not os.path.exists(pdf):
            fail('zktex wrote no PDF')
            return 1
        run(['pdftoppm', '-r', '144', pdf, os.path.join(work, 'reference')])
        references = sorted((p for p in os.listdir(work) if p.startswith('reference') and p.endswith('.ppm')),
                            key=lambda p: int(p[len('reference-'):-4]))
        if not references:
            fail('pdftoppm drew no pages')
            return 1
        try:
            reference = [read_pnm(os.path.join(work, p)) for p in references]
        except ValueError as e:
            fail(str(e))
            return 1
        own_shares = compare_with(drawn, reference, 'pdftoppm -r 144')
        if with_tex_live:
            made = tex_live_reference(document, latex, work)
            if made:
                program, pages = made
                compare_with(drawn, pages, 'pdftoppm of %s\'s PDF' % program, own_shares)
        if 'gl' in drawn and len(drawn['gl']) == len(drawn['cpu']):
            for n, (gl, cpu) in enumerate(zip(drawn['gl'], drawn['cpu']), 1):
                share = differing_share(gl, cpu)
                if share is None:
                    fail('page %d: the renderers drew different sizes' % n)
                    continue
                print('page %d: %.4f%% of the pixels differ between OpenGL and the processor (limit 0.5%%)' % (n, share))
                if share >= 0.5:
                    fail('page %d: OpenGL and the processor differ in %.4f%% of the pixels' % (n, share))
    finally:
        if os.environ.get('ZK_KEEP_WORK'):
            print('kept: ' + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
