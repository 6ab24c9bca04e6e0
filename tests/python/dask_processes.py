"""A Dask cluster of real processes on 127.0.0.1, as an operator runs one:
`dask scheduler` and `dask worker` commands, started and ended here."""
import json
import shutil
import signal
import subprocess
import sys
import time

from distributed import Client


def _dask():
    # The `dask` command, run by this interpreter, so that the workers
    # import the same dcafft as the tests.
    command = shutil.which("dask")
    assert command is not None, "the dask command (python3-distributed)"
    return [sys.executable, command]


class DaskProcesses:
    def __init__(self, folder, workers=2):
        self.folder = folder
        self.home = folder / "workers"  # where the workers run: not where the client does
        self.home.mkdir(parents=True, exist_ok=True)
        self.log = open(folder / "cluster.log", "ab")
        self.scheduler = self.address = None
        self.workers = []
        try:
            self.start_scheduler()
            self.start_workers(workers)
        except BaseException:
            self.close()
            raise

    def _spawn(self, *args):
        return subprocess.Popen([*_dask(), *args], cwd=self.home, stdout=self.log, stderr=self.log,
                                stdin=subprocess.DEVNULL)

    def start_scheduler(self):
        info = self.folder / "scheduler.json"
        if info.exists():
            info.unlink()
        self.scheduler = self._spawn("scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                     "--scheduler-file", str(info))
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            assert self.scheduler.poll() is None, "the scheduler ended: see cluster.log"
            try:
                self.address = json.loads(info.read_text())["address"]
                return
            except (OSError, ValueError, KeyError):
                time.sleep(0.05)
        raise TimeoutError("the scheduler did not start")

    def start_workers(self, count):
        # No nanny: a worker killed stays dead, as a machine lost does.
        self.workers += [self._spawn("worker", self.address, "--nthreads", "1", "--no-nanny", "--no-dashboard",
                                     "--death-timeout", "5", "--local-directory", str(self.home))
                         for _ in range(count)]
        with Client(self.address, timeout=30) as client:
            client.wait_for_workers(len([w for w in self.workers if w.poll() is None]), timeout=30)

    def kill_scheduler(self):
        self.scheduler.send_signal(signal.SIGKILL)
        self.scheduler.wait()

    def kill_worker(self, index=0):
        self.workers[index].send_signal(signal.SIGKILL)
        self.workers[index].wait()

    def close(self):
        for process in [*self.workers, self.scheduler]:
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGKILL)
        for process in [*self.workers, self.scheduler]:
            if process is not None:
                process.wait()
        self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

