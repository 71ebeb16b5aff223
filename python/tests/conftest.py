"""Fixtures of the Python package's tests: the sample fingerprints, the built tool, and the
library's own C exports (reached with ctypes) as the reference the binding must equal."""

from __future__ import annotations

import ctypes
import os
import pathlib
import shutil

import numpy
import pytest

import ridgepak

REPO = pathlib.Path(__file__).resolve().parents[2]


def _corpus_dir() -> pathlib.Path:
    return pathlib.Path(os.environ.get("RIDGEPAK_CORPUS", REPO / "tests" / "data" / "corpus"))


CORPUS = sorted(_corpus_dir().glob("*.pgm"))
# A few sizes and shapes that stay quick: square, odd, wide, small.
SAMPLE_NAMES = ["plain_500x500.pgm", "plain_97x131.pgm", "rolled_1001x333.pgm", "latent_600x500.pgm"]
SAMPLES = [p for p in CORPUS if p.name in SAMPLE_NAMES]


@pytest.fixture(scope="session")
def corpus() -> list:
    if not CORPUS:
        pytest.skip(f"no sample fingerprints in {_corpus_dir()}")
    return CORPUS


@pytest.fixture(scope="session")
def plain() -> numpy.ndarray:
    path = _corpus_dir() / "plain_500x500.pgm"
    if not path.exists():
        pytest.skip(f"no {path}")
    return ridgepak.load(path)


@pytest.fixture(scope="session")
def cli() -> str:
    """The built ridgepak tool."""
    path = os.environ.get("RIDGEPAK_CLI") or str(REPO / "build" / "release" / "cli" / "ridgepak")
    if not os.access(path, os.X_OK):
        found = shutil.which("ridgepak")
        if not found:
            pytest.skip("the ridgepak tool is not built (build/release/cli/ridgepak)")
        path = found
    return path


def _loaded_library_path() -> str:
    """The libridgepak64 the extension module runs on, as the process mapped it."""
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            if os.path.basename(path).startswith("libridgepak64.so"):
                return path
    raise RuntimeError("libridgepak64 is not loaded")


class Exports:
    """WSQ_encode_stream and WSQ_decode_stream of the same library, through ctypes; one
    instance per process, passing its buffers back as the functions want."""

    def __init__(self) -> None:
        lib = ctypes.CDLL(_loaded_library_path())
        self.encode_fn = lib.WSQ_encode_stream
        self.encode_fn.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_double,
                                   ctypes.c_int32, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p),
                                   ctypes.POINTER(ctypes.c_int32)]
        self.decode_fn = lib.WSQ_decode_stream
        self.decode_fn.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_void_p),
                                   ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_int32),
                                   ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_char_p)]
        self.stream = ctypes.c_void_p()
        self.pixels = ctypes.c_void_p()
        self.comment = ctypes.c_char_p()

    def encode(self, pixels: numpy.ndarray, bitrate: float, ppi: int, comment) -> bytes:
        a = numpy.ascontiguousarray(pixels)
        length = ctypes.c_int32()
        c = comment.encode() if isinstance(comment, str) else comment
        self.encode_fn(a.ctypes.data, a.shape[1], a.shape[0], bitrate, ppi, c, ctypes.byref(self.stream),
                       ctypes.byref(length))
        assert self.stream.value, "WSQ_encode_stream failed"
        return ctypes.string_at(self.stream.value, length.value)

    def decode(self, stream: bytes):
        w, h, ppi = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
        buf = ctypes.create_string_buffer(stream, len(stream))
        self.decode_fn(buf, len(stream), ctypes.byref(self.pixels), ctypes.byref(w), ctypes.byref(h),
                       ctypes.byref(ppi), ctypes.byref(self.comment))
        assert self.pixels.value, "WSQ_decode_stream failed"
        raw = ctypes.string_at(self.pixels.value, w.value * h.value)
        return numpy.frombuffer(raw, numpy.uint8).reshape(h.value, w.value), ppi.value


@pytest.fixture(scope="session")
def exports() -> Exports:
    return Exports()
