"""Archive conversion on a local Dask cluster of two worker processes on 127.0.0.1: the
outputs are the tool's `ridgepak batch` outputs, byte for byte; a worker killed in the
middle of a run leaves no partial output and a rerun completes."""

from __future__ import annotations

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import threading

import pytest

distributed = pytest.importorskip("distributed")

import ridgepak  # noqa: E402
from ridgepak import distributed as rpd  # noqa: E402

from conftest import CORPUS  # noqa: E402

# Small pictures only: the run is about the fan-out, not about the codec.
SMALL = [p for p in CORPUS if p.name in ("plain_97x131.pgm", "plain_416x416.pgm", "plain_500x500.pgm")]


def _cluster(workers=2):
    return distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                    dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0")


@pytest.fixture(scope="module")
def client():
    if not SMALL:
        pytest.skip("no sample fingerprints")
    with _cluster() as cluster, distributed.Client(cluster) as c:
        yield c


def _tree(root: pathlib.Path, copies: int = 1) -> pathlib.Path:
    """A folder tree as archives look: subfolders, a hidden file, a file of another kind,
    and a picture that does not load."""
    tree = root / "in"
    for k in range(copies):
        for sub in ("", "left", "left/deep"):
            d = tree / f"set{k}" / sub
            d.mkdir(parents=True, exist_ok=True)
            for p in SMALL:
                shutil.copy(p, d / p.name)
    (tree / ".hidden.pgm").write_bytes(SMALL[0].read_bytes())
    (tree / "notes.txt").write_text("not a picture")
    (tree / "broken.pgm").write_bytes(b"P5\n99999 99999\n255\n\x00")
    return tree


def _files(folder: pathlib.Path) -> dict:
    """Relative name -> bytes of the visible files under a folder."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*"))
            if p.is_file() and not any(part.startswith(".") for part in p.relative_to(folder).parts)}


def _batch(cli, *args):
    return subprocess.run([cli, "batch", *args, "--jobs", "2"], capture_output=True, text=True)


@pytest.mark.parametrize("to, mode, extra", [
    ("wsq", "encode", ["--bitrate", "2.25", "--comment", "migrated"]),
    ("png", "convert", ["--format", "png"]),
])
def test_outputs_are_the_batch_tools_outputs(client, cli, tmp_path, to, mode, extra):
    tree = _tree(tmp_path)
    tool = _batch(cli, mode, str(tree), str(tmp_path / "tool"), *extra)
    # The tool skips a picture it cannot read met in a folder, with a line; here it is a
    # failed result of its own.
    assert tool.returncode == 0 and "broken.pgm" in tool.stderr and "skipped" in tool.stderr

    kwargs = {"bitrate": 2.25, "comment": "migrated"} if to == "wsq" else {}
    seen = []
    summary = rpd.convert(tree, tmp_path / "dask", to=to, client=client,
                          progress=lambda done, total, r: seen.append((done, total, r.ok)), **kwargs)
    ours = _files(tmp_path / "dask")
    assert ours.keys() == _files(tmp_path / "tool").keys() and len(ours) == 3 * len(SMALL)
    assert ours == _files(tmp_path / "tool")

    assert (summary.total, summary.written, summary.failed, summary.skipped) == (len(ours) + 1, len(ours), 1, 0)
    [failure] = summary.failures
    assert failure.input.endswith("broken.pgm") and failure.error
    assert [d for d, _, _ in seen] == list(range(1, summary.total + 1))
    assert {r.worker for r in summary.results if r.ok} <= set(client.scheduler_info()["workers"])
    assert "written" in str(summary) and summary.workers == 2


def test_existing_outputs_are_refused_skipped_or_replaced(client, tmp_path):
    files = [str(p) for p in SMALL]
    first = rpd.convert(files, tmp_path / "out", client=client, progress=False)
    assert first.failed == 0 and first.written == len(files)
    before = _files(tmp_path / "out")

    again = rpd.convert(files, tmp_path / "out", client=client, progress=False)
    assert again.written == 0 and all("already exists" in r.error for r in again.failures)
    assert rpd.convert(files, tmp_path / "out", client=client, existing="skip", progress=False).skipped == len(files)
    replaced = rpd.convert(files, tmp_path / "out", client=client, existing="replace", bitrate=2.25, progress=False)
    assert replaced.written == len(files) and _files(tmp_path / "out") != before


def test_a_list_whose_outputs_collide_fails_the_second_file(client, tmp_path):
    (tmp_path / "a").mkdir()
    shutil.copy(SMALL[0], tmp_path / "a" / SMALL[0].name)
    files = [SMALL[0], tmp_path / "a" / SMALL[0].name]
    summary = rpd.convert(files, tmp_path / "out", client=client, progress=False)
    assert [r.ok for r in summary.results] == [True, False]
    assert "also the output of" in summary.results[1].error


def test_command_line_on_an_existing_scheduler(client, tmp_path):
    tree = _tree(tmp_path)
    run = subprocess.run([sys.executable, "-m", "ridgepak.distributed", str(tree), str(tmp_path / "out"),
                          "--scheduler", client.scheduler.address, "-q"], capture_output=True, text=True,
                         env=os.environ)
    assert run.returncode == 1, run.stderr          # the broken picture
    assert "broken.pgm" in run.stderr and "written" in run.stderr
    assert len(_files(tmp_path / "out")) == 3 * len(SMALL)


def test_write_atomic_leaves_nothing_when_the_rename_fails(tmp_path, monkeypatch):
    target = tmp_path / "o.wsq"

    def refuse(*args):
        raise OSError("disk gone")

    monkeypatch.setattr(os, "replace", refuse)
    with pytest.raises(OSError, match="disk gone"):
        rpd.write_atomic(b"x" * 1000, str(target), replace=True)
    assert list(tmp_path.iterdir()) == []


def test_a_killed_worker_leaves_no_partial_output_and_a_rerun_completes(cli, tmp_path):
    tree = _tree(tmp_path, copies=3)
    assert _batch(cli, "encode", str(tree), str(tmp_path / "tool")).returncode == 0   # broken.pgm skipped
    expected = _files(tmp_path / "tool")

    killed = []
    with _cluster() as cluster, distributed.Client(cluster) as c:
        pids = c.run(os.getpid)

        def kill_one(done, total, result):
            if not killed and done >= 3:
                address, pid = sorted(pids.items())[0]
                os.kill(pid, signal.SIGKILL)
                killed.append(address)

        result = {}
        run = threading.Thread(target=lambda: result.update(
            summary=rpd.convert(tree, tmp_path / "dask", client=c, progress=kill_one, retries=1)))
        run.start()
        run.join(timeout=240)
        assert not run.is_alive()
    assert killed, "no worker was killed"

    # Whatever the first run wrote is whole; nothing but hidden temporaries is left over.
    written = _files(tmp_path / "dask")
    assert all(expected[name] == data for name, data in written.items())
    leftovers = [p.name for p in (tmp_path / "dask").rglob("*") if p.is_file() and p.name.startswith(".")]
    assert all(n.startswith(".ridgepak-") for n in leftovers)

    with _cluster() as cluster, distributed.Client(cluster) as c:
        rerun = rpd.convert(tree, tmp_path / "dask", client=c, existing="skip", progress=False)
    assert rerun.failed == 1 and rerun.failures[0].input.endswith("broken.pgm")
    assert rerun.written + rerun.skipped == len(expected)
    assert _files(tmp_path / "dask") == expected


@pytest.mark.parametrize("argv", [
    ["in", "out", "--to", "xyz"],          # not a format the library writes
    ["in", "out", "--bitrate", "0"],
    ["in", "out", "--force", "--skip-existing"],
    ["out"],
])
def test_command_line_usage_errors_exit_2_before_any_cluster(argv, capsys):
    with pytest.raises(SystemExit) as caught:
        rpd.main(argv)
    assert caught.value.code == 2
    assert "usage" in capsys.readouterr().err
