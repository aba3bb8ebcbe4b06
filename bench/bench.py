#!/usr/bin/env python3
"""Runs the measurements of scripts/bench and prints one table; the table,
with the date and the machine, also replaces the generated section of
docs/performance.md (between its bench markers; the text around them stays).

Everything is compared with 7-Zip on the same archives in the same run, as
ratios: absolute times on shared machines are noisy, so each figure is the
best of several runs, taken in turns with its reference.

Wine runs expect WINEPREFIX, HOME and DISPLAY to be set up by the caller."""

import argparse
import atexit
import datetime
import glob
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MIB = 1024 * 1024
VIEW_SETTLES = 0.3  # seconds after the finished view's handler still counted
SEVENZIP = "7zz"
# Wine-server requests of the worker side per installed file of the realistic
# package before decoding and writing overlapped: count_requests on the
# installer_bench built with the one-thread package code (16 December 2026).
REQUESTS_BEFORE = 47834 / 2858
# The whole installation's goals: beside 7zdec x + xcopy /E, and beside 7zdec
# x alone into the installation directory (one pass, an extractor's floor).
GOAL_PEER = 0.40
GOAL_ONE_PASS = 0.60
# What the installer decodes its package on (package/extraction_task.cpp):
# a lane per block, at most one per processor thread and eight.
LARGEST_LANE_COUNT = 8
GOAL_FIRST_FRAME = 0.6  # seconds from the process's start


# --- running and timing ------------------------------------------------------

def run_timed(cmd, cwd=None, env=None):
    """Wall seconds, peak resident KiB and output of one child process.
    The output goes to files, so a talkative child never blocks on a pipe."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        begin = time.perf_counter()
        child = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - begin
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        text = out.read().decode(errors="replace")
        if child.returncode != 0:
            sys.exit(f"{' '.join(cmd)} failed ({child.returncode}):\n{text}\n{err.read().decode(errors='replace')}")
    return seconds, usage.ru_maxrss, text


def settle():
    """Writes back what earlier runs left dirty, so no run pays for another's."""
    subprocess.run(["sync"], check=True)


def archive_layout(archive):
    """Unpacked bytes, file count and unpacked size of each folder (solid block)."""
    out = subprocess.run([SEVENZIP, "l", "-slt", archive], check=True, capture_output=True, text=True,
                         env=dict(os.environ, LC_ALL="C.UTF-8")).stdout
    body = out.partition("\n----------\n")[2]
    blocks, files, total = {}, 0, 0
    for entry in body.split("\n\n"):
        props = dict(line.split(" = ", 1) for line in entry.splitlines() if " = " in line)
        # The first word of Attributes holds the Windows flags; D marks a folder.
        if "Path" not in props or "D" in props.get("Attributes", "").split(" ")[0]:
            continue
        size = int(props.get("Size") or 0)
        files += 1
        total += size
        if props.get("Block", "") != "":
            blocks[props["Block"]] = blocks.get(props["Block"], 0) + size
    return {"bytes": total, "files": files, "folders": blocks, "packed": os.path.getsize(archive)}


# --- 1. decoding -------------------------------------------------------------

def measure_decoding(name, archive, driver, runs):
    times = {"plovix": [], "7zz t -mmt=1": [], "7zz t": []}
    unpacked = None
    for _ in range(runs):
        seconds, _, out = run_timed([driver, archive])
        fields = out.split()
        if not fields or fields[0] != "ok":
            sys.exit(f"the native driver failed on {archive}: {out}")
        unpacked = int(fields[3])
        times["plovix"].append(seconds)
        times["7zz t -mmt=1"].append(run_timed([SEVENZIP, "t", "-mmt=1", "-bso0", "-bsp0", archive])[0])
        times["7zz t"].append(run_timed([SEVENZIP, "t", "-bso0", "-bsp0", archive])[0])
    best = {tool: min(values) for tool, values in times.items()}
    return {"name": name, "unpacked": unpacked, "best": best, "ratio": best["plovix"] / best["7zz t -mmt=1"]}


# --- 2 to 4. the installer under Wine ----------------------------------------

def runs_program(pid, name):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return name.encode() in f.read()
    except OSError:
        return False


class Sampler(threading.Thread):
    """Reads VmRSS and VmHWM of process `pid` every 10 ms until it ends, from
    the moment it runs the program `name`: the `wine` command execs Wine's
    loader, which runs the Windows program in that same process."""

    def __init__(self, pid, name):
        super().__init__(daemon=True)
        self.pid = pid
        self.name = name
        self.samples = []  # (time, rss KiB, hwm KiB)
        self.done = threading.Event()

    def run(self):
        while not self.done.is_set() and not runs_program(self.pid, self.name):
            time.sleep(0.001)
        path = f"/proc/{self.pid}/status"
        while not self.done.is_set():
            try:
                with open(path) as f:
                    status = f.read()
            except OSError:
                return
            rss = re.search(r"^VmRSS:\s+(\d+)", status, re.M)
            hwm = re.search(r"^VmHWM:\s+(\d+)", status, re.M)
            if rss and hwm:
                self.samples.append((time.time(), int(rss.group(1)), int(hwm.group(1))))
            time.sleep(0.01)


def parse_trace(path):
    """The probe's records (bench/installer/bench_probe.h), times in seconds."""
    trace = {"events": [], "ticks": [], "waits": [], "typefaces": [], "parts": []}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "event":
                trace["events"].append((parts[1], int(parts[2]), int(parts[3]), int(parts[4]) / 1e6, int(parts[5]) / 1e6))
            elif parts[0] == "tick":
                trace["ticks"].append(int(parts[1]) / 1e6)
            elif parts[0] == "wait":
                trace["waits"].append((int(parts[1]) / 1e6, int(parts[2]) / 1e6))
            elif parts[0] in ("typeface", "part"):
                trace[parts[0] + "s"].append((" ".join(parts[3:]), int(parts[1]) / 1e6, int(parts[2]) / 1e6))
            elif parts[0] == "frame":
                trace["frame"] = (int(parts[1]) / 1e6, int(parts[2]) / 1e6)
            else:
                trace[parts[0]] = int(parts[1]) / 1e6
    return trace


def first_event(trace, name):
    for event in trace["events"]:
        if event[0] == name:
            return event
    sys.exit(f"the installer never handled {name}; events: {[e[0] for e in trace['events'][-3:]]}")


def last_copy_figure(trace, complete):
    """The handling of the copy's last figure (done == total) before the
    finished view's: where the finishing steps begin, whether they run in
    that view's handler or on the worker before it is posted. Without one
    (no files, or an installer that never reported it) the last copy event."""
    copy_events = [e for e in trace["events"] if e[0] in ("CopyStarted", "CopyProgress") and e[3] <= complete[3]]
    final = [e for e in copy_events if e[0] == "CopyProgress" and e[1] == e[2]]
    if final:
        return final[-1]
    if copy_events:
        return copy_events[-1]
    sys.exit("the installer handled no copy event before the finished view")


def longest_gap(trace, begin, end):
    """The longest time between two timer ticks from the first tick after
    `begin` up to the first tick after `end`, as (seconds, first tick)."""
    ticks = [t for t in trace["ticks"] if t >= begin]
    after = [t for t in ticks if t > end]
    ticks = [t for t in ticks if t <= end] + after[:1]
    if len(ticks) < 2:
        return None, None
    gap, at = max((b - a, a) for a, b in zip(ticks, ticks[1:]))
    return gap, at


def phase_of(span, phases):
    """The phase that overlaps the span [a, b] most."""
    a, b = span
    return max(phases, key=lambda p: min(b, p[2]) - max(a, p[1]))[0]


# Every installation goes into the same directory: the default one, which an
# update also finds recorded; the unattended run names it with /DIR, and the
# one-pass reference unpacks into it.
INSTALL_DIRECTORY = "C:\\Program Files\\Tavrenco\\Plovix"


def install_paths(prefix):
    """The installation directory (which holds the installer's staging
    folder) and any staging folder earlier installers left in Program
    Files."""
    program_files = os.path.join(prefix, "drive_c", "Program Files")
    return [os.path.join(program_files, "Tavrenco", "Plovix")] + glob.glob(
        os.path.join(program_files, "Install-Plovix-*"))


def empty_install_directory():
    """Removes the installation directory and staging leftovers; the
    directory's Unix path."""
    paths = install_paths(os.environ["WINEPREFIX"])
    for folder in paths:
        shutil.rmtree(folder, ignore_errors=True)
    return paths[0]


def count_files(folder):
    return sum(len(files) for _, _, files in os.walk(folder))


def run_installer(exe, work, label, lanes=None):
    """One update-mode installation from an empty installation directory;
    with `lanes`, the installer is told the processor has that many threads."""
    empty_install_directory()
    prefix = os.environ["WINEPREFIX"]
    trace_path = os.path.join(work, f"trace-{label}.txt")
    if os.path.exists(trace_path):
        os.remove(trace_path)
    env = dict(os.environ, PLOVIX_BENCH_TRACE=trace_path)
    if lanes:
        env["PLOVIX_BENCH_LANES"] = str(lanes)
    settle()
    launched = time.time()
    child = subprocess.Popen(["wine", exe, "update"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sampler = Sampler(child.pid, os.path.basename(exe))
    sampler.start()
    try:
        child.wait(timeout=600)
    finally:
        sampler.done.set()
        if child.poll() is None:
            child.kill()
    sampler.join()
    if not os.path.exists(trace_path):
        sys.exit(f"{exe} wrote no trace")
    if not sampler.samples:
        sys.exit(f"no memory figures: process {child.pid} never ran {exe}")
    trace = parse_trace(trace_path)
    trace["launched"] = launched
    trace["samples"] = sampler.samples
    with open(os.path.join(work, f"memory-{label}.txt"), "w") as f:
        f.write("".join(f"{t:.3f} {rss} {hwm}\n" for t, rss, hwm in sampler.samples))
    trace["installed_files"] = count_files(install_paths(prefix)[0])
    return trace


def run_unattended(exe, work, label=None):
    """An unattended installation (/S /DIR) into the empty installation
    directory, timed from outside from the process's start to its end; it
    must end by itself with exit code 0. Without a label no trace is written
    and the probe stays out; with one, the run's phases are added."""
    target = empty_install_directory()
    env = {k: v for k, v in os.environ.items() if k != "PLOVIX_BENCH_TRACE"}
    if label:
        env["PLOVIX_BENCH_TRACE"] = os.path.join(work, f"trace-{label}.txt")
    settle()
    launched = time.time()
    seconds, rss, _ = run_timed(["wine", exe, "/S", f"/DIR={INSTALL_DIRECTORY}"], env=env)
    figures = {"total": seconds, "peak_kib": rss, "installed_files": count_files(target)}
    if label:
        trace = parse_trace(env["PLOVIX_BENCH_TRACE"])
        started = first_event(trace, "ExtractionStarted")
        copy = first_event(trace, "CopyStarted")
        complete = first_event(trace, "InstallComplete")
        copied = last_copy_figure(trace, complete)
        trace["launched"] = launched
        figures.update(startup_parts=startup_figures(trace))
        figures.update(startup=started[3] - launched, extraction=copy[3] - started[3], copy=copied[3] - copy[3],
                       finishing=complete[3] - copied[3], view_handler=complete[4] - complete[3],
                       ending=launched + seconds - complete[4])
    return figures


def startup_figures(trace):
    """The start-up as the probe saw it, in seconds from the launch: until
    the program's own code ran (Wine), until JUCE handed over (its message
    manager, OLE included), the installer's initialise, the wait for the
    first paint and the paint, and the typefaces made on the way."""
    launched = trace["launched"]
    frame = trace.get("frame")
    figures = {
        "wine": trace["entered"] - launched,
        "juce": trace["start"] - trace["entered"],
        "message_manager": trace["juce"] - trace["main"],
        "initialise": trace["initialised"] - trace["start"],
        "typefaces": sum(end - begin for _, begin, end in trace["typefaces"]),
        "typeface_count": len(trace["typefaces"]),
        "typefaces_in_paint": sum(end - begin for _, begin, end in trace["typefaces"]
                                  if frame and begin >= frame[0]),
    }
    if frame:
        figures.update(frame_wait=frame[0] - trace["initialised"], paint=frame[1] - frame[0],
                       frame=frame[1] - launched)
    else:
        figures.update(frame_wait=None, paint=None, frame=None)
    return figures


def installer_figures(trace):
    started = first_event(trace, "ExtractionStarted")
    copy = first_event(trace, "CopyStarted")
    complete = first_event(trace, "InstallComplete")
    copied = last_copy_figure(trace, complete)
    # The finished view is painted after its handler, when the queue allows.
    gap, gap_at = longest_gap(trace, started[3], complete[4] + VIEW_SETTLES)
    events_gap = max((b - a for a, b in zip(trace["ticks"], trace["ticks"][1:])
                      if a >= started[3] and b <= copied[4]), default=0)
    longest_wait = max((ran - posted for posted, ran in trace["waits"]
                        if started[3] <= posted <= complete[4] + VIEW_SETTLES), default=0)
    before = [s for s in trace["samples"] if s[0] <= started[3]]
    phases = [("extraction", started[3], copy[3]), ("copy", copy[3], copied[3]),
              ("finishing steps", copied[3], complete[3]),
              ("finished view's handler", complete[3], complete[4]),
              ("finished view", complete[4], complete[4] + VIEW_SETTLES)]
    phase = phase_of((gap_at, gap_at + gap), phases) if gap is not None else "?"
    return {
        "total": complete[4] - trace["launched"],
        "to_initialise": trace["start"] - trace["launched"],
        "startup": started[3] - trace["launched"],
        "startup_parts": startup_figures(trace),
        "extraction": copy[3] - started[3],
        "copy": copied[3] - copy[3],
        # From the copy's last figure to the finished view's handler, and
        # that handler: the steps run in one or the other.
        "finishing": complete[3] - copied[3],
        "view_handler": complete[4] - complete[3],
        "events": len(trace["events"]),
        "progress_events": sum(1 for e in trace["events"] if e[0] in ("ExtractionProgress", "CopyProgress")),
        "peak_kib": max((s[2] for s in trace["samples"]), default=0),
        "before_kib": before[-1][1] if before else 0,
        "gap": gap,
        "gap_phase": phase,
        "events_gap": events_gap,
        "longest_wait": longest_wait,
        "installed_files": trace["installed_files"],
    }


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_worker_steps(exe, archive):
    """The worker's steps alone under Wine (bench/installer/worker_steps.cpp),
    and the extraction taken apart into decoding alone and writing alone."""
    target = os.path.join(os.environ["WINEPREFIX"], "drive_c", "worker-steps")
    shutil.rmtree(target, ignore_errors=True)
    settle()
    _, _, out = run_timed(["wine", exe, windows_path(archive), "C:\\worker-steps"])
    fields = out.split()
    if len(fields) != 10 or fields[0] != "decode":
        sys.exit(f"worker_steps failed: {out}")
    figures = {"decode": float(fields[1]), "write": float(fields[3]), "extract": float(fields[5]),
               "copy": float(fields[7]), "remove": float(fields[9]), "installed_files": count_files(target)}
    shutil.rmtree(target, ignore_errors=True)
    return figures


def peer_install(sdk_exe, archive):
    """The honest peer under the same Wine, in the same prefix: the LZMA SDK's
    own 7z extraction example unpacks into one folder, Wine's xcopy /E copies
    that into another."""
    drive = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    unpacked = os.path.join(drive, "peer", "unpacked")
    installed = os.path.join(drive, "peer", "installed")
    shutil.rmtree(os.path.join(drive, "peer"), ignore_errors=True)
    os.makedirs(unpacked)
    settle()
    extract, rss, _ = run_timed(["wine", sdk_exe, "x", windows_path(archive)], cwd=unpacked)
    copy, _, _ = run_timed(["wine", "xcopy", "/E", "/I", "/Q", "/Y", "C:\\peer\\unpacked", "C:\\peer\\installed"])
    files = sum(len(names) for _, _, names in os.walk(installed))
    shutil.rmtree(os.path.join(drive, "peer"), ignore_errors=True)
    return {"extract": extract, "copy": copy, "total": extract + copy, "peak_kib": rss, "installed_files": files}


def peer_direct(sdk_exe, archive):
    """The floor an extractor reaches: the SDK's `7zdec x` run straight into
    the empty installation directory, in one pass."""
    target = empty_install_directory()
    os.makedirs(target)
    settle()
    seconds, rss, _ = run_timed(["wine", sdk_exe, "x", windows_path(archive)], cwd=target)
    figures = {"total": seconds, "peak_kib": rss, "installed_files": count_files(target)}
    empty_install_directory()
    return figures


# The start-up program's variants (bench/installer/startup_parts.cpp): as the
# installer does it, and as it would be without the window's drop shadow.
STARTUP_VARIANTS = (("as built", []), ("no drop shadow", ["shadow=off"]))


class DesktopKeeper:
    """Keeps Wine's desktop process running, as Windows' desktop always is:
    Wine ends it a second after the last program with a window, and the next
    program's first window then waits about half a second for a new one
    (inside OleInitialize, at JUCE's start). A process of the start-up
    program that holds its hidden window, ended by its own pid."""

    def __init__(self, exe):
        self.exe = exe
        self.child = None

    def start(self):
        env = {k: v for k, v in os.environ.items() if k != "PLOVIX_BENCH_TRACE"}
        self.child = subprocess.Popen(["wine", self.exe, "hold"], env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        time.sleep(3)
        if self.child.poll() is not None:
            sys.exit(f"{self.exe} hold ended at once ({self.child.returncode})")

    def stop(self):
        if self.child is None:
            return
        if self.child.poll() is None:
            self.child.kill()
            self.child.wait()
        self.child = None
        # Until Wine has closed its desktop process.
        time.sleep(2)


def run_startup_parts(exe, work, label, switches):
    """One run of the start-up program; its parts and stamps in seconds from
    the launch."""
    trace_path = os.path.join(work, f"startup-{label}.txt")
    if os.path.exists(trace_path):
        os.remove(trace_path)
    settle()
    launched = time.time()
    run_timed(["wine", exe] + switches, env=dict(os.environ, PLOVIX_BENCH_TRACE=trace_path))
    if not os.path.exists(trace_path):
        sys.exit(f"{exe} wrote no trace")
    trace = parse_trace(trace_path)
    trace["launched"] = launched
    figures = startup_figures(trace)
    figures["ole"] = trace["ole"] - trace["main"]
    figures["parts"] = {name: end - begin for name, begin, end in trace["parts"]}
    figures["to_frame_from_start"] = trace["frame"][1] - trace["start"]
    return figures


def best_parts(runs):
    """Each figure of the start-up program's runs at its best (smallest)."""
    best = {k: min(r[k] for r in runs) for k in runs[0] if k != "parts"}
    best["parts"] = {name: min(r["parts"][name] for r in runs) for name in runs[0]["parts"]}
    return best


REQUEST = re.compile(r"^([0-9a-f]+): ([a-z_0-9]+)\( ")
# What waiting for and waking another thread costs under Wine.
HAND_OVER = ("select", "release_semaphore", "set_event", "reset_event", "event_op")
CREATE_FILE = re.compile(r'^([0-9a-f]+): create_file\( .*name=L"([^"]*)"')


def count_requests(exe, work, label):
    """One installation with the Wine server tracing every request (-d1),
    counted per thread of the worker side: the threads that open anything
    in the staging folder (the worker and the thread that writes the files),
    less each process's first thread (the installer's message thread, which
    removes the staging folder at exit). Also the requests that hand work between threads."""
    trace = os.path.join(work, f"requests-{label}.txt")
    subprocess.run(["wineserver", "-k"], check=False)
    subprocess.run(["wineserver", "-w"], check=False)
    with open(trace, "w") as out:
        server = subprocess.Popen(["wineserver", "-f", "-p", "-d1"], stderr=out)
        try:
            run_installer(exe, work, label)
        finally:
            subprocess.run(["wineserver", "-k"], check=False)
            server.wait()
    subprocess.run(["wineserver", "-p"], check=True)
    requests, worker_side, first_threads, waits = {}, set(), set(), {}
    with open(trace, errors="replace") as f:
        for line in f:
            m = REQUEST.match(line)
            if not m:
                continue
            tid, name = m.group(1), m.group(2)
            requests[tid] = requests.get(tid, 0) + 1
            if name == "init_first_thread":
                first_threads.add(tid)
            elif name in HAND_OVER:
                waits[tid] = waits.get(tid, 0) + 1
            c = CREATE_FILE.match(line)
            if c and "Install-Plovix" in c.group(2):
                worker_side.add(tid)
    worker_side -= first_threads
    return {"threads": {tid: requests[tid] for tid in sorted(worker_side, key=lambda t: -requests[t])},
            "hand_over": sum(waits.get(tid, 0) for tid in worker_side)}


def dictionary_bytes(archive):
    """The largest LZMA or LZMA2 dictionary of the archive's folders, as
    `7zz l -slt` names it: "LZMA2:24" (2^24 bytes) or "LZMA2:384k"."""
    out = subprocess.run([SEVENZIP, "l", "-slt", archive], check=True, capture_output=True, text=True,
                         env=dict(os.environ, LC_ALL="C.UTF-8")).stdout
    largest = 0
    for size, unit in re.findall(r"\bLZMA2?:(\d+)([kmg]?)\b", out):
        value = int(size)
        largest = max(largest, value * {"k": 1 << 10, "m": 1 << 20, "g": 1 << 30}[unit] if unit else 1 << value)
    return largest


# --- the report ----------------------------------------------------------------

def machine():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = re.search(r"^model name\s*:\s*(.+)$", f.read(), re.M).group(1)
    except (OSError, AttributeError):
        pass
    with open("/proc/meminfo") as f:
        memory = int(re.search(r"MemTotal:\s+(\d+)", f.read()).group(1)) // 1024
    wine = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    sevenzip = subprocess.run([SEVENZIP], capture_output=True, text=True).stdout.strip().splitlines()[0]
    return (f"{cpu}, {os.cpu_count()} cores, {memory // 1024} GiB; {platform.system()} {platform.release()}; "
            f"{wine}; {sevenzip.split(':')[0].strip()}")


def fmt_s(seconds):
    return f"{seconds * 1000:.0f} ms" if seconds < 1 else f"{seconds:.2f} s"


def mb_s(count, seconds):
    return f"{count / 1e6 / seconds:.0f} MB/s"


def mib(kib):
    return f"{kib / 1024:.0f} MiB"


def verdict(ok):
    return "met" if ok else "**missed**"


def memory_bound(mem):
    """What docs/performance.md states: the image, the program before its
    extraction, and per lane its dictionary (never more than the largest
    folder) and 12 MiB (two writer batches of 4 MiB, the decoder's buffers),
    and 20 MiB for the archive's index and everything else."""
    per_lane = min(mem["dictionary"], mem["folder"]) + 12 * MIB
    return mem["image"] + mem["baseline_kib"] * 1024 + mem["lanes"] * per_lane + 20 * MIB


def memory_row(label, p, mem):
    bound = memory_bound(mem)
    return (
        f"3. Peak resident memory, {label}",
        f"{mib(p['peak_kib'])} peak",
        f"bound {bound / MIB:.0f} MiB = image {mem['image'] / MIB:.0f} MiB + the same program around the default "
        f"package before its extraction {mib(mem['baseline_kib'])} + {mem['lanes']} lane(s) × (dictionary "
        f"{min(mem['dictionary'], mem['folder']) / MIB:.0f} MiB + 12 MiB) + 20 MiB; {mem['blocks']} blocks, the "
        f"largest {mem['folder'] / MIB:.0f} MiB"
        + (f"; peer {mib(mem['peer_kib'])}" if mem.get("peer_kib") else ""),
        f"{p['peak_kib'] / 1024:.0f} of {bound / MIB:.0f} MiB", "≤ bound", verdict(p["peak_kib"] * 1024 <= bound))


def installation_rows(label, p, n, d, judged=True):
    """The windowed update-mode installation beside the two-step peer and
    beside one extraction pass; the goals are the realistic package's, the
    other packages' rows only compare."""
    ratio = p["total"] / n["total"]
    one_pass = p["total"] / d["total"]
    return [(
        f"2. Installation under Wine, update mode, {label}",
        f"{fmt_s(p['total'])} from start to finished view: start-up {fmt_s(p['startup'])} to the first event "
        f"(first frame at {fmt_s(p['startup_parts']['frame'] or 0)}), extraction {fmt_s(p['extraction'])}, "
        f"placement {fmt_s(p['copy'])}, finishing steps {fmt_s(p['finishing'])} (from the placement's last "
        f"figure to the finished view's handler), that handler {fmt_s(p['view_handler'])}; {p['events']:,} "
        f"events, {p['progress_events']:,} of them progress",
        f"peer under the same Wine: the SDK's `7zdec x` {fmt_s(n['extract'])} + `xcopy /E` {fmt_s(n['copy'])} "
        f"= {fmt_s(n['total'])}",
        f"{ratio:.2f} (extraction {p['extraction'] / n['extract']:.2f})",
        f"≤ {GOAL_PEER:.2f}" if judged else "(compared)", verdict(ratio <= GOAL_PEER) if judged else ""), (
        f"2. The same installation beside one extraction pass, {label}",
        f"{fmt_s(p['total'])}, as above",
        f"the SDK's `7zdec x` straight into the empty installation directory: {fmt_s(d['total'])}",
        f"{one_pass:.2f}", f"≤ {GOAL_ONE_PASS:.2f}" if judged else "(compared)",
        verdict(one_pass <= GOAL_ONE_PASS) if judged else "")]


def report(results, runs, when, where, load):
    rows = []
    for d in results["decoding"]:
        best = d["best"]
        rows.append((
            f"1. Decoding, {d['label']}",
            f"{fmt_s(best['plovix'])}, {mb_s(d['unpacked'], best['plovix'])}",
            f"`7zz t -mmt=1` {fmt_s(best['7zz t -mmt=1'])}, {mb_s(d['unpacked'], best['7zz t -mmt=1'])}; "
            f"`7zz t` {fmt_s(best['7zz t'])}, {mb_s(d['unpacked'], best['7zz t'])}",
            f"{d['ratio']:.2f}", "≤ 1.10", verdict(d["ratio"] <= 1.10)))
    inst = results.get("install")
    if inst:
        p, n, d, u = inst["plovix"], inst["peer"], inst["direct"], inst["unattended"]
        up = u["phases"]
        rows += installation_rows(inst["label"], p, n, d)
        one = inst["one_lane"]
        rows.append((
            f"2. The same installation decoding on one lane, {inst['label']}",
            f"{fmt_s(p['total'])} on {inst['memory']['lanes']} lanes (extraction {fmt_s(p['extraction'])})",
            f"itself told the processor has one thread: {fmt_s(one['total'])} (extraction "
            f"{fmt_s(one['extraction'])})",
            f"{p['total'] / one['total']:.2f} (extraction {p['extraction'] / one['extraction']:.2f})",
            "(breakdown)", ""))
        for other in results.get("more_installations", []):
            rows += installation_rows(other["label"], other["plovix"], other["peer"], other["direct"], judged=False)
        rows.append((
            f"2u. Unattended installation (`/S /DIR=`), process start to exit, {inst['label']}",
            f"{fmt_s(u['total'])}, exit code 0, no window. Once more with the probe: {fmt_s(up['total'])}, of "
            f"which start-up to the first event {fmt_s(up['startup'])} (Wine {fmt_s(up['startup_parts']['wine'])}, "
            f"JUCE's start {fmt_s(up['startup_parts']['juce'])}, the installer's initialise "
            f"{fmt_s(up['startup_parts']['initialise'])}), extraction {fmt_s(up['extraction'])}, "
            f"placement {fmt_s(up['copy'])}, finishing steps {fmt_s(up['finishing'] + up['view_handler'])}, from the "
            f"last event to the process's end {fmt_s(up['ending'])}",
            f"`7zdec x` + `xcopy /E` {fmt_s(n['total'])}",
            f"{u['total'] / n['total']:.2f}", f"≤ {GOAL_PEER:.2f}", verdict(u["total"] / n["total"] <= GOAL_PEER)))
        rows.append((
            f"2u. The same unattended installation beside one extraction pass, {inst['label']}",
            f"{fmt_s(u['total'])}",
            f"`7zdec x` straight into the empty installation directory {fmt_s(d['total'])}",
            f"{u['total'] / d['total']:.2f}", f"≤ {GOAL_ONE_PASS:.2f}", verdict(u["total"] / d["total"] <= GOAL_ONE_PASS)))
        w = inst["steps"]
        rows.append((
            "2a. The same worker steps under Wine without window and event delivery",
            f"extraction {fmt_s(w['extract'])} beside its two parts alone: decoding {fmt_s(w['decode'])}, "
            f"writing {fmt_s(w['write'])} (sum {fmt_s(w['decode'] + w['write'])}, longer "
            f"{fmt_s(max(w['decode'], w['write']))}); placement {fmt_s(w['copy'])}; the staging folder removed "
            f"after it {fmt_s(w['remove'])}",
            f"`7zdec x` {fmt_s(n['extract'])}, `xcopy /E` {fmt_s(n['copy'])}",
            f"extraction {w['extract'] / max(w['decode'], w['write']):.2f} of the longer part, "
            f"{w['extract'] / (w['decode'] + w['write']):.2f} of the sum; the window and its events cost "
            f"{fmt_s(max(p['extraction'] - w['extract'], 0))} + {fmt_s(max(p['copy'] - w['copy'], 0))}",
            "(breakdown)", ""))
        q = inst["requests"]
        per_file = sum(q["threads"].values()) / q["files"]
        threads = ", ".join(f"{count / q['files']:.1f}" for count in q["threads"].values())
        before = (f"before decoding and writing overlapped: {REQUESTS_BEFORE:.2f}" if REQUESTS_BEFORE is not None
                  else "before decoding and writing overlapped: not counted by this script")
        rows.append((
            f"2b. Wine-server requests of the worker side per installed file, {inst['label']}",
            f"{per_file:.2f} per file over both phases ({sum(q['threads'].values()):,} requests; "
            f"{len(q['threads'])} threads: {threads}); "
            f"handing work between threads {q['hand_over']} requests, {q['hand_over'] / q['files']:.2f} per file",
            before, f"{per_file:.2f}", "not above before",
            verdict(per_file <= REQUESTS_BEFORE) if REQUESTS_BEFORE is not None else "not judged"))
        rows.append(memory_row(inst["label"], p, inst["memory"]))
    huge = results.get("huge")
    if huge:
        rows.append(memory_row(huge["label"], huge["plovix"], huge["memory"]))
    for r in results["responsiveness"]:
        p = max(r["runs"], key=lambda f: f["gap"])
        per_run = ", ".join(f"{f['gap'] * 1000:.0f}" for f in r["runs"])
        while_events = ", ".join(f"{f['events_gap'] * 1000:.0f}" for f in r["runs"])
        finishing = ", ".join(f"{f['finishing'] * 1000:.0f}" for f in r["runs"])
        handler = ", ".join(f"{f['view_handler'] * 1000:.0f}" for f in r["runs"])
        waits = ", ".join(f"{f['longest_wait'] * 1000:.0f}" for f in r["runs"])
        events = "/".join(sorted({f"{f['events']:,}" for f in r["runs"]}))
        rows.append((
            f"4. Longest timer gap, {r['label']}",
            f"{p['gap'] * 1000:.0f} ms (in the {p['gap_phase']}); by run {per_run} ms. While the "
            f"{events} events arrived: {while_events} ms; from the placement's last figure to the finished view's "
            f"handler: {finishing} ms; that handler: {handler} ms; "
            f"longest wait of a message posted every 10 ms: {waits} ms",
            "10 ms timer on the message thread",
            f"{p['gap'] * 1000:.0f} ms", "≤ 50 ms", verdict(p["gap"] <= 0.050)))

    start = results.get("startup")
    if start:
        f = start["installer"]
        rows.append((
            f"5. Start-up to the first frame, update mode, {start['label']}",
            f"{fmt_s(f['frame'])} from the process's start to the first painted frame: Wine until the program's "
            f"code runs {fmt_s(f['wine'])}, JUCE's start {fmt_s(f['juce'])} (its message manager, OLE included, "
            f"{fmt_s(f['message_manager'])}), the installer's initialise {fmt_s(f['initialise'])} (of which the "
            f"{f['typeface_count']} typefaces {fmt_s(f['typefaces'])}), waiting for the first paint "
            f"{fmt_s(f['frame_wait'])} (the installation already started), the paint {fmt_s(f['paint'])}; "
            f"by run {', '.join(fmt_s(r['frame']) for r in start['installer_runs'])}; "
            + "; ".join(f"{name}: {fmt_s(value)}" for name, value in start["others"]),
            "the installer's initialise taken apart: 5a",
            fmt_s(f["frame"]), f"≤ {GOAL_FIRST_FRAME:.1f} s", verdict(f["frame"] <= GOAL_FIRST_FRAME)))
        parts = start["parts"]["as built"]
        named = parts["parts"]
        pieces = ("redirection trust", "package version", "desktop user token", "first log line")

        def variant(name):
            v = start["parts"][name]
            return (f"{name}: window made {fmt_s(v['parts']['window made'])}, shown {fmt_s(v['parts']['window shown'])}, to the frame "
                    f"{fmt_s(v['to_frame_from_start'])} from initialise, {fmt_s(v['frame'])} from the launch")

        rows.append((
            "5a. The start-up one piece at a time: the installer's functions called in its order by "
            "`startup_parts`, each once, cold, in a fresh process, the typefaces and the display factory "
            "ahead of the window; best of each",
            f"Wine {fmt_s(parts['wine'])}; JUCE's start {fmt_s(parts['juce'])} (OLE {fmt_s(parts['ole'])}); "
            f"redirection trust, package version, desktop user's token and first log line "
            f"{fmt_s(sum(named[n] for n in pieces))}; install records {fmt_s(named['install records'])}; "
            f"typefaces {fmt_s(named['typefaces'])}; the display factory, adapters and outputs (what JUCE's "
            f"window asks for, the program's stand-in) {fmt_s(named['display adapters'])}; window made "
            f"{fmt_s(named['window made'])}; page built {fmt_s(named['page built'])}; window shown {fmt_s(named['window shown'])}; running product "
            f"{fmt_s(named['running product'])}; installing view and installation directory held "
            f"{fmt_s(named['installing view'] + named['installation directory held'])}; then waiting for the "
            f"paint {fmt_s(parts['frame_wait'])}, the paint {fmt_s(parts['paint'])}",
            "what-ifs, each in its own processes, in turns: " + "; ".join(variant(name) for name, _ in STARTUP_VARIANTS)
            + f". Without Wine's desktop process running (every other figure is taken with it running, as "
            f"Windows' always is): OLE {fmt_s(start['without_desktop']['ole'])}, JUCE's start "
            f"{fmt_s(start['without_desktop']['juce'])}",
            f"{fmt_s(parts['to_frame_from_start'])} from initialise to the first frame", "(breakdown)", ""))

    lines = [f"Run of {when} on {where}; load average {load:.1f} at the end (other work on the machine). "
             f"Best of {runs} runs for the installations, of at least 5 for decoding; "
             "ratios are Plovix's time over the reference's.", "",
             "| Measure | Plovix | Reference | Ratio / figure | Goal | |",
             "|---|---|---|---|---|---|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines) + "\n"


BEGIN = "<!-- bench:begin (written by scripts/bench) -->"
END = "<!-- bench:end -->"


def write_doc(path, table):
    section = f"{BEGIN}\n{table}{END}"
    text = ""
    if os.path.exists(path):
        with open(path) as f:
            text = f.read()
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        text = head + section + rest.split(END, 1)[1]
    else:
        text = "# Performance\n\n" + section + "\n" + text
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--driver", required=True, help="the native decode_bench program")
    parser.add_argument("--default", required=True, help="the default (sample) package")
    parser.add_argument("--realistic", required=True, help="the 200 MB package")
    parser.add_argument("--files", required=True, help="the 10,000-file package")
    parser.add_argument("--huge", required=True, help="the package of one folder above 1.5 GiB")
    parser.add_argument("--installer", nargs=4, metavar=("DEFAULT_EXE", "REALISTIC_EXE", "FILES_EXE", "HUGE_EXE"),
                        required=True, help="the bench installer built around each package")
    parser.add_argument("--worker-steps", required=True, help="the worker_steps program")
    parser.add_argument("--startup-parts", required=True, help="the startup_parts program")
    parser.add_argument("--peer", required=True, help="the LZMA SDK's 7z extraction example (7zdec.exe)")
    parser.add_argument("--work", required=True, help="scratch folder on the disk of the Wine prefix")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--doc", help="the Markdown file whose bench section to replace")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    packages = (("default", args.default), ("realistic", args.realistic), ("files", args.files), ("huge", args.huge))
    layouts = {name: archive_layout(path) for name, path in packages}

    def label(name):
        layout = layouts[name]
        words = {"default": "default package", "realistic": "realistic package", "files": "10,000-file package",
                 "huge": "package of one large folder"}
        return (f"{words[name]} ({layout['bytes'] / 1e6:.0f} MB in {layout['files']} files, "
                f"{layout['packed'] / 1e6:.0f} MB packed)")

    def memory(name, exe):
        blocks = len(layouts[name]["folders"])
        return {"image": os.path.getsize(exe), "dictionary": dictionary_bytes(dict(packages)[name]),
                "folder": max(layouts[name]["folders"].values()), "blocks": blocks,
                "lanes": max(1, min(LARGEST_LANE_COUNT, os.cpu_count() or 1, blocks))}

    def beside_references(name, exe, archive):
        """The installation and its two references, in turns."""
        print(f"installation: {name}", file=sys.stderr)
        plovix_runs, peer_runs, direct_runs = [], [], []
        for i in range(args.runs):
            plovix_runs.append(installer_figures(run_installer(exe, args.work, f"{name}-{i}")))
            peer_runs.append(peer_install(args.peer, archive))
            direct_runs.append(peer_direct(args.peer, archive))
        for figures in plovix_runs + peer_runs + direct_runs:
            if figures["installed_files"] != layouts[name]["files"]:
                sys.exit(f"a run installed {figures['installed_files']} files, {name} has {layouts[name]['files']}")
        best = dict(min(plovix_runs, key=lambda f: f["total"]), peak_kib=max(f["peak_kib"] for f in plovix_runs))
        return {"label": label(name), "plovix": best, "runs": plovix_runs,
                "peer": {k: min(n[k] for n in peer_runs) for k in ("extract", "copy", "total", "peak_kib")},
                "direct": min(direct_runs, key=lambda f: f["total"])}

    results = {"decoding": [], "responsiveness": []}
    for name, path in (("default", args.default), ("realistic", args.realistic)):
        print(f"decoding: {name}", file=sys.stderr)
        runs = max(args.runs, 5) if name == "realistic" else max(args.runs, 10)
        d = measure_decoding(name, path, args.driver, runs)
        d["label"] = label(name)
        results["decoding"].append(d)

    default_exe, realistic_exe, files_exe, huge_exe = args.installer
    desktop = DesktopKeeper(args.startup_parts)
    # Also when a run fails and ends the script.
    atexit.register(desktop.stop)
    desktop.start()
    print("installation: realistic", file=sys.stderr)
    plovix_runs, peer_runs, direct_runs, unattended_runs, steps_runs, one_lane_runs = [], [], [], [], [], []
    for i in range(args.runs):
        plovix_runs.append(installer_figures(run_installer(realistic_exe, args.work, f"realistic-{i}")))
        one_lane_runs.append(installer_figures(run_installer(realistic_exe, args.work, f"realistic-one-lane-{i}",
                                                             lanes=1)))
        peer_runs.append(peer_install(args.peer, args.realistic))
        direct_runs.append(peer_direct(args.peer, args.realistic))
        unattended_runs.append(run_unattended(realistic_exe, args.work))
        steps_runs.append(run_worker_steps(args.worker_steps, args.realistic))
    layout = layouts["realistic"]
    for figures in plovix_runs + peer_runs + direct_runs + unattended_runs + steps_runs + one_lane_runs:
        if figures["installed_files"] != layout["files"]:
            sys.exit(f"a run installed {figures['installed_files']} files, the package has {layout['files']}")
    best = min(plovix_runs, key=lambda f: f["total"])
    best["peak_kib"] = max(f["peak_kib"] for f in plovix_runs)
    peer = {k: min(n[k] for n in peer_runs) for k in ("extract", "copy", "total", "peak_kib")}
    direct = min(direct_runs, key=lambda f: f["total"])
    unattended = min(unattended_runs, key=lambda f: f["total"])
    # Once more with the probe's trace, for its phases (not for its time).
    unattended["phases"] = run_unattended(realistic_exe, args.work, "unattended")
    if unattended["phases"]["installed_files"] != layout["files"]:
        sys.exit(f"the traced unattended run installed {unattended['phases']['installed_files']} files")
    steps = {k: min(n[k] for n in steps_runs) for k in ("decode", "write", "extract", "copy", "remove")}
    print("requests: realistic", file=sys.stderr)
    desktop.stop()
    requests = dict(count_requests(realistic_exe, args.work, "requests"), files=layout["files"])
    desktop.start()
    results["install"] = {
        "label": label("realistic"), "plovix": best, "peer": peer, "direct": direct, "unattended": unattended,
        "steps": steps, "requests": requests, "one_lane": min(one_lane_runs, key=lambda f: f["total"]),
        "memory": dict(memory("realistic", realistic_exe), peer_kib=peer["peak_kib"]),
    }

    print("start-up, one piece at a time", file=sys.stderr)
    variant_runs = {name: [] for name, _ in STARTUP_VARIANTS}
    for i in range(max(args.runs, 3)):
        for name, switches in STARTUP_VARIANTS:
            variant_runs[name].append(run_startup_parts(args.startup_parts, args.work, f"{i}-{'-'.join(switches)}",
                                                        switches))
    # And once without Wine's desktop process running, each a second after
    # it has gone.
    desktop.stop()
    cold_desktop = []
    for i in range(max(args.runs, 3)):
        cold_desktop.append(run_startup_parts(args.startup_parts, args.work, f"{i}-no-desktop", []))
        time.sleep(2)
    desktop.start()
    frames = [f["startup_parts"] for f in plovix_runs if f["startup_parts"]["frame"] is not None]
    if not frames:
        sys.exit("no run of the realistic package's installer painted a frame")
    results["startup"] = {
        "label": label("realistic"),
        "installer": min(frames, key=lambda f: f["frame"]),
        "installer_runs": frames,
        "parts": {name: best_parts(runs) for name, runs in variant_runs.items()},
        "without_desktop": best_parts(cold_desktop),
        "others": [],
    }

    huge = beside_references("huge", huge_exe, args.huge)
    files = beside_references("files", files_exe, args.files)
    results["more_installations"] = [files, huge]
    results["huge"] = {"label": label("huge"), "plovix": huge["plovix"], "memory": memory("huge", huge_exe)}

    for name, exe in (("default", default_exe), ("files", files_exe)):
        print(f"responsiveness: {name}", file=sys.stderr)
        runs = (files["runs"] if name == "files" else
                [installer_figures(run_installer(exe, args.work, f"{name}-{i}")) for i in range(args.runs)])
        results["responsiveness"].append({"label": label(name), "runs": runs})
        results["startup"]["others"].append(
            (f"{name} package's installer", min((f["startup_parts"]["frame"] for f in runs
                                                 if f["startup_parts"]["frame"] is not None), default=0)))
        if name == "default":
            baseline = statistics.median(f["before_kib"] for f in runs)
            for measured in (results["install"], results["huge"]):
                measured["memory"]["baseline_kib"] = baseline
    results["responsiveness"].append({"label": label("realistic"), "runs": plovix_runs})
    desktop.stop()

    when = datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")
    load = os.getloadavg()[0]
    # Kept so that the figures of a long run outlive a fault in the table below.
    with open(os.path.join(args.work, "results.json"), "w") as f:
        json.dump({"when": when, "runs": args.runs, "load": load, "results": results}, f, indent=1)
    table = report(results, args.runs, when, machine(), load)
    print(table)
    if args.doc:
        write_doc(args.doc, table)


if __name__ == "__main__":
    main()
