"""Archive conversion on a Dask cluster.

    from ridgepak.distributed import convert
    summary = convert("scans/", "wsq/", to="wsq", bitrate=0.75)        # a local cluster
    summary = convert(files, "png/", to="png", scheduler="tcp://10.0.0.5:8786")
    print(summary)                      # counts, time and rate
    for r in summary.failures: print(r.input, r.error)

    python3 -m ridgepak.distributed scans/ wsq/ --bitrate 0.75 --workers 4
    python3 -m ridgepak.distributed --scheduler tcp://10.0.0.5:8786 --to png a.wsq b.wsq png/

Each file is one task: load (any picture the library reads, colour through its gray rule),
write in the target format under a hidden temporary name beside the output, rename. The
bytes are the same as ``ridgepak batch`` writes for the same folder and options: the same
files are taken (recursively, hidden names and the output folder left out, by the loader's
extensions), they go to the same names (the relative folder kept, the format's extension),
and the resolution rule is the tool's (the picture's own, else 500 ppi). A worker that dies
leaves no file under an output's name; its tasks go to other workers. Tasks that fail with
an error of the file system are retried; a file the library cannot read or write is an
error result at once. Every worker must be able to import ``ridgepak`` and see the input
and output paths (a shared file system on a real cluster).
"""

from __future__ import annotations

import argparse
import dataclasses
import math
import os
import sys
import tempfile
import time
from typing import Callable, Iterable, List, Optional, Sequence, Union

import ridgepak

__all__ = ["FileResult", "Summary", "convert", "plan", "convert_file", "main"]

# Extensions the library's loader takes, compared over their first three letters.
LOADER_KEYS = frozenset((
    "wsq", "ppm", "pgm", "pbm", "bmp", "gif", "jpg", "jpe", "jfi", "png", "ico",
    "tif", "tga", "pcx", "wbm", "wmf", "emf", "jp2", "jpk", "jpc", "pgx", "pnm",
    "ras", "mng", "jng", "raw", "crw", "cr2", "dng", "arw", "erf", "3fr", "dcr",
    "x3f", "mef", "raf", "mrw", "pef", "sr2", "orf"))

# Output formats by name (and alias) with the extension the tool gives them.
OUTPUT_EXTENSIONS = {
    "wsq": ".wsq", "bmp": ".bmp", "dib": ".bmp", "tiff": ".tif", "tif": ".tif", "png": ".png",
    "jpeg": ".jpg", "jpg": ".jpg", "jpe": ".jpg", "jfif": ".jpg", "tga": ".tga", "targa": ".tga",
    "jp2": ".jp2", "jpc": ".jpc", "j2k": ".jpc", "j2c": ".jpc", "pbm": ".pbm", "pgm": ".pgm",
    "ppm": ".ppm", "gif": ".gif", "pnm": ".pnm", "ras": ".ras", "sun": ".ras", "mng": ".mng",
    "pcx": ".pcx",
}
CANONICAL = {"dib": "bmp", "tif": "tiff", "jpg": "jpeg", "jpe": "jpeg", "jfif": "jpeg", "targa": "tga",
             "j2k": "jpc", "j2c": "jpc", "sun": "ras"}

DEFAULT_PPI = 500
# What the library's loader reports for a file that records no resolution; the tool takes
# it as none, and so do we, so that the outputs match.


@dataclasses.dataclass
class FileResult:
    """What became of one input."""

    input: str
    output: str
    ok: bool
    error: Optional[str] = None   # the reason, when not ok
    skipped: bool = False         # the output was there already (existing="skip")
    worker: Optional[str] = None  # address of the worker that did it


@dataclasses.dataclass
class Summary:
    """The results of a run, in input order, and its time."""

    results: List[FileResult]
    seconds: float
    workers: int
    unplanned: List[str] = dataclasses.field(default_factory=list)  # folders that could not be read

    @property
    def total(self) -> int:
        return len(self.results)

    @property
    def written(self) -> int:
        return sum(1 for r in self.results if r.ok and not r.skipped)

    @property
    def skipped(self) -> int:
        return sum(1 for r in self.results if r.skipped)

    @property
    def failures(self) -> List[FileResult]:
        return [r for r in self.results if not r.ok]

    @property
    def failed(self) -> int:
        return len(self.failures) + len(self.unplanned)

    @property
    def files_per_second(self) -> float:
        return self.total / self.seconds if self.seconds > 0 else 0.0

    def __str__(self) -> str:
        return (f"convert: {self.total} files, {self.written} written, {self.failed} failed, "
                f"{self.skipped} skipped in {self.seconds:.1f} s ({self.files_per_second:.1f} files/s, "
                f"{self.workers} workers)")


# ---- planning -------------------------------------------------------------------------------

def _output_format(to: str) -> str:
    name = str(to).lower().lstrip(".")
    if name not in OUTPUT_EXTENSIONS:
        raise ValueError(f"unknown output format {to!r} (formats: {', '.join(sorted(set(CANONICAL.get(k, k) for k in OUTPUT_EXTENSIONS)))})")
    return CANONICAL.get(name, name)


def _loader_takes(path: str) -> bool:
    name = os.path.basename(path)
    dot = name.rfind(".")
    ext = name[dot + 1:].lower() if dot >= 0 else ""
    return len(ext) >= 3 and ext[:3] in LOADER_KEYS


def plan(inputs: Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]], out_dir: Union[str, os.PathLike],
         to: str = "wsq") -> tuple:
    """The (input, output, error) triples a run converts, and the folders that could not be
    read. A folder is walked as ``ridgepak batch`` walks it; a list of files maps each to
    OUT_DIR/its name with the format's extension."""
    fmt = _output_format(to)
    ext = OUTPUT_EXTENSIONS[fmt]
    out_dir = os.fspath(out_dir)
    items: list = []
    unreadable: list = []
    if isinstance(inputs, (str, bytes, os.PathLike)) and os.path.isdir(inputs):
        root = os.fspath(inputs)
        out_real = os.path.realpath(out_dir)
        skip_out = out_real != os.path.realpath(root)

        def walk(folder: str) -> None:
            try:
                entries = sorted(os.scandir(folder), key=lambda e: e.name.encode("utf-8", "surrogateescape"))
            except OSError as e:
                unreadable.append(f"{folder}: cannot read the folder: {e.strerror or e}")
                return
            for e in entries:
                if e.name.startswith("."):
                    continue
                if e.is_dir(follow_symlinks=False):
                    if skip_out and os.path.realpath(e.path) == out_real:
                        continue
                    walk(e.path)
                elif e.is_file() and _loader_takes(e.path):
                    rel = os.path.relpath(e.path, root)
                    items.append((e.path, os.path.join(out_dir, os.path.splitext(rel)[0] + ext)))

        walk(root)
    else:
        if isinstance(inputs, (str, bytes, os.PathLike)):
            inputs = [inputs]
        for f in inputs:
            f = os.fspath(f)
            items.append((f, os.path.join(out_dir, os.path.splitext(os.path.basename(f))[0] + ext)))

    planned = []
    claimed: dict = {}
    for src, dst in items:
        error = None
        if os.path.exists(dst) and os.path.exists(src) and os.path.samefile(src, dst):
            error = "its output would replace it"
        else:
            key = os.path.normpath(dst)
            if key in claimed:
                error = f"its output {dst} is also the output of {claimed[key]}"
            else:
                claimed[key] = src
        planned.append((src, dst, error))
    return planned, unreadable


# ---- one file (runs on a worker) ------------------------------------------------------------

def _own_ppi(picture: ridgepak.Picture) -> int:
    """The horizontal resolution the file records (96 included), 0 when it records none."""
    if not picture.ppi:
        return 0
    return int(math.floor(picture.ppi[0] + 0.5))


def _file_mode() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def write_atomic(data: bytes, path: str, replace: bool) -> None:
    """Writes ``data`` to ``path`` whole or not at all: a hidden temporary file beside it,
    flushed to disk, then renamed. Without ``replace`` an existing file stays and
    FileExistsError is raised."""
    folder = os.path.dirname(path) or "."
    os.makedirs(folder, exist_ok=True)
    fd, temp = tempfile.mkstemp(prefix=".ridgepak-", suffix=os.path.splitext(path)[1], dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temp, _file_mode())
        if replace:
            os.replace(temp, path)
        else:
            os.link(temp, path)  # fails with FileExistsError rather than replace
            os.unlink(temp)
        temp = None
    finally:
        if temp is not None:
            try:
                os.unlink(temp)
            except FileNotFoundError:
                pass


def convert_file(src: str, dst: str, to: str = "wsq", bitrate: Optional[float] = None, ppi: Optional[int] = None,
                 comment: Union[str, bytes, None] = None, existing: str = "error") -> FileResult:
    """Converts one file as ``ridgepak batch`` does. A file the library cannot read or
    write gives a failed result; a file-system error raises (so that Dask retries)."""
    worker = _worker_address()
    if os.path.lexists(dst):
        if existing == "skip":
            return FileResult(src, dst, True, skipped=True, worker=worker)
        if existing != "replace":
            return FileResult(src, dst, False, "already exists (use force to overwrite it)", worker=worker)
    fmt = _output_format(to)
    try:
        picture = ridgepak.load(src, info=True)
        # The tool's rule: a recorded resolution is kept; none stays none until a WSQ stream
        # needs one (then 500).
        own = ppi if ppi is not None else _own_ppi(picture)
        if fmt == "wsq":
            data = ridgepak.encode(picture.pixels, bitrate=ridgepak.DEFAULT_BITRATE if bitrate is None else bitrate,
                                   ppi=own or DEFAULT_PPI, comment=comment)
        else:
            data = ridgepak.save_bytes(picture.pixels, fmt, ppi=own or None)
    except ridgepak.WsqIOError:
        raise
    except (ridgepak.WsqError, ValueError, TypeError) as e:
        return FileResult(src, dst, False, str(e), worker=worker)
    try:
        write_atomic(data, dst, replace=existing == "replace")
    except FileExistsError:
        if existing == "skip":
            return FileResult(src, dst, True, skipped=True, worker=worker)
        return FileResult(src, dst, False, "already exists (use force to overwrite it)", worker=worker)
    return FileResult(src, dst, True, worker=worker)


def _worker_address() -> Optional[str]:
    try:
        from distributed import get_worker
        return get_worker().address
    except Exception:
        return None


# ---- the run --------------------------------------------------------------------------------

def _progress_printer(stream=None) -> Callable[[int, int, FileResult], None]:
    stream = stream or sys.stderr

    def show(done: int, total: int, result: FileResult) -> None:
        state = "skipped" if result.skipped else "ok" if result.ok else f"failed: {result.error}"
        print(f"[{done}/{total}] {result.input}: {state}", file=stream, flush=True)

    return show


def convert(inputs, out_dir, to: str = "wsq", bitrate: Optional[float] = None, ppi: Optional[int] = None,
            comment: Union[str, bytes, None] = None, client=None, scheduler: Optional[str] = None,
            workers: Optional[int] = None, retries: int = 2, existing: str = "error",
            progress: Union[bool, Callable[[int, int, FileResult], None], None] = None) -> Summary:
    """Converts a folder tree or a list of files on a Dask cluster.

    inputs     a folder (walked as ``ridgepak batch`` walks it) or an iterable of files.
    out_dir    where the outputs go (made as needed; the subfolders are kept).
    to         output format ("wsq", "png", "tiff", ...); WSQ takes bitrate, ppi, comment.
    ppi        resolution to record (None: each picture's own, else 500).
    client     a distributed.Client to use; else ``scheduler`` (an address) is connected to;
               else a LocalCluster of ``workers`` processes (default: the number of cores)
               on 127.0.0.1 is started for the run and stopped after it.
    retries    how often a task that failed with a file-system error is tried again.
    existing   "error" (an existing output is a failed result), "replace", or "skip"
               (resume an interrupted run).
    progress   True prints a line per file to standard error, a callable gets
               (done, total, FileResult); None prints when standard error is a terminal.

    Returns a Summary; nothing is raised for files that fail.
    """
    if existing not in ("error", "replace", "skip"):
        raise ValueError(f"existing must be 'error', 'replace' or 'skip', not {existing!r}")
    if bitrate is not None:
        ridgepak._bitrate(bitrate)
    if ppi is not None:
        ppi = ridgepak._ppi(ppi)
    if isinstance(retries, bool) or not isinstance(retries, int) or retries < 0:
        raise ValueError(f"retries must be a whole number from 0, not {retries!r}")
    fmt = _output_format(to)
    if progress is None:
        progress = _progress_printer() if sys.stderr.isatty() else None
    elif progress is True:
        progress = _progress_printer()
    elif progress is False:
        progress = None

    from distributed import Client, LocalCluster, as_completed

    start = time.monotonic()
    planned, unreadable = plan(inputs, out_dir, fmt)
    own_cluster = own_client = None
    try:
        if client is None:
            if scheduler:
                client = own_client = Client(scheduler)
            else:
                n = workers or os.cpu_count() or 1
                own_cluster = LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                           host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                           worker_dashboard_address="127.0.0.1:0")
                client = own_client = Client(own_cluster)
        results: List[Optional[FileResult]] = [None] * len(planned)
        futures = {}
        for k, (src, dst, error) in enumerate(planned):
            if error:
                results[k] = FileResult(src, dst, False, error)
                continue
            f = client.submit(convert_file, src, dst, fmt, bitrate, ppi, comment, existing,
                              key=f"ridgepak-convert-{k}-{os.getpid()}-{time.monotonic_ns()}",
                              retries=retries, pure=False)
            futures[f] = k
        done = sum(r is not None for r in results)
        if progress:
            for r in results:
                if r is not None:
                    progress(done, len(planned), r)
        for f in as_completed(list(futures)):
            k = futures[f]
            src, dst, _ = planned[k]
            try:
                r = f.result()
            except Exception as e:  # retries exhausted, or the task's worker kept dying
                r = FileResult(src, dst, False, f"{type(e).__name__}: {e}")
            results[k] = r
            done += 1
            if progress:
                progress(done, len(planned), r)
        n_workers = len(client.scheduler_info().get("workers", {}))
    finally:
        if own_client is not None:
            own_client.close()
        if own_cluster is not None:
            own_cluster.close()
    return Summary([r for r in results if r is not None], time.monotonic() - start, n_workers, unreadable)


# ---- command line ---------------------------------------------------------------------------

def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m ridgepak.distributed",
        description="Convert a folder tree or a list of pictures on a Dask cluster, as `ridgepak batch` does.")
    parser.add_argument("inputs", nargs="+", metavar="IN", help="a folder (walked recursively) or files")
    parser.add_argument("out_dir", metavar="OUT_DIR", help="output folder, made as needed")
    parser.add_argument("--to", default="wsq", metavar="FORMAT", help="output format (default wsq)")
    parser.add_argument("--bitrate", type=float, help="WSQ bits per pixel (default 0.75)")
    parser.add_argument("--ppi", type=int, help="resolution to record (default: the picture's own, else 500)")
    parser.add_argument("--comment", help="comment stored in each WSQ stream")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="Dask scheduler to use (default: a local cluster)")
    parser.add_argument("--workers", type=int, metavar="N", help="local cluster's worker processes (default: cores)")
    parser.add_argument("--retries", type=int, default=2, metavar="N", help="retries of a task that failed (default 2)")
    group = parser.add_mutually_exclusive_group()
    group.add_argument("-f", "--force", action="store_true", help="overwrite existing outputs")
    group.add_argument("--skip-existing", action="store_true", help="leave existing outputs (resume a run)")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress lines")
    args = parser.parse_args(argv)

    inputs = args.inputs[0] if len(args.inputs) == 1 and os.path.isdir(args.inputs[0]) else args.inputs
    if any(os.path.isdir(p) for p in args.inputs) and len(args.inputs) > 1:
        parser.error("give one folder, or a list of files")
    try:
        summary = convert(inputs, args.out_dir, to=args.to, bitrate=args.bitrate, ppi=args.ppi,
                          comment=args.comment, scheduler=args.scheduler, workers=args.workers,
                          retries=args.retries,
                          existing="replace" if args.force else "skip" if args.skip_existing else "error",
                          progress=False if args.quiet else True)
    except (ValueError, TypeError) as e:
        parser.error(str(e))
    for line in summary.unplanned:
        print(f"ridgepak: {line}", file=sys.stderr)
    for r in summary.failures:
        print(f"ridgepak: {r.input}: {r.error}", file=sys.stderr)
    print(f"ridgepak: {summary}", file=sys.stderr)
    return 1 if summary.failed else 0


if __name__ == "__main__":
    # Run from the package's module, not __main__, so that the tasks the workers unpickle
    # name a module they can import.
    from ridgepak import distributed as _module
    sys.exit(_module.main())
