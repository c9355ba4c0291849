"""Runs nox sessions side by side, each as its own `nox -s NAME` with its
output in out/logs/NAME.log: every session of noxfile.py (those tagged
"long" first), or those named.
Prints how each ended (with its test runners' closing lines) as it ends,
then the failed ones with their logs; exit status 1 if any failed.

    python scripts/run_sessions.py [NAME...]
"""

import concurrent.futures
import json
import os
import pathlib
import re
import subprocess
import sys
import time
import uuid

ROOT = pathlib.Path(__file__).resolve().parents[1]
LOGS = ROOT / "out" / "logs"
NOX = [sys.executable, "-m", "nox", "--noxfile", str(ROOT / "noxfile.py"), "--no-color"]
# pytest's, ctest's and libFuzzer's closing lines, how the engines ran, and
# nox's own verdict.
CLOSING = re.compile(r"^(nox > )?(=+ .* in [\d.]+s.*=+|\d+ (passed|failed|skipped|error).* in [\d.]+s.*"
                     r"|\d+% tests passed.*|Done \d+ runs.*|engine \w+: .*|collected as on Windows.*"
                     r"|Session .* (failed|raised).*)$")


def run(name):
    started = time.monotonic()
    log = LOGS / f"{name}.log"
    with open(log, "w") as written:
        status = subprocess.run([*NOX, "-s", name], stdout=written, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, cwd=ROOT).returncode
    lines = log.read_text(errors="replace").splitlines()
    shown = [line for line in lines if CLOSING.match(line.strip())] + (lines[-30:] if status else [])
    verdict = "passed" if status == 0 else f"FAILED (exit status {status})"
    print(f"\n== {name}: {verdict} after {time.monotonic() - started:.0f} s, log {log}", *shown, sep="\n  ",
          flush=True)
    return status


def main():
    listed = json.loads(subprocess.run([*NOX, "-l", "--json"], check=True, capture_output=True, text=True,
                                       cwd=ROOT).stdout)
    long_first = sorted(listed, key=lambda session: "long" not in session["tags"])
    names = sys.argv[1:] or [session["session"] for session in long_first]
    cores = len(os.sched_getaffinity(0))
    jobs = max(2, cores // 2)
    # One run id for every session: what they share is made once.
    os.environ["PIXTRA_RUN"] = uuid.uuid4().hex
    os.environ.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", str(max(2, 2 * cores // jobs)))
    LOGS.mkdir(parents=True, exist_ok=True)
    print(f"{len(names)} sessions, {jobs} at a time on {cores} cores: {' '.join(names)}", flush=True)
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        statuses = dict(zip(names, pool.map(run, names)))
    failed = [name for name, status in statuses.items() if status]
    print(f"\n{len(names)} sessions in {time.monotonic() - started:.0f} s")
    for name in failed:
        print(f"failed: {name}, log {LOGS / name}.log")
    print(f"sessions: {len(names) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
