#!/usr/bin/env python3
"""Writes the application's own vector icons, resources/icons/<name>.svg, for
what the desktop's icon theme has no standard name for (the pane layouts, the
typeset cog, the file badges, the sidebar panes, the outline's markers...).

Each is drawn on a 16 by 16 grid in black line art (1.4 units, round ends):
the interface paints them in the palette's text colour, so they read on light
and dark palettes alike. A few carry colours of their own (the issue lights,
the red warning, the health check's tick, the logo) and are shown as drawn.

Usage: gen_icons.py SOURCE_ROOT
"""

import math
import os
import sys

LINE = ('fill="none" stroke="#000" stroke-width="1.4" stroke-linecap="round" '
        'stroke-linejoin="round"')


def svg(body, line=True):
    group = f'<g {LINE}>{body}</g>' if line else body
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" '
            f'viewBox="0 0 16 16">{group}</svg>\n')


def dot(x, y, r=1.2, colour='#000'):
    return f'<circle cx="{x}" cy="{y}" r="{r}" fill="{colour}" stroke="none"/>'


PAGE = '<path d="M3.5 1.5H9.5L12.5 4.5V14.5H3.5Z"/><path d="M9.5 1.5V4.5H12.5"/>'
FRAME = '<rect x="1.5" y="2.5" width="13" height="11" rx="1.5"/>'


def gear(cx=8, cy=8, outer=7, inner=5.2, hole=2.2, teeth=8):
    points = []
    for i in range(teeth * 4):
        angle = math.pi * 2 * i / (teeth * 4)
        radius = outer if i % 4 in (1, 2) else inner
        points.append(f'{cx + radius * math.cos(angle):.2f} {cy + radius * math.sin(angle):.2f}')
    ring = 'M' + 'L'.join(points) + 'Z'
    circle = (f'M{cx + hole} {cy}A{hole} {hole} 0 1 0 {cx - hole} {cy}'
              f'A{hole} {hole} 0 1 0 {cx + hole} {cy}Z')
    return f'<path d="{ring}{circle}" fill="#000" fill-rule="evenodd"/>'


def heading(indent, bar):
    return (f'<path d="M{indent} 4H{min(indent + 8, 14)}" stroke-width="{bar}"/>'
            f'<path d="M{indent} 9H14M{indent} 12.5H12"/>')


QUOTES = (dot(5, 6, 1.9) + dot(11, 6, 1.9) +
          '<path d="M6.7 6.3Q6.6 9.6 4.2 11.5M12.7 6.3Q12.6 9.6 10.2 11.5"/>')
TAG = '<path d="M1.8 3.5H9L14 8L9 12.5H1.8Z"/>' + dot(5, 8, 1.1)
FIGURE = FRAME + '<path d="M3.5 11.5L7 7.5L9.5 10L11 8.5L12.5 11.5"/>' + dot(11, 5.6, 1.1)
TABLE = FRAME + '<path d="M1.5 6.5H14.5M6 6.5V13.5M10 6.5V13.5"/>'
LIST = (dot(2.8, 4) + dot(2.8, 8) + dot(2.8, 12) + '<path d="M6 4H14M6 8H14M6 12H14"/>')
CLOUD = ('<path d="M4.5 12.5H12A2.6 2.6 0 0 0 12.3 7.3A4 4 0 0 0 4.7 6.4A3.05 3.05 0 0 0 4.5 12.5Z"/>')
FOLDER = ('<path d="M1.5 4A1 1 0 0 1 2.5 3H6L7.5 4.5H13.5A1 1 0 0 1 14.5 5.5V12.5A1 1 0 0 1 13.5 13.5H2.5'
          'A1 1 0 0 1 1.5 12.5Z"/>')
GENERIC = '<circle cx="8" cy="8" r="4.5"/>' + dot(8, 8, 1.3)
BOOK = ('<path d="M3.5 13V3.5A1 1 0 0 1 4.5 2.5H12.5V11.5H4.5A1 1 0 0 0 3.5 12.5A1 1 0 0 0 4.5 13.5H12.5"/>'
        '<path d="M6.5 5.5H10"/>')
DOWNLOAD = '<path d="M8 2V10M4.5 6.5L8 10L11.5 6.5M2.5 11V13.5H13.5V11"/>'
ARROW_RIGHT = '<path d="M6.5 8H11M9.5 6L11.5 8L9.5 10"/>'


def paned(left, right=None, divider=None):
    body = FRAME
    if divider is not None:
        body += f'<path d="M{divider} 2.5V13.5"/>'
    return body + left + (right or '')


EDITOR_LINES_WIDE = '<path d="M4 6H12M4 8.5H10M4 11H11"/>'
PAGE_WIDE = '<rect x="5.5" y="4.5" width="5" height="7" rx="0.5"/>'
SIDEBAR = paned('<rect x="1.5" y="2.5" width="4.5" height="11" rx="1.5" fill="#000"/>', divider=6)

ICONS = {
    # The completion list's kinds
    'completion-generic': svg(GENERIC),
    'completion-command': svg('<rect x="1.5" y="1.5" width="13" height="13" rx="3"/><path d="M6 4.5L10 11.5"/>'),
    'completion-citation': svg(QUOTES),
    'completion-label': svg(TAG),
    # Cloud projects
    'cloud': svg(CLOUD),
    'sort-date-ascending': svg('<circle cx="6" cy="8" r="4.5"/><path d="M6 5.5V8L7.6 9.3"/>'
                               '<path d="M13 13V3M11 5L13 3L15 5"/>'),
    'sort-date-descending': svg('<circle cx="6" cy="8" r="4.5"/><path d="M6 5.5V8L7.6 9.3"/>'
                                '<path d="M13 3V13M11 11L13 13L15 11"/>'),
    'timeline': svg('<path d="M8 1V5M8 11V15"/><circle cx="8" cy="8" r="2.6"/>'),
    'timeline-ellipsis': svg(dot(8, 3, 1.4) + dot(8, 8, 1.4) + dot(8, 13, 1.4)),
    # The editor's bar
    'root-file': svg(PAGE + '<circle cx="8" cy="10" r="2.2"/>'),
    'symbol-palette': svg('<path d="M12 3.5H4.5L8.5 8L4.5 12.5H12"/>'),
    'warning-red': svg('<path d="M8 1.5L15 14H1Z" fill="#d32f2f" stroke="#d32f2f" stroke-width="1"'
                       ' stroke-linejoin="round"/><path d="M8 5.5V9.5" stroke="#fff" stroke-width="1.6"'
                       ' stroke-linecap="round"/>' + dot(8, 11.9, 0.95, '#fff'), line=False),
    # File badges
    'file-tex': svg(PAGE + '<path d="M6.5 7L9.5 12.5"/>'),
    'file-bib': svg(PAGE + '<path d="M5.5 7.5H10.5M5.5 10H10.5M5.5 12.5H8.5"/>'),
    'file-pdf': svg(PAGE + '<rect x="5.5" y="8.5" width="5" height="3.5" fill="#000" stroke="none"/>'),
    'file-markdown': svg(PAGE + '<path d="M8 6.5V12.5M6 10.5L8 12.5L10 10.5"/>'),
    'file-rnw': svg(PAGE + '<path d="M7 7Q5.5 7 5.7 8.5Q5.8 9.8 5 10Q5.8 10.2 5.7 11.5Q5.5 13 7 13'
                           'M9 7Q10.5 7 10.3 8.5Q10.2 9.8 11 10Q10.2 10.2 10.3 11.5Q10.5 13 9 13"/>'),
    'file-text': svg(PAGE + '<path d="M5.5 7.5H10.5M5.5 10H10.5M5.5 12.5H9"/>'),
    'file-unknown': svg(PAGE + '<path d="M6.6 7.6A1.5 1.5 0 1 1 8.7 9C8.2 9.2 8 9.5 8 10.2"/>' + dot(8, 12.3, 0.8)),
    # The application's mark: an "M" on the accent blue
    'logo': svg('<rect x="0.5" y="0.5" width="15" height="15" rx="3.5" fill="#3a6fb0"/>'
                '<path d="M4.2 11.5V4.5L8 8.8L11.8 4.5V11.5" fill="none" stroke="#fff" stroke-width="1.7"'
                ' stroke-linecap="round" stroke-linejoin="round"/>', line=False),
    # The outline's sets and markers
    'list': svg(LIST),
    'structure': svg('<path d="M2 3.5H10M5 8H14M5 12.5H14M3 3.5V12.5H5M3 8H5"/>'),
    'figure': svg(FIGURE),
    'table': svg(TABLE),
    'label': svg(TAG),
    'gear': svg(gear(), line=False),
    'citation': svg(QUOTES),
    'target': svg('<circle cx="8" cy="8" r="6"/><circle cx="8" cy="8" r="3"/>' + dot(8, 8, 1)),
    'document-begin': svg('<path d="M3.5 2.5V13.5"/><path d="M7 4.5L12.5 8L7 11.5Z" fill="#000"/>'),
    'document-end': svg('<path d="M3.5 4.5L9 8L3.5 11.5Z" fill="#000"/><path d="M12.5 2.5V13.5"/>'),
    'bibliography': svg(BOOK),
    'abstract': svg('<path d="M4.5 3.5H11.5M2.5 6.5H13.5M2.5 9.5H13.5M2.5 12.5H9"/>'),
    'part': svg('<rect x="2" y="1.8" width="12" height="4.6" rx="1" fill="#000"/><path d="M2 10H14M2 13.3H11"/>'),
    'chapter': svg(heading(2, 3)),
    'section': svg(heading(2, 2)),
    'subsection': svg(heading(5, 2)),
    'subsubsection': svg(heading(8, 2)),
    'paragraph': svg('<path d="M12.5 2.5H7.3A2.8 2.8 0 0 0 7.3 8.1H9.3M9.3 2.5V13.5M12 2.5V13.5"/>'),
    'marker': svg(GENERIC),
    'download': svg(DOWNLOAD),
    # The viewer's bar
    'more': svg(dot(3, 8, 1.5) + dot(8, 8, 1.5) + dot(13, 8, 1.5)),
    'grid': svg('<rect x="2" y="2" width="5" height="5" rx="1"/><rect x="9" y="2" width="5" height="5" rx="1"/>'
                '<rect x="2" y="9" width="5" height="5" rx="1"/><rect x="9" y="9" width="5" height="5" rx="1"/>'),
    'grid-selected': svg('<g fill="#000"><rect x="2" y="2" width="5" height="5" rx="1"/>'
                         '<rect x="9" y="2" width="5" height="5" rx="1"/><rect x="2" y="9" width="5" height="5" rx="1"/>'
                         '<rect x="9" y="9" width="5" height="5" rx="1"/></g>'),
    'monitor-attach': svg('<rect x="1.5" y="2" width="13" height="9" rx="1"/><path d="M5.5 14H10.5M8 11V14"/>'
                          '<path d="M8 4V8.5M6.2 6.8L8 8.6L9.8 6.8"/>'),
    'monitor-detach': svg('<rect x="1.5" y="2" width="13" height="9" rx="1"/><path d="M5.5 14H10.5M8 11V14"/>'
                          '<path d="M8 8.6V4.2M6.2 5.9L8 4.1L9.8 5.9"/>'),
    # The window's panes
    'sidebar': svg(SIDEBAR),
    'pane-editor': svg(paned(EDITOR_LINES_WIDE)),
    'pane-viewer': svg(paned(PAGE_WIDE)),
    'pane-editor-viewer': svg(paned('<path d="M3.5 6H6M3.5 8.5H6M3.5 11H5.5"/>',
                                    '<rect x="9.8" y="5" width="3" height="6" rx="0.4"/>', divider=8)),
    'page': svg('<rect x="3.5" y="1.5" width="9" height="13" rx="1"/><path d="M5.5 4.5H10.5M5.5 7H10.5M5.5 9.5H9"/>'),
    # Typesetting
    'typeset-cog': svg(gear(outer=7.2, inner=5.4, hole=2.4, teeth=10), line=False),
    'issue-green': svg('<circle cx="8" cy="8" r="5.5" fill="#2e9d4a"/>', line=False),
    'issue-amber': svg('<circle cx="8" cy="8" r="5.5" fill="#e3a008"/>', line=False),
    'issue-red': svg('<circle cx="8" cy="8" r="5.5" fill="#d32f2f"/>', line=False),
    'check-passed': svg('<circle cx="8" cy="8" r="7" fill="#2e9d4a"/><path d="M4.6 8.3L7 10.6L11.4 5.6" fill="none"'
                        ' stroke="#fff" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>',
                        line=False),
    'show-in-log': svg('<path d="M1.5 4H9M1.5 7.5H7M1.5 11H9"/><path d="M10 8.5H14.5M12.5 6.5L14.5 8.5L12.5 10.5"/>'),
    'chain-separator': svg('<path d="M6 3L11 8L6 13" stroke-width="1.8"/>'),
    # The sidebar's panes
    'search': svg('<circle cx="6.5" cy="6.5" r="4.5"/><path d="M10 10L14 14" stroke-width="2"/>'),
    'todos': svg('<rect x="1.5" y="2" width="5" height="5" rx="1"/><path d="M2.8 4.6L3.9 5.7L5.6 3.4"/>'
                 '<rect x="1.5" y="9" width="5" height="5" rx="1"/><path d="M9 4.5H14.5M9 11.5H14.5"/>'),
    'folder': svg(FOLDER),
    'issues': svg('<path d="M8 1.8L14.6 13.6H1.4Z"/><path d="M8 6V9.5"/>' + dot(8, 11.6, 0.85)),
    # Lists and to-dos
    'filter': svg('<path d="M2 3H14L9.5 8.5V13L6.5 14V8.5Z"/>'),
    'disclosure-closed': svg('<path d="M6 4L11 8L6 12Z" fill="#000"/>'),
    'disclosure-open': svg('<path d="M4 6H12L8 11Z" fill="#000"/>'),
    'todo-square': svg('<rect x="3" y="3" width="10" height="10" rx="1.5"/>'),
    'todo-borderless': svg('<rect x="4.5" y="4.5" width="7" height="7" rx="1" fill="#000"/>'),
    'todo-round': svg('<circle cx="8" cy="8" r="5"/>'),
    # Tabs and jumps
    'close-tab': svg('<path d="M4.5 4.5L11.5 11.5M11.5 4.5L4.5 11.5" stroke-width="1.8"/>'),
    'sync-to-pdf': svg('<path d="M1.5 4H5M1.5 7H5M1.5 10H4"/>' + ARROW_RIGHT +
                       '<rect x="12" y="2.5" width="3" height="11" rx="0.5"/>'),
    'sync-to-editor': svg('<path d="M1.5 4H5M1.5 7H5M1.5 10H4"/><path d="M11.5 8H7M8.5 6L6.5 8L8.5 10"/>'
                          '<rect x="12" y="2.5" width="3" height="11" rx="0.5"/>'),
}


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    folder = os.path.join(sys.argv[1], 'resources', 'icons')
    os.makedirs(folder, exist_ok=True)
    for name, text in sorted(ICONS.items()):
        with open(os.path.join(folder, name + '.svg'), 'w', encoding='utf-8') as out:
            out.write(text)


if __name__ == '__main__':
    main()
