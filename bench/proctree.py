#!/usr/bin/python3
"""Runs a command as a whole process and measures it the way the benchmark
scripts compare programs: wall time from before the process starts to after it
ends, the CPU time of the process and every descendant it waited for, and the
peak of the summed proportional set size (PSS) of the process and all its
descendants (page helpers, child tools, xargs workers), sampled every 50 ms
from /proc/<pid>/smaps_rollup.

This process makes itself the subreaper of the tree: a descendant whose
parent ended without waiting for it comes here rather than to init, so it is
still sampled, its processor time is still counted, and the run is over only
when the last of them has ended, not when the command's own process has.

    proctree.py [--interval MS] [--log FILE] -- command [args...]

Prints one line: "wall_ms <n> cpu_ms <n> pss_mb <n> procs <n> rc <n> at_peak
<name>=<MB>,...", where procs is the most processes of the tree seen at once and
at_peak splits the peak by process name. The command's own output
goes to FILE (default: discarded).
"""
import ctypes
import os
import resource
import subprocess
import sys
import threading
import time


def children(pid):
    """The pids of the process's children, from every thread's children list
    (a child belongs to the thread that started it)."""
    kids = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return kids
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/children") as f:
                kids.extend(int(k) for k in f.read().split())
        except OSError:
            pass
    return kids


def tree(root):
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children(pid))
    return out


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return 0


PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"proctree.py: cannot become the tree's subreaper: {os.strerror(ctypes.get_errno())}")


def main():
    args = sys.argv[1:]
    interval, log = 0.05, os.devnull
    while args and args[0] != "--":
        if args[0] == "--interval":
            interval = float(args[1]) / 1000
            args = args[2:]
        elif args[0] == "--log":
            log = args[1]
            args = args[2:]
        else:
            sys.exit("usage: proctree.py [--interval MS] [--log FILE] -- command [args...]")
    command = args[1:]
    become_subreaper()
    me = os.getpid()
    peak = {"pss": 0, "procs": 0, "split": {}}
    # A shell that ran other commands and then exec'd this one hands over
    # their time as this process's children's: only what comes after counts.
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(log, "wb") as out:
        start = time.monotonic()
        child = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT)
        done = threading.Event()

        def sample():
            while not done.is_set():
                # The command and any orphan of its tree: every child of
                # this process, this process itself left out.
                pids = [p for p in tree(me) if p != me]
                sizes = [(comm(p), pss_kb(p)) for p in pids]
                total = sum(kb for _, kb in sizes)
                if total > peak["pss"]:
                    split = {}
                    for name, kb in sizes:
                        split[name] = split.get(name, 0) + kb
                    peak["pss"], peak["split"] = total, split
                peak["procs"] = max(peak["procs"], len(pids))
                done.wait(interval)

        sampler = threading.Thread(target=sample)
        sampler.start()
        _, status, _ = os.wait4(child.pid, 0)
        # Orphans of the tree that still run belong to the run.
        while True:
            try:
                os.wait()
            except ChildProcessError:
                break
        wall = time.monotonic() - start
        done.set()
        sampler.join()
    rc = os.waitstatus_to_exitcode(status)
    # Every process this one waited for (the command, and the orphans it
    # adopted), each with the descendants it waited for in turn.
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = usage.ru_utime + usage.ru_stime - before.ru_utime - before.ru_stime
    print(f"wall_ms {wall * 1000:.0f} cpu_ms {cpu * 1000:.0f} pss_mb {peak['pss'] / 1024:.0f} "
          f"procs {peak['procs']} rc {rc} at_peak "
          + ",".join(f"{name}={kb / 1024:.0f}" for name, kb in sorted(peak["split"].items())))


if __name__ == "__main__":
    main()
