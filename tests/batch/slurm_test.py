#!/usr/bin/env python3
"""orlavo-batch as an array job on a real Slurm cluster of one node, started
here on localhost (munged, slurmctld, slurmd from Debian's munge and slurm-wlm)
and stopped at the end: 4 tasks over a list of 40 pictures give the files one
local run gives, byte for byte, and a task killed part way and requeued leaves
whole outputs only. Needs root (the daemons run as root); skipped otherwise.

    slurm_test.py --batch BIN/orlavo-batch [unittest arguments]
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import numpy
from PIL import Image

BATCH = None
TASKS = 4
PICTURES = 40
# How long the cluster may take to come up or to run a job before the test gives up.
DEADLINE = 240


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def outputs(folder):
    """The outputs by name; hidden files (records, temporary files) left out."""
    return {p.name: p.read_bytes() for p in sorted(Path(folder).iterdir()) if not p.name.startswith(".")}


class Cluster:
    """munged, slurmctld and slurmd in a folder of their own, stopped by the PIDs started."""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.env = dict(os.environ, SLURM_CONF=str(folder / "slurm.conf"))
        for name in ("SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX", "AWS_BATCH_JOB_ARRAY_INDEX"):
            self.env.pop(name, None)

    def start(self):
        f = self.folder
        f.chmod(0o755)  # the munge socket's folder must be reachable by everyone
        for sub in ("state", "spool"):
            (f / sub).mkdir()
        key = f / "munge.key"
        key.write_bytes(os.urandom(1024))
        key.chmod(0o400)
        socket_path = f / "munge.socket"
        self.spawn(["munged", "--foreground", "--force", f"--socket={socket_path}", f"--key-file={key}",
                    f"--log-file={f / 'munged.log'}", f"--pid-file={f / 'munged.pid'}",
                    f"--seed-file={f / 'munged.seed'}"], "munged.out")
        self.wait_until(lambda: socket_path.exists(), "munged's socket")
        cpus = max(1, min(TASKS, len(os.sched_getaffinity(0))))
        (f / "slurm.conf").write_text(f"""ClusterName=orlavo
SlurmctldHost=localhost
SlurmctldPort={free_port()}
SlurmdPort={free_port()}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket={socket_path}
StateSaveLocation={f / 'state'}
SlurmdSpoolDir={f / 'spool'}
SlurmctldPidFile={f / 'slurmctld.pid'}
SlurmdPidFile={f / 'slurmd.pid'}
SlurmctldLogFile={f / 'slurmctld.log'}
SlurmdLogFile={f / 'slurmd.log'}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
JobRequeue=1
NodeName=localhost CPUs={cpus} State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
""")
        conf = str(f / "slurm.conf")
        self.spawn(["slurmctld", "-D", "-f", conf], "slurmctld.out")
        self.spawn(["slurmd", "-D", "-f", conf], "slurmd.out")
        self.wait_until(self.node_is_idle, "the node to be idle")

    def spawn(self, words, log):
        with open(self.folder / log, "wb") as out:
            self.processes.append(subprocess.Popen(words, stdout=out, stderr=subprocess.STDOUT, cwd=self.folder,
                                                   env=self.env))

    def node_is_idle(self):
        shown = subprocess.run(["sinfo", "-h", "-N", "-o", "%T"], capture_output=True, text=True, env=self.env)
        return shown.returncode == 0 and shown.stdout.strip().rstrip("*") == "idle"

    def wait_until(self, ready, what):
        """Polls a daemon's state (there is nothing to wait on) up to the deadline."""
        deadline = time.monotonic() + DEADLINE
        while not ready():
            for process in self.processes:
                if process.poll() is not None:
                    raise AssertionError(f"{process.args[0]} ended while waiting for {what}: {self.logs()}")
            if time.monotonic() > deadline:
                raise AssertionError(f"gave up waiting for {what}: {self.logs()}")
            time.sleep(0.2)

    def logs(self):
        texts = []
        for name in ("munged.log", "slurmctld.log", "slurmd.log", "slurmctld.out", "slurmd.out"):
            path = self.folder / name
            if path.exists():
                texts.append(f"--- {name}\n" + path.read_text(errors="replace")[-3000:])
        return "\n".join(texts)

    def sbatch_and_wait(self, *words):
        """Submits a job and waits for its end (every array task, requeues included)."""
        return subprocess.run(["sbatch", "--wait", "--parsable", *words], capture_output=True, text=True,
                              env=self.env, cwd=self.folder, timeout=DEADLINE)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in reversed(self.processes):
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


@unittest.skipUnless(os.geteuid() == 0, "the Slurm daemons run as root")
class SlurmArrayJob(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="orlavo-slurm-"))
        cls.cluster = Cluster(cls.work / "cluster")
        cls.cluster.folder.mkdir()
        cls.work.chmod(0o755)
        try:
            cls.cluster.start()
        except BaseException:
            cls.cluster.stop()
            raise
        pictures = cls.work / "pictures"
        pictures.mkdir()
        names = []
        generator = numpy.random.default_rng(31)
        for k in range(PICTURES):
            width, height = (600, 400) if k % 3 else (400, 600)
            y, x = numpy.mgrid[0:height, 0:width]
            base = numpy.stack([(x * (k + 1)) % 256, (y * 2 + k * 9) % 256, ((x + y) // 3) % 256], axis=-1)
            noisy = numpy.clip(base + generator.normal(0, 12, base.shape), 0, 255).astype(numpy.uint8)
            path = pictures / (f"p{k:02}.jpg" if k % 2 else f"p{k:02}.png")
            Image.fromarray(noisy).save(path, **({"quality": 90} if k % 2 else {}))
            names.append(str(path))
        cls.listing = cls.work / "list.txt"
        cls.listing.write_text("\n".join(names) + "\n")
        cls.local = cls.work / "local"
        made = subprocess.run([BATCH, "--inches", "3x2", "-o", str(cls.local), "--files-from", str(cls.listing)],
                              capture_output=True, text=True, env=cls.cluster.env)
        assert made.returncode == 0, made.stdout + made.stderr
        assert len(outputs(cls.local)) == PICTURES

    @classmethod
    def tearDownClass(cls):
        cls.cluster.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def task_command(self, out):
        return f"{BATCH} --inches 3x2 -o {out} --files-from {self.listing} --shard {TASKS} --json"

    def test_an_array_job_of_four_tasks_makes_the_files_of_one_local_run(self):
        out = self.work / "array"
        job = self.cluster.sbatch_and_wait(f"--array=0-{TASKS - 1}", f"--output={self.work}/array-%a.out",
                                           "--wrap", self.task_command(out))
        self.assertEqual(job.returncode, 0, job.stdout + job.stderr + self.cluster.logs())
        made = outputs(out)
        self.assertEqual(sorted(made), sorted(outputs(self.local)))
        for name, data in made.items():
            self.assertEqual(data, (self.local / name).read_bytes(), name)
        # Each task made its own quarter of the list.
        for k in range(TASKS):
            lines = (self.work / f"array-{k}.out").read_text().splitlines()
            self.assertEqual(sum('"status":"done"' in line for line in lines), PICTURES // TASKS, k)

    def test_a_task_killed_part_way_and_requeued_leaves_whole_outputs_only(self):
        out = self.work / "requeued"
        seen = self.work / "seen-after-kill"
        # Task 1's first run is killed (SIGKILL) once it has made one file, what it
        # left is kept aside, and the task requeues itself; its second run completes.
        script = self.work / "task.sh"
        script.write_text(f"""#!/bin/sh
if [ "$SLURM_ARRAY_TASK_ID" = 1 ] && [ "${{SLURM_RESTART_COUNT:-0}}" = 0 ]; then
  fifo=$(mktemp -u {self.work}/fifo.XXXXXX)
  mkfifo "$fifo"
  {self.task_command(out)} -j 1 > "$fifo" &
  batch=$!
  exec 3< "$fifo"
  read -r first <&3
  kill -KILL "$batch"
  wait "$batch"
  mkdir -p {seen}
  cp -a {out}/. {seen}/
  scontrol requeue "${{SLURM_ARRAY_JOB_ID}}_${{SLURM_ARRAY_TASK_ID}}"
  exit 1
fi
exec {self.task_command(out)}
""")
        script.chmod(0o755)
        job = self.cluster.sbatch_and_wait(f"--array=0-{TASKS - 1}", "--requeue",
                                           f"--output={self.work}/requeued-%a-%j.out", str(script))
        self.assertTrue(seen.exists(), job.stdout + job.stderr + self.cluster.logs())
        # What the killed run left: whole outputs only, each the local run's file.
        left = outputs(seen)
        self.assertLess(len(left), PICTURES)
        for name, data in left.items():
            self.assertEqual(data, (self.local / name).read_bytes(), name)
        # Once requeued and run again: every output, and nothing half made.
        self.assertEqual(job.returncode, 0, job.stdout + job.stderr + self.cluster.logs())
        self.assertEqual(outputs(out), outputs(self.local))
        hidden = sorted(p.name for p in out.iterdir() if p.name.startswith(".") and not p.name.endswith(".orlavo"))
        self.assertEqual(hidden, [])


def main():
    global BATCH
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    args, rest = parser.parse_known_args()
    BATCH = os.path.abspath(args.batch)
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
