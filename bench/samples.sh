# What the benches share to set our side beside its peers fairly: the load
# line, the real documents read beside the generated ones, and alternating
# samples of whole processes, each side's output checked before any figure,
# summed up as min and median. Sourced after bench/timing.sh.

# The load of the machine, which other builds share.
load_line() { echo "load: $(uptime | sed 's/.*load average/load average/')"; }

# The same build without one of its programs, for the side that works
# without it: the bundle $1 with every entry linked but Contents/MacOS/$2,
# made as $3.
bundle_without() {
    rm -rf "$3"
    mkdir -p "$3/Contents/MacOS"
    for piece in "$1/Contents/"*; do
        [ "$(basename "$piece")" = MacOS ] || ln -s "$piece" "$3/Contents/"
    done
    for piece in "$1/Contents/MacOS/"*; do
        [ "$(basename "$piece")" = "$2" ] || ln -s "$piece" "$3/Contents/MacOS/"
    done
}

# The Debian documentation PDFs the benches read beside their generated
# files, real documents of real manuals: unpacked into the folder $1 (once),
# their packages installed when missing. Sets real_set to the folder.
real_documents() {
    real_set=$1
    for package in zlib1g-dev fontconfig shared-mime-info libtasn1-doc bzip2-doc nettle-dev valgrind; do
        dpkg -s "$package" >/dev/null 2>&1 || apt-get install -y "$package" >/dev/null
    done
    mkdir -p "$real_set"
    for doc in /usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz /usr/share/doc/fontconfig/fontconfig-user.pdf.gz \
        /usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf /usr/share/doc/libtasn1-doc/libtasn1.pdf \
        /usr/share/doc/bzip2-doc/manual.pdf.gz /usr/share/doc/bzip2/manual.pdf.gz \
        /usr/share/doc/nettle-dev/nettle.pdf.gz /usr/share/doc/valgrind/valgrind_manual.pdf.gz; do
        [ -f "$doc" ] || continue
        name=$(basename "$doc" .gz | tr -c 'A-Za-z0-9.\n' '_')
        [ -f "$real_set/$name" ] && continue
        case $doc in *.gz) zcat "$doc" >"$real_set/$name" ;; *) cp "$doc" "$real_set/$name" ;; esac
    done
}

# Alternating samples of two or more sides, each a whole process under
# measure. A side's run counts only when its command succeeded and its check
# (a shell command run after it) says it wrote what it should; otherwise the
# script stops without a figure. Samples go to "$samples/<side>".
#   sample <side> <check> <command...>
sample() {
    sample_side=$1 sample_check=$2
    shift 2
    mkdir -p "$samples"
    measure "$samples/$sample_side.log" "$@"
    if [ "$rc" != 0 ] || ! eval "$sample_check"; then
        echo "$sample_side failed or did not write what it should (no figure printed):"
        tail -20 "$samples/$sample_side.log"
        exit 1
    fi
    echo "$wall_ms $cpu_ms $pss_mb $procs" >>"$samples/$sample_side"
}

# The min and median of one column (1 wall, 2 CPU, 3 PSS) of a side's samples.
column_min() { awk -v c="$2" '{ print $c }' "$samples/$1" | best; }
column_median() { awk -v c="$2" '{ print $c }' "$samples/$1" | median; }

# A table row of a side's samples: min and median of wall, CPU and peak PSS.
summary_head() {
    printf '%-44s %15s %15s %13s\n' "" "wall ms min/med" "CPU ms min/med" "PSS MB min/med"
}
summary_row() {
    printf '%-44s %7s/%-7s %7s/%-7s %6s/%-6s\n' "$2" "$(column_min "$1" 1)" "$(column_median "$1" 1)" \
        "$(column_min "$1" 2)" "$(column_median "$1" 2)" "$(column_min "$1" 3)" "$(column_median "$1" 3)"
}

# The median ratio ours / peer of a column, and its verdict against a goal.
#   judge <ours side> <peer side> <column> <what> <goal>
judge() {
    r=$(ratio "$(column_median "$1" "$3")" "$(column_median "$2" "$3")")
    echo "$4 ours / $2 (medians): $r (goal <= $5: $(verdict "$r" "$5"))"
}

# The number of pages of a TIFF, as tiffinfo counts them.
tiff_pages() { tiffinfo "$1" 2>/dev/null | grep -c '^TIFF Directory'; }
# The number of pages of a PDF, as pdfinfo counts them.
pdf_pages() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }'; }

# Whether the TIFF $1 has $2 pages, every one compressed as $3 (as tiffinfo
# names the scheme); says what is wrong when not.
tiff_pages_are() {
    [ "$(tiff_pages "$1")" = "$2" ] || { echo "$1: $(tiff_pages "$1") pages, not $2"; return 1; }
    others=$(tiffshape "$1" | awk -v c="$3" '$2 != c' | wc -l)
    [ "$others" = 0 ] || { echo "$1: $others pages not compressed as $3"; return 1; }
}

# Whether the TIFFs $1 and $2 have the same pixel sizes, page by page, to a
# pixel: a page box of a fraction of a point is rounded by one side and
# rounded up by the other. Counts the pages a pixel apart, and shows the first
# differences when they are more.
same_pixel_sizes() {
    tiffshape "$1" | awk '{ print $1 }' >"$1.sizes"
    tiffshape "$2" | awk '{ print $1 }' >"$2.sizes"
    [ "$(wc -l <"$1.sizes")" = "$(wc -l <"$2.sizes")" ] || { echo "page counts differ"; return 1; }
    paste -d ' ' "$1.sizes" "$2.sizes" | awk '
        function off(a, b) { return a > b ? a - b : b - a }
        { split($1, o, "x"); split($2, p, "x")
          if (off(o[1], p[1]) > 1 || off(o[2], p[2]) > 1) { far++; if (far <= 6) print "    page " NR ": " $1 " and " $2 }
          else if ($1 != $2) near++ }
        END { if (far) { print "pixel sizes differ on " far " pages (ours, then the peer'"'"'s)"; exit 1 }
              print "pixel sizes the same page by page" (near ? ", " near " pages a pixel apart" : "") }'
}

# Whether the PDFs $1 and $2 have the same page sizes, page by page; shows the
# first differences when not.
same_page_sizes() {
    pdfinfo -f 1 -l 99999 "$1" | awk '/size:/ { print $4 "x" $6 }' >"$1.sizes"
    pdfinfo -f 1 -l 99999 "$2" | awk '/size:/ { print $4 "x" $6 }' >"$2.sizes"
    cmp -s "$1.sizes" "$2.sizes" && return 0
    echo "page sizes differ page by page (< $1, > $2):"
    diff "$1.sizes" "$2.sizes" | grep '^[<>]' | head -6 | sed 's/^/    /'
    return 1
}

# The median ratio ours / peer of a column, for scale. $1 ours, $2 peer,
# $3 column, $4 what it is.
scale_ratio() {
    echo "$4 ours / $2 (medians): $(ratio "$(column_median "$1" "$3")" "$(column_median "$2" "$3")")"
}
