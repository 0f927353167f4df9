#!/usr/bin/env python3
"""kioskctl metrics read by the real engines, Debian's prometheus (promtool,
the server) and prometheus-node-exporter: a kiosk folder laid out from the
build's, the demo's patient visit driven through kioskctl, its textfile
checked by promtool, served by a node_exporter on a free local port, and
(with --dashboard) scraped by a Prometheus server that answers every panel's
query of the Grafana dashboard.

Runs natively and with kioskctl.exe under Wine (--runner wine-run.sh); the
engines are native either way. A missing engine fails the test: the README's
test command installs them.
"""

import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

failures = []


def check(condition, what):
    print(("ok:     " if condition else "FAILED: ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fetch(url, timeout=5):
    with urllib.request.urlopen(url, timeout=timeout) as answer:
        return answer.read().decode("utf-8")


def wait_for(what, probe, seconds=20):
    """probe() until it gives something true, or fails the test after seconds."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = probe()
            if found:
                return found
        except OSError:
            pass
        if time.monotonic() > deadline:
            raise SystemExit(f"FAILED: {what} within {seconds} s")
        time.sleep(0.2)


# What a kiosk that never started holds no more of than the build's folder
# left there (as scripts/demo.sh lays out its kiosk).
LEFT_OUT = {"sim_journal", "sim_scenario.json", "temp",
            os.path.join("library", "quorbel", "hw.ini"),
            os.path.join("library", "quorbel", "hw_common.ini"),
            os.path.join("library", "quorbel", "hw_common.log"),
            os.path.join("library", "quorbel", "hw_common_bak.log"),
            os.path.join("library", "quorbel", "kioskctl_metrics_state.json")}


def lay_out(template, kiosk):
    """The build's kiosk folder: programs and libraries hard-linked (copied
    where links do not work), links as links, the rest copied."""
    for folder, folders, files in os.walk(template):
        relative = os.path.relpath(folder, template)
        folders[:] = [f for f in folders if os.path.normpath(os.path.join(relative, f)) not in LEFT_OUT]
        os.makedirs(os.path.join(kiosk, relative), exist_ok=True)
        for name in files:
            if os.path.normpath(os.path.join(relative, name)) in LEFT_OUT:
                continue
            source = os.path.join(folder, name)
            target = os.path.join(kiosk, relative, name)
            if os.path.islink(source):
                os.symlink(os.readlink(source), target)
            elif name.endswith((".json", ".md", ".txt")):
                shutil.copyfile(source, target)
            else:
                try:
                    os.link(source, target)
                except OSError:
                    shutil.copy2(source, target)


def samples(text):
    """The samples of an exposition: {(name, frozenset(labels)): value}."""
    found = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = re.fullmatch(r'([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)', line)
        if not match:
            continue
        labels = frozenset(re.findall(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"', match.group(2) or ""))
        found[(match.group(1), labels)] = float(match.group(3))
    return found


def key(name, **labels):
    return (name, frozenset(labels.items()))


# The demo's visit (scripts/demo.sh) and what it leaves in the metrics:
# both printers asked (the laser printer's tray 2 is empty), a card read, a
# scan after three empty reads, a read stopped after 1 s.
VISIT = [["status"], ["read-id", "--timeout", "10"], ["scan", "--timeout", "10"],
         ["read-id", "--timeout", "0", "--cancel-after", "1000"]]
EXPECTED = {
    key("quorbel_library_starts_total"): 4,
    key("quorbel_calls_total", export="IsPrintOK", device="bill_printer", status="0"): 1,
    key("quorbel_calls_total", export="IsPrintOK", device="laser_printer", status="25"): 1,
    key("quorbel_calls_total", export="QrScan", device="qr_scanner", status="data"): 1,
    key("quorbel_calls_total", export="ReadIDCard", device="id_card", status="-10"): 1,
    key("quorbel_calls_total", export="EndOper", device="id_card", status="0"): 1,
    key("quorbel_printer_status", device="laser_printer"): 25,
    key("quorbel_printer_status", device="bill_printer"): 0,
    key("quorbel_driver_loaded", device="laser_printer"): 1,
    key("quorbel_device_errors_total", device="laser_printer"): 0,
    key("quorbel_log_unparsed_lines_total"): 0,
    key("quorbel_recording_on"): 0,
}


def check_values(found, where):
    for wanted, value in EXPECTED.items():
        check(found.get(wanted) == value,
              f"{where}: {wanted[0]}{dict(wanted[1])} = {value} (found {found.get(wanted)})")
    reads = sum(v for (name, labels), v in found.items()
                if name == "quorbel_calls_total" and ("export", "ReadIDCard") in labels)
    check(reads == 2, f"{where}: two ReadIDCard calls in all (found {reads})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kiosk-template", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--kioskctl", required=True, help="kioskctl's file name in the kiosk folder")
    parser.add_argument("--runner", default="", help="runs a Windows program (wine-run.sh)")
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--promtool", required=True)
    parser.add_argument("--node-exporter", required=True)
    parser.add_argument("--prometheus", default="")
    parser.add_argument("--dashboard", default="")
    options = parser.parse_args()
    for tool in [options.promtool, options.node_exporter] + (
            [options.prometheus] if options.dashboard else []):
        if not (tool and os.access(tool, os.X_OK)):
            raise SystemExit(f"FAILED: {tool or 'an engine'} not found: scripts/install-deps.sh "
                             "installs Debian's prometheus and prometheus-node-exporter")

    shutil.rmtree(options.scratch, ignore_errors=True)
    os.makedirs(options.scratch)
    kiosk = os.path.join(options.scratch, "kiosk")
    lay_out(options.kiosk_template, kiosk)
    shutil.copyfile(options.scenario, os.path.join(kiosk, "sim_scenario.json"))
    textfiles = os.path.join(options.scratch, "textfiles")
    os.makedirs(textfiles)
    windows = bool(options.runner)

    def kioskctl(arguments):
        command = ([options.runner] if windows else []) + [os.path.join(kiosk, options.kioskctl)]
        return subprocess.run(command + arguments, cwd=kiosk, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)

    for step in VISIT:
        kioskctl(step)  # non-zero statuses are part of the visit
    # Under Wine, the folder by its drive letter.
    folder = "Z:" + textfiles.replace("/", "\\") if windows else textfiles
    run = kioskctl(["metrics", "--textfile", folder])
    check(run.returncode == 0, f"kioskctl metrics --textfile exits 0 ({run.stdout.decode(errors='replace')})")
    prom = os.path.join(textfiles, "quorbel.prom")
    with open(prom, "rb") as file:
        content = file.read()
    check(b"\r" not in content and content.endswith(b"\n"), "the textfile has LF line ends and ends with one")
    check_values(samples(content.decode("utf-8")), "quorbel.prom")

    lint = subprocess.run([options.promtool, "check", "metrics"], input=content,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(lint.returncode == 0 and not lint.stdout.strip(),
          f"promtool check metrics passes, with no remark ({lint.stdout.decode().strip()})")

    engines = []
    try:
        port = free_port()
        engines.append(subprocess.Popen(
            [options.node_exporter, f"--web.listen-address=127.0.0.1:{port}",
             "--collector.disable-defaults", "--collector.textfile",
             f"--collector.textfile.directory={textfiles}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        exporter = f"http://127.0.0.1:{port}/metrics"
        scraped = wait_for("node_exporter serving /metrics", lambda: fetch(exporter))
        found = samples(scraped)
        check(found.get(key("node_textfile_scrape_error")) == 0, "node_exporter: node_textfile_scrape_error 0")
        check_values(found, "node_exporter /metrics")

        if options.dashboard:
            check_dashboard(options, port, engines)
    finally:
        for engine in engines:
            engine.terminate()
            try:
                engine.wait(timeout=10)
            except subprocess.TimeoutExpired:
                engine.kill()

    if failures:
        print(f"{len(failures)} check(s) failed; scratch kept: {options.scratch}")
        return 1
    shutil.rmtree(options.scratch, ignore_errors=True)
    return 0


def check_dashboard(options, exporter_port, engines):
    """A Prometheus server scraping the node_exporter every second answers
    each panel's query of the dashboard with data for the test kiosk."""
    port = free_port()
    instance = f"127.0.0.1:{exporter_port}"
    config = os.path.join(options.scratch, "prometheus.yml")
    with open(config, "w") as file:
        file.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                   "scrape_configs:\n  - job_name: kiosk\n    static_configs:\n"
                   f"      - targets: ['{instance}']\n")
    engines.append(subprocess.Popen(
        [options.prometheus, f"--config.file={config}",
         f"--storage.tsdb.path={os.path.join(options.scratch, 'tsdb')}",
         f"--web.listen-address=127.0.0.1:{port}"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    api = f"http://127.0.0.1:{port}/api/v1/"

    def query(expr):
        answer = json.loads(fetch(api + "query?" + urllib.parse.urlencode({"query": expr})))
        return answer

    # Two scrapes at least, so that increase() has two samples to go by.
    wait_for("Prometheus scraping the exporter twice",
             lambda: query(f'count_over_time(quorbel_build_info{{instance="{instance}"}}[1m]) >= 2')
             ["data"]["result"])

    with open(options.dashboard) as file:
        dashboard = json.load(file)
    check("DS_PROMETHEUS" in [i.get("name") for i in dashboard.get("__inputs", [])],
          "the dashboard takes its data source as the input DS_PROMETHEUS")
    variable = dashboard["templating"]["list"][0]
    kiosks = query(variable["query"]["query"].replace("label_values(quorbel_build_info, instance)",
                                                      "quorbel_build_info"))["data"]["result"]
    check([k["metric"]["instance"] for k in kiosks] == [instance],
          "the kiosk variable's series name the test kiosk")
    queries = 0
    for panel in dashboard["panels"]:
        for target in panel.get("targets", []):
            queries += 1
            # As Grafana puts in one kiosk chosen.
            expr = target["expr"].replace("$instance", instance)
            try:
                answer = query(expr)
            except urllib.error.HTTPError as error:
                answer = {"status": f"HTTP {error.code}: {error.read().decode(errors='replace')}"}
            result = answer.get("data", {}).get("result", [])
            check(answer.get("status") == "success" and len(result) > 0
                  and all(r["metric"].get("instance", instance) == instance for r in result),
                  f"panel '{panel['title']}': {expr} returns data for the kiosk "
                  f"({answer.get('status')}, {len(result)} series)")
    check(queries >= 4, f"the dashboard's panels hold {queries} queries")


if __name__ == "__main__":
    sys.exit(main())
