#!/bin/sh
# Runs zkbibtex or zkmakeindex end to end beside Debian's bibtex or makeindex
# on the same files, in folders whose names hold a blank, and checks that both
# write the same output and end with the same exit status.
#
#   compare-tools-with-debian.sh bibtex ZKBIBTEX
#   compare-tools-with-debian.sh makeindex ZKMAKEINDEX
#
# Exits 77 (a skip) when Debian's tool is missing, unless CI=true or
# ZK_REQUIRE_ORACLES=1, where a missing tool fails.
set -u
tool=$1
ours=$2
if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed"
    if [ "${CI:-}" = true ] || [ "${ZK_REQUIRE_ORACLES:-}" = 1 ]; then exit 1; fi
    exit 77
fi
if [ ! -x "$ours" ]; then
    echo "no tool at $ours"
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# bibtex breaks lines past 79 bytes; ours past 2048. Join the breaks.
joined() {
    python3 -c 'import sys; sys.stdout.write(open(sys.argv[1], encoding="latin-1").read().replace("\n  ", " "))' "$1"
}

# check NAME EXPECTED-STATUS THEIR-STATUS OUR-STATUS [THEIR-FILE OUR-FILE]
check() {
    name=$1 expected=$2 theirs=$3 mine=$4
    [ "$theirs" = "$expected" ] || fail "$name: $tool exited $theirs, expected $expected"
    [ "$mine" = "$theirs" ] || fail "$name: ours exited $mine, $tool $theirs"
    if [ $# -ge 6 ] && [ -f "$5" ] && [ ! -s "$5" ]; then
        # An empty index (makeindex's "Nothing written"): ours must be empty too.
        if [ ! -f "$6" ]; then
            fail "$name: ours wrote no $6"
        elif [ -s "$6" ]; then
            fail "$name: $tool wrote an empty index, ours $(wc -c <"$6") bytes"
        fi
    elif [ $# -ge 6 ]; then
        if [ ! -s "$5" ]; then
            fail "$name: $tool wrote nothing in $5"
        elif [ ! -s "$6" ]; then
            fail "$name: ours wrote nothing in $6"
        elif [ "$tool" = bibtex ]; then
            [ "$(joined "$5")" = "$(joined "$6")" ] || fail "$name: the bibliographies differ"
        else
            # makeindex continues long lines with two tabs; ours never breaks them.
            [ "$(python3 -c 'import sys; sys.stdout.write(open(sys.argv[1]).read().replace("\n\t\t", ""))' "$5")" = \
              "$(cat "$6")" ] || fail "$name: the indexes differ"
        fi
    fi
    echo "ok: $name (exit $mine)"
}

if [ "$tool" = bibtex ]; then
    styles=$(dirname "$(kpsewhich plain.bst)")
    # One job in each of two copies of a folder: $tool runs inside its copy,
    # ours from the parent with the job's path, so its outputs must land
    # beside the .aux.
    run_case() {
        name=$1 expected=$2
        rm -rf "$work/theirs dir" "$work/our dir"
        mkdir "$work/theirs dir" "$work/our dir"
        cp -r "$work/case/." "$work/theirs dir/"
        cp -r "$work/case/." "$work/our dir/"
        (cd "$work/theirs dir" && "$tool" job >/dev/null 2>&1)
        theirs=$?
        # (Without --path, ours finds TeX Live's styles and databases by
        # itself, as bibtex does.)
        if [ "${no_path:-}" = 1 ]; then
            (cd "$work" && "$ours" --quiet "our dir/job.aux" >/dev/null 2>&1)
        else
            (cd "$work" && "$ours" --quiet --path "$styles" "our dir/job.aux" >/dev/null 2>&1)
        fi
        mine=$?
        if [ "$expected" = 1 ]; then
            check "$name" "$expected" "$theirs" "$mine"
        else
            check "$name" "$expected" "$theirs" "$mine" "$work/theirs dir/job.bbl" "$work/our dir/job.bbl"
        fi
    }
    new_case() { rm -rf "$work/case"; mkdir "$work/case"; }
    bib='@book{knuth, author = {Donald E. Knuth}, title = {The {\TeX}book}, publisher = {Addison-Wesley}, year = 1984}
@article{lamport, author = {Leslie Lamport}, title = {A Paper}, journal = {Journal}, year = 1986, volume = 3, pages = {1--10}}'

    new_case
    printf '\\citation{knuth}\n\\citation{lamport}\n\\bibstyle{plain}\n\\bibdata{refs}\n' > "$work/case/job.aux"
    printf '%s\n' "$bib" > "$work/case/refs.bib"
    run_case "spotless run" 0

    new_case
    printf '\\citation{knuth}\n\\citation{nobody}\n\\bibstyle{plain}\n\\bibdata{refs}\n' > "$work/case/job.aux"
    printf '%s\n@article{bare, title = {Untitled}}\n' "$bib" > "$work/case/refs.bib"
    printf '\\citation{bare}\n' >> "$work/case/job.aux"
    run_case "warnings only" 0

    new_case
    printf '\\citation{*}\n\\bibstyle{plain}\n\\bibdata{refs}\n' > "$work/case/job.aux"
    printf '%s\n@article{broken, title = {T}, year = 19 84}\n' "$bib" > "$work/case/refs.bib"
    run_case "errors in the database" 2

    new_case
    printf '\\citation{*}\n\\bibstyle{strings}\n\\bibdata{refs}\n' > "$work/case/job.aux"
    printf '%s\n' "$bib" > "$work/case/refs.bib"
    # Every number made into a string stays on the stack until the strings run out.
    printf 'ENTRY { title } {} {}\nINTEGERS { i }\nREAD\nFUNCTION { f } { "written first" write$ newline$ #0 %si := { i #250000 < } { i int.to.str$ i #1 + %si := } while$ }\nEXECUTE { f }\n' "'" "'" > "$work/case/strings.bst"
    run_case "fatal error (the strings run out)" 3

    new_case
    run_case "no auxiliary file" 1

    if [ -n "$(kpsewhich xampl.bib)" ]; then
        new_case
        printf '\\citation{*}\n\\bibstyle{alpha}\n\\bibdata{xampl}\n' > "$work/case/job.aux"
        no_path=1
        run_case "TeX Live's style and database found by name" 0
        no_path=
    else
        fail "TeX Live's xampl.bib is not installed"
    fi
else
    idx='\indexentry{beta}{3}
\indexentry{alpha|(}{1}
\indexentry{alpha}{2}
\indexentry{alpha|)}{4}
\indexentry{gamma!delta|textbf}{7}'
    run_mi() {
        name=$1 expected=$2
        shift 2
        rm -rf "$work/theirs dir" "$work/our dir"
        mkdir "$work/theirs dir" "$work/our dir"
        cp -r "$work/case/." "$work/theirs dir/"
        cp -r "$work/case/." "$work/our dir/"
        (cd "$work" && "$tool" -q "$@" "theirs dir/doc" >/dev/null 2>&1)
        theirs=$?
        (cd "$work" && "$ours" "$@" "our dir/doc" >/dev/null 2>&1)
        mine=$?
        if [ "$expected" = 0 ]; then
            check "$name" "$expected" "$theirs" "$mine" "$work/theirs dir/doc.ind" "$work/our dir/doc.ind"
        else
            check "$name" "$expected" "$theirs" "$mine"
        fi
    }
    new_case() { rm -rf "$work/case"; mkdir "$work/case"; }

    new_case
    printf '%s\n' "$idx" > "$work/case/doc.idx"
    run_mi "index by base name" 0

    new_case
    printf 'not an entry\n%s\n\\indexentry{x|)}{9}\n' "$idx" > "$work/case/doc.idx"
    run_mi "rejected lines and an unmatched range" 0

    new_case
    printf '%s\n' "$idx" > "$work/case/doc.idx"
    printf 'delim_0 ": "\n' > "$work/style.ist"
    run_mi "style from another folder" 0 -s "$work/style.ist"

    # No line makeindex accepts: both write an empty index in place of the
    # one an earlier run left, even with a style that has a preamble.
    new_case
    printf 'not an entry\n\\indexentry{}{1}\n\\indexentry{a}{}\n' > "$work/case/doc.idx"
    printf 'left by an earlier run\n' > "$work/case/doc.ind"
    printf 'preamble "PRE\\n"\npostamble "\\nPOST\\n"\n' > "$work/style.ist"
    run_mi "every line rejected" 0 -s "$work/style.ist"

    new_case
    run_mi "no index file" 1

    new_case
    printf '%s\n' "$idx" > "$work/case/doc.idx"
    run_mi "missing style" 1 -s "$work/nostyle.ist"

    new_case
    printf '%s\n' "$idx" > "$work/case/doc.idx"
    run_mi "output that cannot be written" 1 -o "$work/no such folder/doc.ind"
    # Inputs named with their own extension, each tool run in the files'
    # folder: nomencl's list with its style (ours built in, TeX Live's file
    # for makeindex), a glossary with a style only the TeX trees have, and
    # index.sty's .adx whose index is named after it.
    # run_named NAME EXPECTED INPUT OUTPUT [ARGUMENTS...]
    run_named() {
        name=$1 expected=$2 input=$3 output=$4
        shift 4
        rm -rf "$work/theirs dir" "$work/our dir"
        mkdir "$work/theirs dir" "$work/our dir"
        cp -r "$work/case/." "$work/theirs dir/"
        cp -r "$work/case/." "$work/our dir/"
        (cd "$work/theirs dir" && "$tool" -q "$@" "$input" >/dev/null 2>&1)
        theirs=$?
        (cd "$work/our dir" && "$ours" "$@" "$input" >"$work/our.err" 2>&1)
        mine=$?
        if [ "$expected" = 0 ]; then
            check "$name" "$expected" "$theirs" "$mine" "$work/theirs dir/$output" "$work/our dir/$output"
        else
            check "$name" "$expected" "$theirs" "$mine"
            [ -s "$work/our.err" ] || fail "$name: ours said nothing on standard error"
        fi
    }
    new_case
    printf '%s\n' '\nomenclatureentry{a@[{$\alpha$}]\begingroup angle\nomeqref {1}|nompageref}{1}' \
        '\nomenclatureentry{b@[{$\beta$}]\begingroup second angle\nomeqref {2}|nompageref}{2}' > "$work/case/doc.nlo"
    run_named "nomenclature from its .nlo" 0 doc.nlo doc.nls -s nomencl.ist -o doc.nls
    if [ -n "$(kpsewhich gglo.ist)" ]; then
        new_case
        printf '%s\n' '\glossaryentry{alpha:}{1}' '\glossaryentry{beta:}{2}' '\glossaryentry{alpha:}{3}' \
            > "$work/case/doc.glo"
        run_named "glossary with a style of the TeX trees" 0 doc.glo doc.gls -s gglo.ist -o doc.gls
        run_named "the style's name without its extension" 0 doc.glo doc.gls -s gglo -o doc.gls
    else
        fail "TeX Live's gglo.ist is not installed"
    fi
    new_case
    printf '%s\n' "$idx" > "$work/case/doc.adx"
    run_named "an .adx index named after it" 0 doc.adx doc.ind
    run_named "a missing .nlo" 1 other.nlo other.nls -s nomencl.ist -o other.nls
    run_named "a style in no folder and no tree" 1 doc.adx doc.ind -s no-such-style.ist
fi

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
exit 0
