"""Running the work of an archive as Dask tasks: on a cluster through a dask.distributed Client, or on this
machine with one of Dask's local schedulers. Scheduling, and rerunning the tasks of a worker that died, are Dask's;
a task that still fails (a worker that died again and again) is handed back as its exception, for the caller to
turn into rows of its own.

The local default is Dask's pool of processes, not threads: a catalogue's work is mostly Python (the tables) and
an NWB file's is h5py's, which holds the interpreter's lock, so threads wait for each other (a catalogue of 2,000
recordings: 1.3 s one after another, 3.3 s in threads, 0.7 s in Dask's processes) while processes share the work.
"""

import contextlib
import os
import sys
import uuid
import warnings

# Files of one task: opening a recording and making its table takes a millisecond or two, so that a task's work is
# some tens of milliseconds and the scheduler's cost (about a millisecond a task on a cluster) stays small against
# it. Never fewer than MIN_FILES a task, and at least TASKS_PER_WORKER tasks a worker where the files allow, so that
# the last tasks end close together.
FILES_PER_TASK = 64
MIN_FILES = 16
TASKS_PER_WORKER = 4


def batches(items, workers):
    """Splits `items` (in their order) into runs of about FILES_PER_TASK, fewer where that leaves a worker with less
    than TASKS_PER_WORKER runs, but never fewer than MIN_FILES a run."""
    if not items:
        return []
    count = max(-(-len(items) // FILES_PER_TASK), min(TASKS_PER_WORKER * max(1, workers), len(items) // MIN_FILES))
    count = max(1, min(count, len(items)))
    share = len(items) / count
    return [items[round(k * share):round((k + 1) * share)] for k in range(count)]


SCHEDULERS = ("processes", "threads", "sync")


def worker_count(client):
    """The threads that the client's workers run tasks in (the machine's processors without a client)."""
    if client is None:
        return os.cpu_count() or 1
    workers = client.scheduler_info().get("workers", {})
    return max(1, sum(w.get("nthreads", 1) for w in workers.values()))


def show_progress(progress):
    """Whether to draw Dask's progress display: `progress` itself, or (None) when standard output is a terminal."""
    if progress is None:
        return sys.stdout.isatty()
    return bool(progress)


def check_scheduler(client, scheduler):
    if scheduler not in SCHEDULERS:
        raise ValueError("scheduler must be one of %s, not %r" % (", ".join(map(repr, SCHEDULERS)), scheduler))
    if client is not None and scheduler != SCHEDULERS[0]:
        raise ValueError("scheduler=%r runs the tasks on this machine: it is not for a client's cluster"
                         % (scheduler,))


def run(function, arguments, *, client=None, scheduler="processes", name="fenwick", progress=None):
    """Runs function(argument) for each of `arguments` as Dask tasks; returns, in their order, each task's result
    or the exception that it ended with.

    With `client` the tasks are submitted to its scheduler (each opens its files by path on a worker). Without,
    they run on one of Dask's schedulers on this machine: "processes" (a pool of the machine's processors),
    "threads" (threads of this process) or "sync" (one after another, here); work of one task always runs here."""
    if not arguments:
        return []
    show = show_progress(progress)
    if client is not None:
        return _run_client(function, arguments, client, name, show)
    return _run_local(function, arguments, "sync" if len(arguments) == 1 else scheduler, name, show)


def _keys(name, count):
    run_id = uuid.uuid4().hex[:12]
    return ["%s-%s-%d" % (name, run_id, k) for k in range(count)]


def _run_local(function, arguments, scheduler, name, show):
    import dask
    from dask.diagnostics import ProgressBar

    tasks = [dask.delayed(_Guarded(function), pure=False)(a, dask_key_name=k)
             for a, k in zip(arguments, _keys(name, len(arguments)))]
    with ProgressBar(out=sys.stdout) if show else contextlib.nullcontext(), warnings.catch_warnings():
        # Dask warns when a local scheduler runs while a distributed client exists: here that is what was asked.
        warnings.filterwarnings("ignore", "Running on a single-machine scheduler", UserWarning)
        results = dask.compute(*tasks, scheduler=scheduler, num_workers=os.cpu_count() or 1)
    return [r.error if isinstance(r, _Failed) else r for r in results]


class _Guarded:
    """A task that hands back its exception as its result, as a cluster hands back a task's failure: the other
    tasks of a local run go on."""

    def __init__(self, function):
        self.function = function

    def __call__(self, argument):
        try:
            return self.function(argument)
        except Exception as e:
            return _Failed(e)


def _run_client(function, arguments, client, name, show):
    import distributed

    futures = client.map(function, arguments, key=_keys(name, len(arguments)), pure=False)
    try:
        if show:
            distributed.progress(futures, multi=False)
        distributed.wait(futures)
        # One call fetches every result (as_completed fetches them one by one, a tenth of a second apart).
        finished = [f for f in futures if f.status == "finished"]
        results = dict(zip((f.key for f in finished), client.gather(finished)))
        return [results[f.key] if f.key in results else _failure(f) for f in futures]
    finally:
        client.cancel(futures)


def _failure(future):
    """The exception a task ended with (KilledWorker for one whose workers kept dying, CancelledError for one that
    the scheduler dropped)."""
    try:
        return future.exception()
    except Exception as e:
        return e


class _Failed:
    __slots__ = ("error",)

    def __init__(self, error):
        self.error = error
