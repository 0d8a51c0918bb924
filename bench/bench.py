#!/usr/bin/env python3
"""Whole-program figures of the shell against floors measured in the same run.

Start-up (exec to the page's load event, as timestamped by the bench's own HTTPS server when the
page reports it), memory of the whole process tree once loaded, the page-call round trip and the
chunk path, each against the floor program of bench/ (and start-up also against WebKitGTK's
MiniBrowser), then the Google Benchmark functions. Prints one Markdown table.

Run it through scripts/bench, which builds the programs and gives it a private session bus.
"""

import argparse
import http.server
import json
import os
import queue
import shutil
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
PANEL_PATH = "/app/smart-home-ha"
PANEL_QUERY = "standalone=1&sv=1.2.0.3"
CHUNK_BYTES = 2 << 20


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---- the HTTPS server that serves the pages and timestamps their reports ----

class Server:
    def __init__(self, cert, key, pattern):
        self.page = b""
        self.pattern = pattern
        self.reports = queue.Queue()
        bench = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def send(self, status, body=b"", content_type="text/plain", isolated=False):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                if isolated:
                    # A cross-origin isolated page gets a finer clock.
                    self.send_header("Cross-Origin-Opener-Policy", "same-origin")
                    self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                if body:
                    self.wfile.write(body)

            def do_GET(self):
                path = urllib.parse.urlsplit(self.path).path
                if path == PANEL_PATH:
                    self.send(200, bench.page, "text/html; charset=utf-8", isolated=True)
                elif path == "/pattern.bin":
                    self.send(200, bench.pattern, "application/octet-stream")
                else:
                    self.send(404)

            def do_POST(self):
                received = time.monotonic_ns()
                url = urllib.parse.urlsplit(self.path)
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                self.send(204)
                if url.path == "/report":
                    kind = urllib.parse.parse_qs(url.query).get("kind", [""])[0]
                    bench.reports.put((kind, received, body))

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def origin(self):
        return "https://127.0.0.1:%d" % self.port

    def serve(self, page_file):
        with open(os.path.join(HERE, "pages", page_file), "rb") as f:
            self.page = f.read()
        while not self.reports.empty():
            self.reports.get_nowait()

    def wait_report(self, kind, timeout):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                got_kind, received, body = self.reports.get(timeout=left)
            except queue.Empty:
                return None
            if got_kind == kind:
                return received, json.loads(body or b"{}")

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# ---- processes ----

def process_table():
    parents = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        # The name may hold spaces and parentheses: the fields follow the last ")".
        fields = stat[stat.rfind(")") + 2:].split()
        parents[int(name)] = int(fields[1])
    return parents


def process_tree(root):
    parents = process_table()
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(p for p, parent in parents.items() if parent == pid)
    return tree


def minor_faults(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return None
    return int(stat[stat.rfind(")") + 2:].split()[7])


def cpu_seconds(pid):
    """User plus system time of one process so far."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return 0.0
    fields = stat[stat.rfind(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_time(pid):
    """When the process started (clock ticks after boot), or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return None
    fields = stat[stat.rfind(")") + 2:].split()
    return None if fields[0] == "Z" else int(fields[19])


def command_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def tree_memory(root):
    """PSS, RSS and USS (private pages) in MiB summed over the process tree, and the names."""
    kib = {"Pss:": 0, "Rss:": 0, "Private_Clean:": 0, "Private_Dirty:": 0}
    names = []
    for pid in process_tree(root):
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    field = line.split()
                    if field and field[0] in kib:
                        kib[field[0]] += int(field[1])
        except OSError:
            continue
        names.append(command_name(pid))
    uss = kib["Private_Clean:"] + kib["Private_Dirty:"]
    return kib["Pss:"] / 1024.0, kib["Rss:"] / 1024.0, uss / 1024.0, sorted(names)


class Program:
    """One of the measured programs: its command for a page address, and its own home."""

    def __init__(self, name, argv_for, home, env):
        self.name = name
        self.argv_for = argv_for
        self.home = home
        self.env = env
        for sub in (".config", ".cache", ".local/share", "runtime", "tmp"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        os.chmod(os.path.join(home, "runtime"), 0o700)

    def start(self, url, wrapper=()):
        env = dict(self.env)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "TMPDIR": os.path.join(self.home, "tmp"),
            "TELVO_SIGNIN_DIR": os.path.join(self.home, "signin"),
        })
        started = time.monotonic_ns()
        proc = subprocess.Popen(list(wrapper) + self.argv_for(url), env=env,
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return Running(proc, started)


class Running:
    def __init__(self, proc, started):
        self.proc = proc
        self.started = started
        self.signal_ns = None  # the floor's own load-finished line
        self.stderr = []
        threading.Thread(target=self._read_stdout, daemon=True).start()
        threading.Thread(target=self._read_stderr, daemon=True).start()

    def _read_stdout(self):
        for line in self.proc.stdout:
            parts = line.decode(errors="replace").split()
            if len(parts) == 2 and parts[0] == "load-finished" and self.signal_ns is None:
                self.signal_ns = int(parts[1])

    def _read_stderr(self):
        for line in self.proc.stderr:
            if len(self.stderr) < 50:
                self.stderr.append(line.decode(errors="replace").rstrip())

    def stop(self, first_signal=signal.SIGTERM):
        # Every descendant, each with its start time, so that a process id reused meanwhile by
        # someone else is never signalled.
        tree = [(p, start_time(p)) for p in process_tree(self.proc.pid) if p != self.proc.pid]
        self.proc.send_signal(first_signal)
        try:
            self.proc.wait(timeout=30 if first_signal == signal.SIGINT else 5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

        def alive():
            return [p for p, started in tree if started is not None and start_time(p) == started]

        # The web engine's processes end with their UI process; wait, then end any left.
        for sig, grace in ((signal.SIGTERM, 3), (signal.SIGKILL, 1)):
            deadline = time.monotonic() + grace
            while time.monotonic() < deadline and alive():
                time.sleep(0.05)
            for pid in alive():
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass


class Profiler:
    """perf record of a program's whole process tree during one run of a figure."""

    def __init__(self, directory):
        self.directory = directory
        self.proc = None
        if directory:
            os.makedirs(directory, exist_ok=True)

    def enabled(self):
        return bool(self.directory) and shutil.which("perf") is not None

    def wrapper(self, figure):
        """perf record of a whole start-up, the program being perf's child."""
        out = os.path.join(self.directory, figure + ".perf.data")
        return ["perf", "record", "-q", "-F", "2000", "-g", "-o", out, "--"]

    def start(self, running, figure):
        if not self.enabled():
            return
        # The web process starts a little after the UI process.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            tree = process_tree(running.proc.pid)
            if any(command_name(p).startswith("WebKitWebProces") for p in tree):
                break
            time.sleep(0.01)
        out = os.path.join(self.directory, figure + ".perf.data")
        self.proc = subprocess.Popen(["perf", "record", "-q", "-F", "2000", "-g", "-o", out, "-p",
                                      ",".join(str(p) for p in tree)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        if self.proc:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc = None


# ---- statistics ----

def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "n": len(values)}


def percentile(sorted_values, q):
    index = min(len(sorted_values) - 1, max(0, int(round(q * (len(sorted_values) - 1)))))
    return sorted_values[index]


# ---- the figures ----

def measure_startup(server, programs, runs, settle, profiler):
    server.serve("startup.html")
    url = server.origin() + PANEL_PATH + "?" + PANEL_QUERY
    results = {p.name: {"load_ms": [], "signal_ms": [], "pss_mb": [], "rss_mb": [], "uss_mb": [],
                        "processes": None, "failures": []} for p in programs}
    for run in range(runs + 1):  # run 0 warms each program's caches and is not counted
        order = programs[run % len(programs):] + programs[:run % len(programs)]
        for program in order:
            out = results[program.name]
            running = program.start(url)
            report = server.wait_report("load", 60)
            if report is None:
                out["failures"].append("no load report: " + " | ".join(running.stderr[-5:]))
                running.stop()
                continue
            load_ms = (report[0] - running.started) / 1e6
            time.sleep(settle)
            pss, rss, uss, names = tree_memory(running.proc.pid)
            signal_ms = None
            if running.signal_ns is not None:
                signal_ms = (running.signal_ns - running.started) / 1e6
            running.stop()
            if run == 0:
                continue
            out["load_ms"].append(load_ms)
            out["signal_ms"].append(signal_ms)
            out["pss_mb"].append(pss)
            out["rss_mb"].append(rss)
            out["uss_mb"].append(uss)
            out["processes"] = names
            log("start-up %-12s run %d: %.0f ms; PSS %.0f, RSS %.0f, USS %.0f MiB (%s)" %
                (program.name, run, load_ms, pss, rss, uss, ", ".join(names)))
    if profiler.enabled():
        # One more start-up each under perf, not counted: perf slows it down.
        for program in programs:
            running = program.start(url, profiler.wrapper("startup-" + program.name))
            server.wait_report("load", 60)
            running.stop(signal.SIGINT)  # perf writes its file and ends the program
    return results


def interleaved(programs, runs):
    """(run, program) pairs, the order of the programs reversed on every other run."""
    for run in range(runs):
        for program in programs if run % 2 == 0 else programs[::-1]:
            yield run, program


def measure_roundtrip(server, programs, runs, calls, profiler):
    server.serve("roundtrip.html")
    url = server.origin() + PANEL_PATH + "?" + PANEL_QUERY + "&calls=%d" % calls
    results = {p.name: {"p50_us": [], "p99_us": [], "mean_us": [], "ui_cpu_us": [],
                        "web_cpu_us": [], "clock_step_us": None, "answer": None, "failures": []}
               for p in programs}
    for run, program in interleaved(programs, runs):
        out = results[program.name]
        running = program.start(url)
        if run == 0:
            profiler.start(running, "roundtrip-" + program.name)
        report = server.wait_report("roundtrip", 60 + calls * 0.01)
        profiler.stop()
        # CPU spent per call by the UI process and by the rest of its tree (the web process
        # above all), start-up included: the same for both programs, so the difference is
        # what a call costs more.
        ui_cpu = cpu_seconds(running.proc.pid)
        web_cpu = sum(cpu_seconds(p) for p in process_tree(running.proc.pid)
                      if p != running.proc.pid)
        running.stop()
        if report is None or "error" in report[1]:
            why = report[1]["error"] if report else "no report"
            out["failures"].append(why + " | " + " | ".join(running.stderr[-5:]))
            continue
        body = report[1]
        samples = sorted(s * 1000.0 for s in body["samples_ms"])
        out["p50_us"].append(percentile(samples, 0.50))
        out["p99_us"].append(percentile(samples, 0.99))
        out["mean_us"].append(body["total_ms"] * 1000.0 / body["calls"])
        out["ui_cpu_us"].append(ui_cpu * 1e6 / calls)
        out["web_cpu_us"].append(web_cpu * 1e6 / calls)
        out["clock_step_us"] = body["clock_step_ms"] * 1000.0
        out["answer"] = body["answer"]
        log("round trip %-12s run %d: p50 %.0f us, p99 %.0f us, mean %.0f us, CPU per call "
            "UI %.0f us, others %.0f us (answer %s)" %
            (program.name, run + 1, out["p50_us"][-1], out["p99_us"][-1], out["mean_us"][-1],
             out["ui_cpu_us"][-1], out["web_cpu_us"][-1], body["answer"]))
    return results


def verify_download(path, pattern, chunks):
    """The file holds the pattern `chunks` times, and nothing else."""
    try:
        if os.path.getsize(path) != len(pattern) * chunks:
            return False
        with open(path, "rb") as f:
            for _ in range(chunks):
                if f.read(len(pattern)) != pattern:
                    return False
        return True
    finally:
        try:
            os.unlink(path)
        except OSError:
            pass


def measure_chunks(server, programs, runs, chunks, pattern, profiler):
    server.serve("chunk.html")
    url = server.origin() + PANEL_PATH + "?" + PANEL_QUERY + "&chunks=%d" % chunks
    results = {p.name: {"mb_per_s": [], "verified": [], "ui_faults_per_chunk": [], "failures": []}
               for p in programs}
    for run, program in interleaved(programs, runs):
        out = results[program.name]
        running = program.start(url)
        if run == 0:
            profiler.start(running, "chunk-" + program.name)
        report = server.wait_report("chunk", 120 + chunks)
        profiler.stop()
        faults = minor_faults(running.proc.pid)
        running.stop()
        if report is None or "error" in report[1]:
            why = report[1]["error"] if report else "no report"
            out["failures"].append(why + " | " + " | ".join(running.stderr[-5:]))
            continue
        body = report[1]
        decoded = body["chunks"] * body["chunk_bytes"]
        out["mb_per_s"].append(decoded / (1 << 20) / (body["total_ms"] / 1000.0))
        if faults is not None:
            out["ui_faults_per_chunk"].append(faults / chunks)
        if body["path"] != "/dev/null":
            ok = body["written"] == decoded and verify_download(body["path"], pattern, chunks)
            out["verified"].append(ok)
        log("chunk path %-12s run %d: %.0f MiB/s decoded (%d chunks of %d chars), "
            "UI process minor faults per chunk %.0f" %
            (program.name, run + 1, out["mb_per_s"][-1], body["chunks"], body["chunk_chars"],
             (faults or 0) / chunks))
    return results


def measure_functions(binary, repetitions, min_time):
    out = subprocess.run([binary, "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % repetitions,
                          "--benchmark_min_time=%g" % min_time,
                          "--benchmark_enable_random_interleaving=true"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    data = json.loads(out.stdout)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        if b.get("error_occurred"):
            runs.setdefault(b["run_name"], {"error": b.get("error_message", "error")})
            continue
        entry = runs.setdefault(b["run_name"], {"ns": [], "bytes_per_s": [], "label": ""})
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        entry["ns"].append(b["cpu_time"] * scale)
        if "bytes_per_second" in b:
            entry["bytes_per_s"].append(b["bytes_per_second"])
        entry["label"] = b.get("label", "")
    return data.get("context", {}), runs


# ---- the table ----

def fmt(s, digits=0, scale=1.0):
    if not s:
        return "failed"
    f = "%%.%df" % digits
    return (f + " (" + f + "–" + f + ")") % (s["median"] * scale, s["min"] * scale,
                                              s["max"] * scale)


def ratio_text(a, b, digits=2):
    if not a or not b or b["median"] == 0:
        return "—"
    return "%.*f×" % (digits, a["median"] / b["median"])


def verdict(a, b, goal):
    if not a or not b or b["median"] == 0:
        return "not measured"
    return "met" if goal(a["median"] / b["median"]) else "NOT MET"


def table(results, args):
    calls = results.get("settings", {}).get("calls", args.calls)
    chunks = results.get("settings", {}).get("chunks", args.chunks)
    rows = []
    st = results["startup"]
    su = {k: summary(v["load_ms"]) for k, v in st.items()}
    rows.append(("Start-up, exec → load (ms)", "testbed", fmt(su.get("testbed")),
                 "floor " + fmt(su.get("floor")), ratio_text(su.get("testbed"), su.get("floor")),
                 "≤ 1.05×", verdict(su.get("testbed"), su.get("floor"), lambda r: r <= 1.05)))
    if "minibrowser" in su:
        rows.append(("Start-up, exec → load (ms)", "testbed", fmt(su.get("testbed")),
                     "MiniBrowser " + fmt(su.get("minibrowser")),
                     ratio_text(su.get("testbed"), su.get("minibrowser")), "< 1×",
                     verdict(su.get("testbed"), su.get("minibrowser"), lambda r: r < 1.0)))
        rows.append(("Start-up, exec → load (ms)", "floor", fmt(su.get("floor")),
                     "MiniBrowser " + fmt(su.get("minibrowser")),
                     ratio_text(su.get("floor"), su.get("minibrowser")), "(reference)", ""))
    sig = summary(st["floor"]["signal_ms"]) if "floor" in st else None
    rows.append(("Start-up, floor's own load-finished signal (ms)", "floor", fmt(sig),
                 "page report " + fmt(su.get("floor")), ratio_text(sig, su.get("floor")),
                 "(cross-check)", ""))
    for key, what in (("pss_mb", "PSS"), ("rss_mb", "RSS"), ("uss_mb", "USS (private)")):
        mem = {k: summary(v[key]) for k, v in st.items()}
        figure = "Memory once loaded, %s of the tree (MiB)" % what
        if key == "pss_mb":
            # Shares of library pages go to whatever else maps them at that moment.
            goal_text, met = "(varies with other programs)", ""
        else:
            goal_text = "≤ 1.05×"
            met = verdict(mem.get("testbed"), mem.get("floor"), lambda r: r <= 1.05)
        rows.append((figure, "testbed", fmt(mem.get("testbed")), "floor " + fmt(mem.get("floor")),
                     ratio_text(mem.get("testbed"), mem.get("floor")), goal_text, met))
        if "minibrowser" in mem:
            rows.append((figure, "MiniBrowser", fmt(mem.get("minibrowser")),
                         "floor " + fmt(mem.get("floor")),
                         ratio_text(mem.get("minibrowser"), mem.get("floor")), "(reference)", ""))

    rt = results["roundtrip"]
    for key, label, goal_text, goal in (("p50_us", "p50", "≤ 1.2×", lambda r: r <= 1.2),
                                        ("p99_us", "p99", "(reported)", None),
                                        ("ui_cpu_us", "UI process CPU per call", "(reported)",
                                         None)):
        a, b = summary(rt["testbed"][key]), summary(rt["floor"][key])
        rows.append(("Round trip `tts_available` ×%d, %s (µs)" % (calls, label), "testbed",
                     fmt(a), "floor " + fmt(b), ratio_text(a, b), goal_text,
                     verdict(a, b, goal) if goal else ""))

    ch = results["chunks"]
    a, b = summary(ch["testbed"]["mb_per_s"]), summary(ch["floor"]["mb_per_s"])
    verified = ch["testbed"]["verified"]
    note = " (file verified)" if verified and all(verified) else " (FILE WRONG)" if verified else ""
    rows.append(("Chunk path, %d MiB in 2 MiB chunks (decoded MiB/s)" % (chunks * 2),
                 "testbed" + note, fmt(a), "floor " + fmt(b), ratio_text(a, b), "≥ 0.8×",
                 verdict(a, b, lambda r: r >= 0.8)))

    fn = results["functions"]

    def fsum(name, key="ns"):
        e = fn.get(name)
        if not e or "error" in e:
            return None
        return summary(e[key])

    ours, glib = fsum("decode_base64_chunk", "bytes_per_s"), fsum("g_base64_decode_chunk", "bytes_per_s")
    mib = 1.0 / (1 << 20)
    rows.append(("decode_base64, 2 MiB chunk (decoded MiB/s)", "decode_base64",
                 fmt(ours, 0, mib), "g_base64_decode " + fmt(glib, 0, mib), ratio_text(ours, glib),
                 "≥ 3×", verdict(ours, glib, lambda r: r >= 3.0)))
    for name in sorted(fn):
        if name.startswith(("decode_base64", "g_base64")):
            continue
        e = fn[name]
        s = fsum(name)
        label = e.get("label", "")
        goal_text, met = "", ""
        if name.startswith("grant_check"):
            goal_text = "< 1000 ns"
            met = ("met" if s["median"] < 1000 else "NOT MET") if s else "not measured"
        rows.append(("%s (ns)" % name, label, fmt(s, 0), "", "", goal_text, met))

    head = ("figure", "measured", "median (min–max)", "floor: median (min–max)", "ratio", "goal",
            "verdict")
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for r in rows:
        lines.append("| " + " | ".join(cell.replace("|", "\\|") for cell in r) + " |")
    return "\n".join(lines)


# ---- set-up ----

def make_certificate(directory):
    cert, key = os.path.join(directory, "cert.pem"), os.path.join(directory, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def start_xvfb():
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as f:
        while not number.endswith(b"\n"):
            byte = f.read(1)
            if not byte:
                break
            number += byte
    if not number.strip():
        proc.kill()
        raise SystemExit("bench: Xvfb did not start")
    return proc, ":" + number.decode().strip()


def machine():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kb = int(f.readline().split()[1])
    return "%d CPUs (nproc), %s, %.1f GiB memory, %s" % (
        os.cpu_count(), model, mem_kb / (1 << 20), os.uname().release)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir")
    parser.add_argument("--runs", type=int, default=15, help="start-up runs per program")
    parser.add_argument("--rt-runs", type=int, default=5, help="round-trip runs per program")
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--chunk-runs", type=int, default=5, help="chunk-path runs per program")
    parser.add_argument("--chunks", type=int, default=128, help="2 MiB chunks per run")
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds between the load and the memory reading")
    parser.add_argument("--function-repetitions", type=int, default=5)
    parser.add_argument("--json", help="also write every figure here")
    parser.add_argument("--output", default="-", help="where the table goes (default: stdout)")
    parser.add_argument("--profile", metavar="DIR",
                        help="perf record one more start-up of each program, and the first round-trip "
                             "and chunk runs (then slower), into DIR")
    parser.add_argument("--table-from", metavar="JSON",
                        help="print the table of an earlier run's --json file, measuring nothing")
    args = parser.parse_args()
    if args.table_from:
        with open(args.table_from) as f:
            print(table(json.load(f), args))
        return

    if not args.build_dir:
        parser.error("--build-dir is required")
    build = os.path.abspath(args.build_dir)
    testbed = os.path.join(build, "src", "telvo-smart-home-ha-testbed")
    floor = os.path.join(build, "bench", "bench_floor")
    functions = os.path.join(build, "bench", "bench_functions")
    for path in (testbed, floor, functions):
        if not os.access(path, os.X_OK):
            raise SystemExit("bench: missing %s (build it first)" % path)
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        raise SystemExit("bench: run under a private session bus (dbus-run-session), as "
                         "scripts/bench does")

    root = tempfile.mkdtemp(prefix="telvo-bench-")
    xvfb = None
    server = None
    try:
        cert, key = make_certificate(root)
        pattern = os.urandom(CHUNK_BYTES)
        server = Server(cert, key, pattern)
        xvfb, display = start_xvfb()
        host = "127.0.0.1:%d" % server.port
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": display,
            "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
            "LANG": "C.UTF-8",
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "1",
            # What the shell sets for itself, set for every program alike.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
            "TELVO_SHARED_SIGNIN": "0",
            "TELVO_TESTBED_PANEL_HOST": host,
            "TELVO_TESTBED_SERVICE_HOST": "127.0.0.2:%d" % server.port,
            "TELVO_TESTBED_DOMAIN": "localhost",
            "TELVO_TESTBED_API_BASE": server.origin(),
            "TELVO_TESTBED_SIGNIN_SERVICE": "bench.telvo.desktop.signin",
            "TELVO_TESTBED_CA_FILE": cert,
        }
        home = lambda name: os.path.join(root, "home-" + name)
        programs = [
            Program("testbed", lambda url: [testbed, url], home("testbed"), env),
            Program("floor", lambda url: [floor, url, "--trust", cert], home("floor"), env),
        ]
        startup_programs = list(programs)
        if os.access(MINIBROWSER, os.X_OK):
            startup_programs.append(Program(
                "minibrowser", lambda url: [MINIBROWSER, "--ignore-tls-errors", url],
                home("minibrowser"), env))
        else:
            log("bench: %s not found; its row is left out" % MINIBROWSER)

        profiler = Profiler(args.profile and os.path.abspath(args.profile))
        results = {"machine": machine(), "settings": {"calls": args.calls, "chunks": args.chunks}}
        log("bench: start-up, %d runs per program" % args.runs)
        results["startup"] = measure_startup(server, startup_programs, args.runs, args.settle,
                                             profiler)
        log("bench: round trip, %d runs of %d calls" % (args.rt_runs, args.calls))
        results["roundtrip"] = measure_roundtrip(server, programs, args.rt_runs, args.calls,
                                                 profiler)
        log("bench: chunk path, %d runs of %d chunks" % (args.chunk_runs, args.chunks))
        results["chunks"] = measure_chunks(server, programs, args.chunk_runs, args.chunks, pattern,
                                           profiler)
        log("bench: functions")
        context, results["functions"] = measure_functions(functions, args.function_repetitions,
                                                          0.2)
        results["functions_context"] = context

        for section in ("startup", "roundtrip", "chunks"):
            for name, r in results[section].items():
                for failure in r["failures"]:
                    log("bench: %s %s failed: %s" % (section, name, failure))
        if args.json:
            with open(args.json, "w") as f:
                json.dump(results, f, indent=1)
        rt = results["roundtrip"]
        text = "\n".join([
            "Machine: " + results["machine"],
            "Processes in the tree once loaded: " + "; ".join(
                "%s: %s" % (k, ", ".join(v["processes"] or []))
                for k, v in results["startup"].items()),
            "Page clock step: %s µs; answers: %s" % (
                ", ".join("%s %.1f" % (k, v["clock_step_us"] or 0) for k, v in rt.items()),
                ", ".join("%s %s" % (k, json.dumps(v["answer"])) for k, v in rt.items())),
            "",
            table(results, args),
        ])
        if args.output == "-":
            print(text)
        else:
            with open(args.output, "w") as f:
                f.write(text + "\n")
    finally:
        if server:
            server.stop()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
