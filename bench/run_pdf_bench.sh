#!/bin/sh
# Times the PDF outputs beside their peers on the same files. Both sides run
# as whole processes (ours with its start, its page helper and its qf), one
# after the other in alternating rounds, measured alike by bench/proctree.py:
# wall time, CPU time of the process and every descendant, peak PSS of the
# whole process tree. Before a figure is printed each side's output of that
# round is checked (qpdf --check, and the page count and file count it must
# have); the figures are the min and median over the rounds, with the load.
# Generated files (120 scanned JPEGs, 50 PDFs of 20 pages) and real
# documents are used: a Debian manual alone and 40 copies of it, and the
# manuals Debian installed under /usr/share/doc taken in turn to 40 files.
# Not part of CI.
#   bench/run_pdf_bench.sh [data folder] [rounds]
#     (default: /tmp/folvane-pdf-bench, 5 rounds)
# Installs its peers (img2pdf, qpdf) and the manual's package when missing.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-pdf-bench}
rounds=${2:-5}
build="$here/build-bench"
export QT_QPA_PLATFORM=offscreen

need() { command -v "$1" >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2" >/dev/null; }
need img2pdf img2pdf
need qpdf qpdf
need pdfinfo poppler-utils

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
# The loader reads pages in the page helper, and qf writes the outputs; both
# lie beside the program.
cmake --build "$build" -j3 --target pdf_bench pagehelper qf >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/pdf_bench"

if [ ! -d "$data/jpegs" ]; then
    echo "== generating 120 scanned JPEGs and 50 PDFs in $data (kept between runs)"
    "$bench" --generate "$data"
fi
# A real document: the first Debian manual of these that is installed.
manual=""
for candidate in /usr/share/doc/nettle-dev/nettle.pdf.gz /usr/share/doc/valgrind/valgrind_manual.pdf.gz \
    /usr/share/doc/libtasn1-doc/libtasn1.pdf; do
    [ -f "$candidate" ] && { manual=$candidate; break; }
done
if [ -z "$manual" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libtasn1-doc >/dev/null
    manual=/usr/share/doc/libtasn1-doc/libtasn1.pdf
fi
mkdir -p "$data/manual"
zcat -f "$manual" >"$data/manual/manual.pdf"
manual_pages=$(pdfinfo "$data/manual/manual.pdf" | awk '/^Pages:/ {print $2}')

# Many real files: every manual Debian installed under /usr/share/doc, taken
# in turn until there are 40 files (each under a name of its own), and 40
# copies of the one manual; each with a list of its files' pages, as the
# list would count them, for the rows.
real_files=40
rm -rf "$data/real" "$data/copies"
mkdir -p "$data/real" "$data/copies"
find /usr/share/doc \( -name '*.pdf' -o -name '*.pdf.gz' \) -type f | sort >"$data/manuals.txt"
manuals=$(wc -l <"$data/manuals.txt")
n=0
while [ "$n" -lt "$real_files" ]; do
    while IFS= read -r f && [ "$n" -lt "$real_files" ]; do
        n=$((n + 1))
        zcat -f "$f" >"$data/real/$(printf 'm%02d' "$n")-$(basename "$f" .gz | tr -c 'A-Za-z0-9.\n-' '_')"
    done <"$data/manuals.txt"
done
for i in $(seq -w 1 "$real_files"); do cp "$data/manual/manual.pdf" "$data/copies/manual-$i.pdf"; done
for set in real copies; do
    for f in "$data/$set"/*.pdf; do echo "$(basename "$f") $(pdfinfo "$f" | awk '/^Pages:/ {print $2}')"; done \
        >"$data/$set.pages"
done
real_pages=$(awk '{ n += $2 } END { print n }' "$data/real.pages")
copies_pages=$(awk '{ n += $2 } END { print n }' "$data/copies.pages")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/bench/timing.sh"

# "min / median" of column $2 of the file $1.
spread() { echo "$(cut -d' ' -f"$2" "$1" | best) / $(cut -d' ' -f"$2" "$1" | median)"; }
pages_of() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ {print $2}'; }
files_in() { find "$1" -maxdepth 1 -name '*.pdf' | wc -l; }

# Checks the outputs in $1: $2 files of $3 pages each, as pdfinfo and qpdf
# count them, every one clean under qpdf --check (a sample of at most 20; a
# file past 64 MB, whose check takes minutes, is checked by its page tree).
# Prints nothing and fails when not.
outputs_hold() {
    [ "$(files_in "$1")" -eq "$2" ] || { echo "  $1 holds $(files_in "$1") files, not $2" >&2; return 1; }
    for f in $(find "$1" -maxdepth 1 -name '*.pdf' | sort | head -20); do
        [ "$(pages_of "$f")" = "$3" ] || { echo "  $f has $(pages_of "$f") pages, not $3" >&2; return 1; }
        [ "$(qpdf --show-npages "$f" 2>/dev/null)" = "$3" ] || { echo "  qpdf cannot read $f" >&2; return 1; }
        [ "$(stat -c %s "$f")" -gt $((64 << 20)) ] && continue
        qpdf --check "$f" >/dev/null 2>&1 || { echo "  $f does not check clean" >&2; return 1; }
    done
}

# One case: $1 its title, $2 our command, $3 the peer's command (shell text,
# writing into $work/ours and $work/peer), $4 the files and $5 the pages a
# file each side must write.
bench_case() {
    title=$1 ours=$2 peer=$3 files=$4 pages=$5
    : >"$work/ours.txt"
    : >"$work/peer.txt"
    round=1
    while [ "$round" -le "$rounds" ]; do
        for side in ours peer; do
            rm -rf "$work/$side" && mkdir -p "$work/$side"
            eval "command=\$$side"
            measure "$work/$side.log" sh -c "$command"
            if [ "$rc" -ne 0 ] || ! outputs_hold "$work/$side" "$files" "$pages"; then
                echo "== $title: $side failed in round $round (exit $rc), no figure:" >&2
                tail -5 "$work/$side.log" >&2
                return 1
            fi
            echo "$wall_ms $cpu_ms $pss_mb" >>"$work/$side.txt"
        done
        round=$((round + 1))
    done
    bytes_ours=$(du -cb "$work/ours"/*.pdf | tail -1 | cut -f1)
    bytes_peer=$(du -cb "$work/peer"/*.pdf | tail -1 | cut -f1)
    echo "== $title ($files file(s) of $pages pages; bytes ours $bytes_ours, peer $bytes_peer; load $(cut -d' ' -f1-3 /proc/loadavg))"
    for side in ours peer; do
        printf '  %-5s wall %s ms, cpu %s ms, peak pss %s MB (min / median of %s)\n' "$side" \
            "$(spread "$work/$side.txt" 1)" "$(spread "$work/$side.txt" 2)" "$(spread "$work/$side.txt" 3)" "$rounds"
    done
    ratio_wall=$(ratio "$(cut -d' ' -f1 "$work/ours.txt" | median)" "$(cut -d' ' -f1 "$work/peer.txt" | median)")
    ratio_cpu=$(ratio "$(cut -d' ' -f2 "$work/ours.txt" | median)" "$(cut -d' ' -f2 "$work/peer.txt" | median)")
    echo "  median wall ours / peer: $ratio_wall; median cpu ours / peer: $ratio_cpu"
}

cat "$data"/jpegs/*.jpg "$data"/pdfs/*.pdf "$data/manual/manual.pdf" "$data"/real/*.pdf >/dev/null # the page cache, alike for both

bench_case "120 JPEGs ($(du -sh "$data/jpegs" | cut -f1)) to one merged PDF, peer img2pdf" \
    "'$bench' --merge-jpegs '$data/jpegs' '$work/ours/merged.pdf'" \
    "img2pdf -o '$work/peer/merged.pdf' '$data'/jpegs/*.jpg" 1 120
bench_case "50 PDFs of 20 pages merged, peer qpdf --empty --pages" \
    "'$bench' --merge-pdfs '$data/pdfs' '$work/ours/merged.pdf'" \
    "qpdf --empty --pages '$data'/pdfs/*.pdf -- '$work/peer/merged.pdf'" 1 1000
bench_case "the 50 PDFs, one output each, peer qpdf --empty --pages a file" \
    "'$bench' --one-file-pdfs '$data/pdfs' '$work/ours'" \
    "for f in '$data'/pdfs/*.pdf; do qpdf --empty --pages \"\$f\" -- '$work/peer'/\$(basename \"\$f\"); done" 50 20
bench_case "the 50 PDFs, one output a page, peer qpdf --split-pages" \
    "'$bench' --single-page-pdfs '$data/pdfs' '$work/ours'" \
    "for f in '$data'/pdfs/*.pdf; do qpdf --split-pages \"\$f\" '$work/peer'/\$(basename \"\$f\" .pdf)-%d.pdf; done" 1000 1
bench_case "$(basename "$manual") ($manual_pages pages) as one merged PDF, peer qpdf --empty --pages" \
    "'$bench' --merge-pdfs '$data/manual' '$work/ours/merged.pdf' $manual_pages" \
    "qpdf --empty --pages '$data/manual/manual.pdf' -- '$work/peer/merged.pdf'" 1 "$manual_pages"
bench_case "$(basename "$manual") ($manual_pages pages), one output a page, peer qpdf --split-pages" \
    "'$bench' --single-page-pdfs '$data/manual' '$work/ours' $manual_pages" \
    "qpdf --split-pages '$data/manual/manual.pdf' '$work/peer/manual-%d.pdf'" "$manual_pages" 1
bench_case "$real_files real manuals ($manuals installed, taken in turn; $real_pages pages) merged, peer qpdf --empty --pages" \
    "'$bench' --merge-pdfs '$data/real' '$work/ours/merged.pdf' '$data/real.pages'" \
    "qpdf --empty --pages '$data'/real/*.pdf -- '$work/peer/merged.pdf'" 1 "$real_pages"
bench_case "$real_files copies of $(basename "$manual") ($copies_pages pages) merged, peer qpdf --empty --pages" \
    "'$bench' --merge-pdfs '$data/copies' '$work/ours/merged.pdf' '$data/copies.pages'" \
    "qpdf --empty --pages '$data'/copies/*.pdf -- '$work/peer/merged.pdf'" 1 "$copies_pages"
