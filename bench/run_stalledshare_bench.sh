#!/bin/sh
# Documents on a share that stops answering: a FUSE mount of a folder
# (../shared/tools/slow-mount --direct-io --stall) where calls on the files
# its flag names never return, and their callers cannot be ended, as on a
# network share whose server went away. Three kinds of share, one mount each
# (--stall-calls): reads past the first 64 KB stall ("read"), open() stalls
# too ("open"), or every call stalls, the name's look-up and stat among them
# ("all"). Every run that reads sources takes a good local file, the stalled
# file on the share and another good local file, each run a whole process
# (stalledshare_bench): the list, the merged TIFF, the merged PDF, Bates and
# the optimizer; then, where every call stalls, twenty files in a folder of
# the share between the two good ones (one stretch for the share, not one
# each); and a Quit, then the Stop command, 5 s into each run while a call
# sleeps; then the hot folder, on the share, with the stalled file among
# two good ones (where every call stalls too), and a hot folder that is itself
# a folder of the share where every call stalls, each for a while, then
# stopped. Last, Save In on a writable mount of the share (--writable,
# every call stalling: its creates, writes, renames and removes too), three
# good local files in: a merged TIFF, a merged PDF and one TIFF per file, the
# share going away as the run begins its second file, or gone before the run
# starts, each run through, then stopped (Stop) and quit 5 s in; once the
# share answers again its folder must hold no work file (".folvane-…") and
# every output under a real name whole, and each output at most one line.
# FOLVANE_BENCH_ONLY=savein runs the Save In cases alone. Each case's
# outputs are checked (the good files' pages, qpdf --check, tiffinfo) and
# its lines counted before its figures are printed. Not part of CI.
#   bench/run_stalledshare_bench.sh [data folder]   (default: /tmp/folvane-stalledshare-bench)
# Needs /dev/fuse; installs the mount tool's Debian packages, fuse3 and
# python3-fusepy, when they are missing (the project itself needs neither).
# FOLVANE_BENCH_BUILD names another build folder (default: build-bench).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-stalledshare-bench}
build=${FOLVANE_BENCH_BUILD:-"$here/build-bench"}
bench_program=stalledshare_bench
. "$here/bench/fusemount.sh"

# A run before this one must not count among its outputs.
rm -rf "$data/out" "$data/src" "$data/local"
mkdir -p "$data/src" "$data/local" "$data/out" "$data/mnt"
"$bench" --make "$data/src" | grep '^made'
mv "$data/src/good1.pdf" "$data/src/good2.pdf" "$data/local/"
"$bench" --make-many "$data/src/gone" 20 | grep '^made'
flag="$data/flag"
mount_pid=
unmount() {
    [ -n "$mount_pid" ] || return 0
    : >"$flag.release"
    sleep 2
    kill "$mount_pid" 2>/dev/null || true
    wait "$mount_pid" 2>/dev/null || true
    umount -l "$data/mnt" 2>/dev/null || true
    mount_pid=
}
trap unmount EXIT
# Mounts the share with its calls of the kind given stalling on the files
# whose path holds the text given.
# $1 the calls that stall, $2 the flag's text (none: no flag yet), then more
# options of the mount tool.
mount_share() {
    unmount
    kind=$1 text=$2
    shift 2
    if [ -n "$text" ]; then printf '%s' "$text" >"$flag"; else rm -f "$flag"; fi
    rm -f "$flag.release"
    "$mount_tool" "$data/src" "$data/mnt" 100000000 --direct-io "$@" --stall "$flag" --stall-calls "$kind" \
        >/dev/null 2>&1 &
    mount_pid=$!
    # A folder no flag names: looking at it never stalls.
    await_mount "$data/mnt/gone"
}
m="$data/mnt"
l="$data/local"

# The good files' pages in what a case wrote: 2 each, 4 in all.
good_pages() {
    case $1 in
    "") echo $(($(grep -c '^row .*good[12].pdf pages 2' "$2" || true) * 2)) ;;
    *.tif) tiffinfo "$1" 2>/dev/null | grep -c '^TIFF Directory' || true ;;
    *All.pdf) qpdf --check "$1" >/dev/null 2>&1 && pdfinfo "$1" | sed -n 's/^Pages: *//p' ;;
    *)
        n=0
        for f in "$1"/good1* "$1"/good2* "$1"/Compressed_good1* "$1"/Compressed_good2*; do
            [ -f "$f" ] || continue
            p=$(qpdf --check "$f" >/dev/null 2>&1 && pdfinfo "$f" | sed -n 's/^Pages: *//p')
            n=$((n + ${p:-0}))
        done
        echo "$n"
        ;;
    esac
}

# The pages of the good files' TIFFs in folder $1.
hot_pages() {
    n=0
    for f in "$1"/good1.tif "$1"/good2.tif; do
        [ -f "$f" ] || continue
        n=$((n + $(tiffinfo "$f" 2>/dev/null | grep -c '^TIFF Directory' || true)))
    done
    echo "$n"
}

# The hot folder $2 watched for $3 s, then stopped: it must say at least one
# line of a stalled file or folder (at most $4), and the good files' TIFFs
# must hold $5 pages ("any": as many as came). The good files lie on the
# stalled file's share, taken at once with the stalled one: those that reach
# the share before it are converted (and stay, the mount is read-only), the
# others meet the share held gone and stay for a later look; where every call
# stalls, the look at their folder stalls too and none is taken.
hot_case() {
    key=$1 hot=$2 seconds=$3 lines=$4 pages=$5
    log="$data/out/$key.log"
    "$bench" --hotfolder "$hot" "$data/out/$key" "$seconds" >"$log" 2>/dev/null || true
    said=$(grep -c 'stopped answering' "$log" || true)
    last=$(grep 'stopped answering' "$log" | tail -n1 | sed 's/^line \([0-9.]*\) s: .*/\1/')
    ended=$(sed -n 's/^ended \([0-9.]*\) s after the stop$/\1/p' "$log")
    held=$(sed -n 's/^children let go and not ended //p' "$log")
    good=$(hot_pages "$data/out/$key")
    if [ "$said" -ge 1 ] && [ "$said" -le "$lines" ] && [ -n "$ended" ] &&
        { [ "$good" = "$pages" ] || [ "$pages" = any ]; }; then
        printf '%-30s %2s line(s), the last after %5s s; good pages %s; stop ended in %s s; helpers asleep %s\n' \
            "  hot folder" "$said" "${last:--}" "$good" "$ended" "$held"
    else
        printf '%-30s FAILED (%s lines, at most %s, good pages %s of %s, ended %s)\n' "  hot folder" "$said" "$lines" \
            "$good" "$pages" "${ended:-never}"
        grep '^line\|^row' "$log" | sed 's/^/    /'
    fi
}

# case key, its name, the output it checks (empty: the rows), the lines of
# stalled files it must give, then the command.
run_case() {
    key=$1 name=$2 output=$3 lines=$4
    shift 4
    log="$data/out/$key.log"
    "$bench" "$@" >"$log" 2>/dev/null || true
    said=$(grep -c 'stopped answering' "$log" || true)
    last=$(grep 'stopped answering' "$log" | tail -n1 | sed 's/^line \([0-9.]*\) s: .*/\1/')
    seconds=$(sed -n 's/^seconds //p' "$log")
    held=$(sed -n 's/^children let go and not ended //p' "$log")
    ended=$(sed -n 's/^ended \([0-9.]*\) s after the stop$/\1/p' "$log")
    good=$(good_pages "$output" "$log")
    case $key in
    quit-* | stop-*)
        if [ -n "$ended" ]; then
            printf '%-30s ended %5s s after the stop\n' "$name" "$ended"
        else
            printf '%-30s FAILED (did not end)\n' "$name"
        fi
        return
        ;;
    esac
    if [ "$said" = "$lines" ] && [ "${good:-0}" = 4 ]; then
        printf '%-30s %2s line(s), the last after %5s s; good pages 4; run %5s s; helpers asleep %s\n' \
            "$name" "$said" "$last" "$seconds" "$held"
    else
        printf '%-30s FAILED (%s lines, at most %s, good pages %s of 4)\n' "$name" "$said" "$lines" "${good:-0}"
        grep '^line\|^row' "$log" | sed 's/^/    /'
    fi
}

if [ "${FOLVANE_BENCH_ONLY:-}" = savein ]; then
    kinds=
else
    kinds="read open all"
fi
# shellcheck disable=SC2086
for kind in $kinds; do
    # The hot folder's PDFs go once converted: a fresh set for each share.
    rm -rf "$data/src/hot"
    mkdir -p "$data/src/hot"
    cp "$l/good1.pdf" "$l/good2.pdf" "$data/src/stalled.pdf" "$data/src/hot/"
    mount_share "$kind" stalled
    files="$l/good1.pdf $m/stalled.pdf $l/good2.pdf"
    echo "calls that stall: $kind"
    run_case "list-$kind" "  list" "" 1 --list $files
    run_case "tiff-$kind" "  merged TIFF" "$data/out/tiff-$kind/All.tif" 1 --merged-tiff "$data/out/tiff-$kind" $files
    run_case "pdf-$kind" "  merged PDF" "$data/out/pdf-$kind/All.pdf" 1 --merged-pdf "$data/out/pdf-$kind" $files
    run_case "bates-$kind" "  Bates" "$data/out/bates-$kind" 1 --bates "$data/out/bates-$kind" $files
    run_case "optimizer-$kind" "  optimizer" "$data/out/optimizer-$kind" 1 --optimizer "$data/out/optimizer-$kind" $files
    hot_pages=any
    [ "$kind" != all ] || hot_pages=0
    # A line for each file and one for the folder at most.
    hot_case "hot-$kind" "$m/hot" 50 4 "$hot_pages"
    for what in list merged-tiff merged-pdf bates optimizer; do
        if [ "$what" = list ]; then
            run_case "quit-$what-$kind" "  quit: $what" "" 0 --stop-after 5 --list $files
        else
            run_case "quit-$what-$kind" "  quit: $what" "$data/out/quit-$what-$kind" 0 --stop-after 5 "--$what" \
                "$data/out/quit-$what-$kind" $files
            run_case "stop-$what-$kind" "  Stop: $what" "$data/out/stop-$what-$kind" 0 --press-stop-after 5 \
                "--$what" "$data/out/stop-$what-$kind" $files
        fi
    done
done

if [ "${FOLVANE_BENCH_ONLY:-}" != savein ]; then
mount_share all gone/
many="$l/good1.pdf $(cd "$data/src/gone" && ls *.pdf | sed "s|^|$m/gone/|" | tr '\n' ' ') $l/good2.pdf"
echo "every call stalls, twenty files in a folder of the share"
# shellcheck disable=SC2086
{
    run_case many-list "  list" "" 20 --list $many
    run_case many-tiff "  merged TIFF" "$data/out/many-tiff/All.tif" 20 --merged-tiff "$data/out/many-tiff" $many
    run_case many-pdf "  merged PDF" "$data/out/many-pdf/All.pdf" 20 --merged-pdf "$data/out/many-pdf" $many
    run_case many-bates "  Bates" "$data/out/many-bates" 20 --bates "$data/out/many-bates" $many
    run_case many-optimizer "  optimizer" "$data/out/many-optimizer" 20 --optimizer "$data/out/many-optimizer" $many
}

rm -rf "$data/src/away"
mkdir -p "$data/src/away"
cp "$l/good1.pdf" "$l/good2.pdf" "$data/src/away/"
mount_share all away
echo "every call stalls, the hot folder is a folder of the share"
hot_case hot-away "$m/away" 45 1 0
fi

# Save In on the share. Nothing stalls until the flag names a row's folder
# (savein/<row>): before the run starts ("gone"), or from the bench as the
# run begins its second file ("mid-run").
unmount
rm -rf "$data/src/savein"
mkdir -p "$data/src/savein"
mount_share all "" --writable
cp "$l/good1.pdf" "$l/good3.pdf"
files="$l/good1.pdf $l/good2.pdf $l/good3.pdf"
filecalls_program="$build/Folvane.app/Contents/MacOS/filecalls"

# How many of the processes $1 still run.
helpers_alive() {
    n=0
    for p in $1; do
        [ ! -d "/proc/$p" ] || n=$((n + 1))
    done
    echo "$n"
}

# The file-call helpers of process $1 (another benchmark may run helpers of
# this build at the same time).
helpers_of() {
    for exe in /proc/[0-9]*/exe; do
        [ "$(readlink "$exe" 2>/dev/null)" = "$filecalls_program" ] || continue
        proc=${exe%/exe}
        if [ "$(sed 's/^.*) //' "$proc/stat" 2>/dev/null | cut -d' ' -f2)" = "$1" ]; then
            echo "${proc#/proc/}"
        fi
    done
}

# The calls the helpers $1 sleep in: the call's name (x86-64 numbers) and
# the path of each file they hold open on the mount.
helper_calls() {
    for p in $1; do
        proc=/proc/$p
        call=$(cut -d' ' -f1 "$proc/syscall" 2>/dev/null)
        case $call in
        0) call=read ;; 1) call=write ;; 3) call=close ;; 4) call=stat ;; 6) call=lstat ;;
        18) call=pwrite64 ;; 74) call=fsync ;; 75) call=fdatasync ;; 77) call=ftruncate ;;
        82) call=rename ;; 83) call=mkdir ;; 87) call=unlink ;; 257) call=openat ;;
        258) call=mkdirat ;; 262) call=newfstatat ;; 263) call=unlinkat ;; 264) call=renameat ;;
        280) call=utimensat ;; 316) call=renameat2 ;; 326) call=copy_file_range ;; 332) call=statx ;;
        47) call=recvmsg ;; 217) call=getdents64 ;; 91) call=fchmod ;; 93) call=fchown ;; 40) call=sendfile ;;
        esac
        held=$(for fd in "$proc"/fd/*; do readlink "$fd"; done 2>/dev/null | grep "$m/" | sed "s|$m/savein/||" | tr '\n' ' ')
        # An idle helper waits for its next request on its pipe.
        case $call in read | recvmsg) [ -n "$held" ] || continue ;; esac
        printf '%s(%s) ' "$call" "${held% }"
    done
}

# What each thread of process $1 sleeps in, for a run that did not end.
stuck_threads() {
    for task in /proc/"$1"/task/*; do
        echo "    thread $(cat "$task/comm" 2>/dev/null) wchan $(cat "$task/wchan" 2>/dev/null)"
        # The path an open() or stat that sleeps was asked for.
        python3 - "$1" "$task" <<'PY' 2>/dev/null || true
import sys
call = open(sys.argv[2] + "/syscall").read().split()
if call[0] in ("257", "262", "332", "2", "4", "6"):
    at = int(call[2 if call[0] in ("257", "262", "332") else 1], 16)
    text = b""
    with open("/proc/" + sys.argv[1] + "/mem", "rb") as mem:
        # A page at a time: the name may end right before an unmapped one.
        while b"\0" not in text and len(text) < 4096:
            mem.seek(at + len(text))
            text += mem.read(4096 - (at + len(text)) % 4096)
    print("      call %s on %s, flags %s" % (call[0], text.split(b"\0")[0].decode(), call[3]))
PY
        sed 's/^/      /' "$task/stack" 2>/dev/null | head -n 12
    done
}

# Whether the output $1 in the Save In folder is whole, with $2 pages.
whole() {
    case $1 in
    *.tif | *.TIF) [ "$(tiffinfo "$1" 2>&1 >/dev/null | grep -c -i error)" = 0 ] &&
        [ "$(tiffinfo "$1" 2>/dev/null | grep -c '^TIFF Directory')" = "$2" ] ;;
    *.pdf) qpdf --check "$1" >/dev/null 2>&1 && [ "$(pdfinfo "$1" 2>/dev/null | sed -n 's/^Pages: *//p')" = "$2" ] ;;
    *) false ;;
    esac
}

# Row $1, its name $2, the bench's command for it $3, its outputs' names $4
# and their pages $5, when the share goes ("mid-run" or "gone"), then what
# ends it: "" (it runs through), "stop" or "quit" 5 s in.
save_case() {
    key=$1 name=$2 what=$3 outputs=$4 pages=$5 when=$6 ends=$7
    dir="$data/src/savein/$key"
    log="$data/out/save-$key.log"
    rm -f "$flag" "$flag.release"
    mkdir -p "$dir"
    set --
    case $ends in
    stop) set -- --press-stop-after 5 ;;
    quit) set -- --stop-after 5 ;;
    esac
    if [ "$when" = gone ]; then
        printf '%s' "savein/$key" >"$flag"
    else
        set -- "$@" --share-goes "$flag" "savein/$key"
    fi
    started=$(date +%s%N)
    # shellcheck disable=SC2086
    "$bench" "$@" --on-share "--$what" "$m/savein/$key" $files >"$log" 2>/dev/null &
    pid=$!
    waited=0
    calls=
    helpers=
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 900 ]; do
        sleep 0.1
        waited=$((waited + 1))
        # Where the helper sleeps, 3 s in.
        if [ "$waited" = 30 ]; then
            helpers=$(helpers_of "$pid")
            calls=$(helper_calls "$helpers")
        fi
    done
    stuck=
    if kill -0 "$pid" 2>/dev/null; then
        stuck=$(stuck_threads "$pid")
        # A process asleep on the share ends, even killed, only once the
        # share answers.
        : >"$flag.release"
        kill -9 "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
    wall=$(( ($(date +%s%N) - started) / 1000000 ))
    wall=$(printf '%d.%d' $((wall / 1000)) $((wall % 1000 / 100)))
    held=$(sed -n 's/^children let go and not ended //p' "$log")
    ended=$(sed -n 's/^ended \([0-9.]*\) s after the stop$/\1/p' "$log")
    went=$(sed -n 's/^share went away at \([0-9.]*\) s$/\1/p' "$log")
    # The share answers again; a helper let go finishes its call, takes its
    # work name away and ends.
    : >"$flag.release"
    sleep 4
    after=$(helpers_alive "$helpers")
    found=$(ls -A "$dir" | tr '\n' ' ')
    faults=
    [ -z "$stuck" ] || faults="$faults; the run did not end in 90 s"
    [ "$when" = gone ] || [ -n "$went" ] || faults="$faults; the share never went"
    case $ends in stop | quit) [ -n "$ended" ] || faults="$faults; did not end after the stop" ;; esac
    for f in $(ls -A "$dir"); do
        case $f in
        .folvane-*) faults="$faults; work file $f left" ;;
        *) whole "$dir/$f" "$pages" || faults="$faults; $f not whole" ;;
        esac
    done
    said=0
    for out in $outputs; do
        n=$(grep -c "^line [0-9.]* s: $out could not be saved" "$log" || true)
        said=$((said + n))
        [ "$n" -le 1 ] || faults="$faults; $n lines for $out"
        # An output put in place must not have been said lost, unless its
        # line says it is put in place once the folder answers.
        if [ -f "$dir/$out" ] && grep "^line [0-9.]* s: $out could not be saved" "$log" |
            grep -qv 'put in place once the folder answers'; then
            faults="$faults; $out said lost but placed"
        fi
        if [ -z "$ends" ] && [ ! -f "$dir/$out" ] && [ "$n" = 0 ]; then
            faults="$faults; $out neither placed nor said"
        fi
    done
    # A folder on a share that stopped answering is never said not to exist.
    if grep -q '^line .*does not exist' "$log"; then
        faults="$faults; a line says the folder does not exist"
    fi
    case $ends in stop | quit) [ -z "$ended" ] || [ "${ended%.*}" -lt 2 ] || faults="$faults; slow to end" ;; esac
    if [ -z "$ends" ] && [ "${wall%.*}" -ge 60 ]; then
        faults="$faults; more than one stuck stretch"
    fi
    case $ends in
    "") stopped="-" ;;
    *) stopped="${ended:-never} s" ;;
    esac
    verdict=OK
    [ -z "$faults" ] || verdict="FAULT${faults}"
    printf '%-34s run %5s s; share went %5s; helper sleeps in %s; helpers asleep %s (alive after release %s); %-4s ended %s after it; %s line(s); Save In after: %s; %s\n' \
        "$name" "$wall" "${went:-before}" "${calls:-nothing}" "${held:-?}" "$after" "${ends:--}" "$stopped" "$said" "${found:-empty}" "$verdict"
    grep '^line' "$log" | sed 's/^line /      at /'
    [ -z "$stuck" ] || echo "$stuck"
    rm -f "$flag"
}

echo "Save In on the share, every call stalling (writable mount)"
for when in mid-run gone; do
    for ends in "" stop quit; do
        label=$when
        [ -z "$ends" ] || label="$when, $ends 5 s in"
        row="$when-${ends:-through}"
        save_case "tiff-$row" "  merged TIFF, $label" merged-tiff All.tif 6 "$when" "$ends"
        save_case "pdf-$row" "  merged PDF, $label" merged-pdf All.pdf 6 "$when" "$ends"
        save_case "each-$row" "  TIFF per file, $label" tiff-per-file "good1.TIF good2.TIF good3.TIF" 2 \
            "$when" "$ends"
    done
done
