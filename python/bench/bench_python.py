"""Encode and decode through the Python package against the same library functions called
directly (ctypes, no Python work around them), on the same images, in one process, on 1 and
2 threads. The difference is the binding's cost: argument checks, the buffer hand-over, the
GIL release, the bytes and array made for the result.

    PYTHONPATH=build/release/python /usr/bin/python3 python/bench/bench_python.py [IMAGE.pgm ...]

On one thread the figures are the thread's CPU time, on two the wall time per call (two
calls at once); each is the best of ROUNDS interleaved rounds.
"""

from __future__ import annotations

import ctypes
import os
import pathlib
import sys
import threading
import time

import numpy

import ridgepak

REPO = pathlib.Path(__file__).resolve().parents[2]
ROUNDS = 9
DEFAULT_IMAGES = [REPO / "tests" / "data" / "corpus" / n for n in ("plain_500x500.pgm", "slap_1600x1000.pgm")]


class RpOptions(ctypes.Structure):
    _fields_ = [("bitrate", ctypes.c_double), ("ppi", ctypes.c_int32), ("comment", ctypes.c_char_p),
                ("quality", ctypes.c_int32), ("page", ctypes.c_int32)]


class RpImage(ctypes.Structure):
    _fields_ = [("pixels", ctypes.c_void_p), ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("ppi_x", ctypes.c_double), ("ppi_y", ctypes.c_double), ("format", ctypes.c_char_p),
                ("page_count", ctypes.c_int32), ("orientation", ctypes.c_int32)]


def _library() -> ctypes.CDLL:
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            if os.path.basename(path).startswith("libridgepak64.so"):
                lib = ctypes.CDLL(path)
                break
        else:
            raise SystemExit("libridgepak64 is not loaded")
    lib.rp_wsq_encode.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(RpOptions),
                                  ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)]
    lib.rp_wsq_decode.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(RpImage)]
    lib.rp_free.argtypes = [ctypes.c_void_p]
    return lib


def c_encode(lib, pixels: numpy.ndarray) -> None:
    opt = RpOptions(0.75, 500, None, 0, 0)
    out, size = ctypes.c_void_p(), ctypes.c_size_t()
    assert lib.rp_wsq_encode(pixels.ctypes.data, pixels.shape[1], pixels.shape[0], ctypes.byref(opt),
                             ctypes.byref(out), ctypes.byref(size)) == 0
    lib.rp_free(out)


def c_decode(lib, stream: bytes) -> None:
    image = RpImage()
    assert lib.rp_wsq_decode(stream, len(stream), ctypes.byref(image)) == 0
    lib.rp_free(image.pixels)


def per_call(fn, threads: int, calls: int) -> float:
    """Time per call, `threads` threads making `calls` each: the calling thread's CPU time on
    one thread (little moved by other work on the machine), the wall time on several."""
    if threads == 1:
        start = time.thread_time()
        for _ in range(calls):
            fn()
        return (time.thread_time() - start) / calls

    def work():
        for _ in range(calls):
            fn()

    ts = [threading.Thread(target=work) for _ in range(threads)]
    start = time.perf_counter()
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    return (time.perf_counter() - start) / (threads * calls)


def main(argv: list) -> int:
    images = [pathlib.Path(a) for a in argv] or DEFAULT_IMAGES
    lib = _library()
    print(f"{'image':<22} {'op':<7} {'thr':>3} {'C ms/call':>10} {'Python ms/call':>15} {'overhead':>9}")
    for path in images:
        pixels = ridgepak.load(path)
        stream = ridgepak.encode(pixels)
        calls = max(2, int(4_000_000 / pixels.size))
        for op, c_fn, py_fn in (("encode", lambda: c_encode(lib, pixels), lambda: ridgepak.encode(pixels)),
                                ("decode", lambda: c_decode(lib, stream), lambda: ridgepak.decode(stream))):
            for threads in (1, 2):
                c_fn(), py_fn()  # warm
                # Interleaved rounds so that load on the machine falls on both alike; the
                # best round of each is the least disturbed one.
                c_times, py_times = [], []
                for _ in range(ROUNDS):
                    c_times.append(per_call(c_fn, threads, calls))
                    py_times.append(per_call(py_fn, threads, calls))
                c, py = min(c_times), min(py_times)
                print(f"{path.name:<22} {op:<7} {threads:>3} {c * 1e3:>10.3f} {py * 1e3:>15.3f} {(py / c - 1) * 100:>8.1f}%")
        # The binding's own work alone, without the codec: argument checks and conversions,
        # and a result of the same size made the way the module makes it.
        n = 2000
        start = time.thread_time()
        for _ in range(n):
            ridgepak._gray(pixels), ridgepak._bitrate(0.75), ridgepak._ppi(500), bytes(stream)
        fixed = (time.thread_time() - start) / n
        print(f"{path.name:<22} binding's own work per encode call: {fixed * 1e6:.1f} us")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
