#!/usr/bin/env python3
"""The journal at a clinic's size: a journal of years of sessions written by journal_generator
(made once and kept), then what a user does with it, each run on a fresh copy:
  - veltro-export of every record, --list, a year and one subject: wall and CPU time, peak RSS
    (VmHWM from /proc, and the kernel's own count at exit);
  - the window: Ctrl+H until the sessions window paints, a subject filter, a subject over time,
    CSV and PDF, each while a record arrives every 100 ms: time to answer, the longest
    record->acknowledgement meanwhile, peak RSS;
  - a flood: a recorder fills the same journal as fast as it is acknowledged while the window,
    its sessions window open, keeps reading; the write-ahead log's largest size.
Prints one table; every figure is the median of the runs with their spread.

Usage: scale_bench.py BIN_DIR WORK_DIR JOURNAL_CACHE SESSIONS RUNS FLOOD_SECONDS"""

import collections
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import time


def measure(argv, stdout):
    """Runs argv to its end: (wall s, CPU s, peak RSS MB). The peak is VmHWM from /proc while
    it runs and the kernel's count at its end, whichever is higher."""
    start = time.monotonic()
    with open(os.devnull, "wb") as quiet:
        proc = subprocess.Popen(argv, stdout=stdout, stderr=quiet)
    peak_kb = 0
    status = "/proc/%d/status" % proc.pid
    while True:
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak_kb = max(peak_kb, int(line.split()[1]))
        except OSError:
            pass
        pid, code, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            break
        time.sleep(0.002)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(code)
    if proc.returncode != 0:
        sys.stderr.write("%s failed (%d)\n" % (" ".join(argv), proc.returncode))
    return wall, usage.ru_utime + usage.ru_stime, max(peak_kb, usage.ru_maxrss) / 1024.0


def journal_size(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    records = db.execute("SELECT count(*) FROM records").fetchone()[0]
    sessions = db.execute("SELECT count(*) FROM sessions").fetchone()[0]
    db.close()
    return sessions, records, os.path.getsize(path)


def main():
    bin_dir, work, cache, sessions, runs, flood = sys.argv[1:7]
    runs, flood = int(runs), int(flood)
    if not os.path.exists(cache + ".complete"):
        os.makedirs(os.path.dirname(cache) or ".", exist_ok=True)
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(cache + suffix):
                os.remove(cache + suffix)
        sys.stderr.write("writing a journal of %s sessions once (it is kept in %s)\n" %
                         (sessions, cache))
        subprocess.run([os.path.join(bin_dir, "journal_generator"), "--out", cache,
                        "--sessions", sessions], check=True, stdout=subprocess.DEVNULL)
        open(cache + ".complete", "w").close()
    n_sessions, n_records, n_bytes = journal_size(cache)

    figures = collections.defaultdict(list)
    export = os.path.join(bin_dir, "veltro-export")
    journal = os.path.join(work, "clinic.sqlite3")
    for run in range(1, runs + 1):
        sys.stderr.write("clinic's size: run %d of %d\n" % (run, runs))
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(journal + suffix):
                os.remove(journal + suffix)
        shutil.copyfile(cache, journal)
        out_path = os.path.join(work, "export.out")
        for name, args in (("all", ["--since", "2000-01-01"]), ("list", ["--list"]),
                           ("year", ["--since", "2026-01-01"]),
                           ("subject", ["--subject", "S-01234"])):
            with open(out_path, "wb") as out:
                wall, cpu, rss = measure([export, "--journal", journal] + args, out)
            figures["export_%s_s" % name].append(wall)
            figures["export_%s_cpu_s" % name].append(cpu)
            figures["export_%s_rss_mb" % name].append(rss)
            if name == "all":
                with open(out_path, "rb") as f:
                    rows = sum(1 for _ in f) - 1
                figures["export_all_records_per_s"].append(rows / wall)
        os.remove(out_path)

        actions = ["sessions", "filter S-0", "filter S-00001", "select 0", "trend",
                   "export %s/subject.csv" % work, "pdf %s/session.pdf" % work, "filter"]
        driver = [os.path.join(bin_dir, "turnaround_driver"), "--records", "0",
                  "--actions", ";".join(actions),
                  "--target", "window=%s --journal %s" % (os.path.join(bin_dir, "veltro"),
                                                          journal)]
        if run == 1 and flood > 0:
            # Once: the flood grows the journal by about as much again.
            driver += ["--wal", journal + "-wal", "--flood", "recorder=%d" % flood,
                       "--headless", "recorder=%s --journal %s --device {pty}" %
                       (os.path.join(bin_dir, "veltro-record"), journal)]
        xrun = [] if os.environ.get("DISPLAY") else ["xvfb-run", "-a", "-s",
                                                     "-screen 0 1280x1024x24"]
        proc = subprocess.run(xrun + driver, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
        for line in proc.stdout.decode().splitlines():
            parts = line.split()
            if len(parts) == 3:
                figures["%s_%s" % (parts[0], parts[1])].append(float(parts[2]))
        for line in proc.stderr.decode().splitlines():
            if "QStandardPaths" not in line and "propagateSizeHints" not in line and \
                    "!!!!" not in line:
                sys.stderr.write(line + "\n")
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(journal + suffix):
            os.remove(journal + suffix)

    def cell(name, scale=1.0, fmt="%.2f"):
        values = [v * scale for v in figures.get(name, []) if v >= 0]
        if not values:
            return "-"
        med = statistics.median(values)
        if len(values) == 1:
            return fmt % med
        return (fmt + " (" + fmt + "-" + fmt + ")") % (med, min(values), max(values))

    print()
    print("At a clinic's size: %s sessions, %s records, %.0f MB, %.1f bytes per record; "
          "%d run(s), each cell: median (min-max)" %
          ("{:,}".format(n_sessions), "{:,}".format(n_records), n_bytes / 1e6,
           n_bytes / max(n_records, 1), runs))
    print("| what the user does | budget | time (s) | CPU (s) | peak RSS (MB) | "
          "longest record->ack (ms) |")
    print("|---|---|---|---|---|---|")
    for name, label, budget in (
            ("all", "veltro-export --since 2000-01-01 (every record as CSV)",
             "RSS <= 64 MB, >= 500,000 records/s"),
            ("list", "veltro-export --list", "<= 0.3 s, <= 32 MB"),
            ("year", "veltro-export --since 2026-01-01", "<= 0.3 s, <= 64 MB"),
            ("subject", "veltro-export --subject S-01234", "about 0.03 s")):
        extra = ""
        if name == "all":
            extra = " (%s records/s)" % cell("export_all_records_per_s", fmt="%.0f")
        print("| %s | %s | %s%s | %s | %s | |" % (
            label, budget, cell("export_%s_s" % name), extra, cell("export_%s_cpu_s" % name),
            cell("export_%s_rss_mb" % name, fmt="%.0f")))
    for action, label, budget in (
            ("sessions", "Ctrl+H until the sessions window has painted (read: answered)",
             "<= 0.5 s to the paint, RSS <= 80 MB, ack < 50 ms"),
            ("filter", "subject filter \"S-0\" (nearly every session)", "<= 0.1 s, ack < 50 ms"),
            ("filter_2", "subject filter \"S-00001\" (500 sessions)", "<= 0.1 s, ack < 50 ms"),
            ("select", "a session of the subject shown", "ack < 50 ms"),
            ("trend", "subject over time, 500 sessions", "<= 0.2 s, ack < 50 ms"),
            ("export", "CSV of the subject's 500 sessions", "ack < 50 ms"),
            ("pdf", "PDF report of the session", "ack < 50 ms"),
            ("filter_3", "filter cleared", "ack < 50 ms")):
        time_cell = cell("window_action_%s_ms" % action, 1e-3, "%.3f")
        if action == "sessions":
            time_cell = "%s (%s)" % (cell("window_action_sessions_painted_ms", 1e-3, "%.3f"),
                                     time_cell)
        print("| %s | %s | %s | | %s | %s |" % (
            label, budget, time_cell, cell("window_action_%s_peak_rss_mb" % action, fmt="%.0f"),
            cell("window_action_%s_ack_max_us" % action, 1e-3, "%.1f")))
    if flood > 0:
        print("| %d s flood by a recorder (%s records/s), the sessions window reading | "
              "WAL < 64 MB, ack < 50 ms | | | WAL %s MB | %s |" % (
                  flood, cell("recorder_flood_records_per_s", fmt="%.0f"),
                  cell("wal_max_mb", fmt="%.1f"),
                  cell("window_flood_ack_max_us", 1e-3, "%.1f")))


if __name__ == "__main__":
    main()
