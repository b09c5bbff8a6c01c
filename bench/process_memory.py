"""Memory of a process and everything it started, read from /proc: RSS and PSS
summed over the tree, and a sampler that keeps the largest RSS it saw."""

import threading
import time
from pathlib import Path


def descendants(pid):
    """`pid` and every process below it."""
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry.name))
            except OSError:
                pass
    found, queue = [], [pid]
    while queue:
        current = queue.pop()
        found.append(current)
        queue.extend(children.get(current, []))
    return found


def memory_of(pid):
    """(RSS MiB, PSS MiB, process names) of `pid` and its descendants."""
    rss = pss = 0
    names = []
    for process in descendants(pid):
        try:
            status = Path(f"/proc/{process}/status").read_text()
            rollup = Path(f"/proc/{process}/smaps_rollup").read_text()
        except OSError:
            continue
        fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
        rss += int(fields["VmRSS"].split()[0]) if "VmRSS" in fields else 0
        pss += next((int(line.split()[1]) for line in rollup.splitlines() if line.startswith("Pss:")), 0)
        names.append(fields["Name"].strip())
    return rss / 1024, pss / 1024, names


PAGE_SIZE = 4096


def rss_of(processes):
    """Summed RSS in MiB of `processes`, from statm (cheap enough to sample often)."""
    pages = 0
    for process in processes:
        try:
            pages += int(Path(f"/proc/{process}/statm").read_text().split()[1])
        except (OSError, IndexError, ValueError):
            pass
    return pages * PAGE_SIZE / (1024 * 1024)


class PeakSampler:
    """Samples the summed RSS of a process tree every `interval` seconds in a
    thread, finding new processes of the tree about once a second."""

    def __init__(self, pid, interval=0.02):
        self.pid = pid
        self.interval = interval
        self.peak = 0.0
        self.samples = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exception):
        self._stop.set()
        self._thread.join()

    def _run(self):
        processes, listed = descendants(self.pid), time.monotonic()
        while not self._stop.is_set():
            if time.monotonic() - listed > 1:
                processes, listed = descendants(self.pid), time.monotonic()
            self.peak = max(self.peak, rss_of(processes))
            self.samples += 1
            self._stop.wait(self.interval)
