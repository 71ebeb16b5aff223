"""WSQ fingerprint images, Type-8 signature fields and picture files, on numpy arrays.

The functions call libridgepak64 (the same codec as the C libraries and the ``ridgepak``
tool) and release the GIL while it works, so threads encode and decode in parallel. Every
function may be called from any number of threads at once.

Pixels are 8-bit gray: a 2-D ``numpy.uint8`` array of shape (height, width), top row first,
or anything else with the buffer protocol that numpy sees so (a ``memoryview``, a Pillow
"L" image). Arrays need not be C-contiguous.

    >>> import numpy, ridgepak
    >>> pixels = ridgepak.load("scan.png")                 # any picture the library reads
    >>> stream = ridgepak.encode(pixels, bitrate=0.75, ppi=500, comment="left index")
    >>> back = ridgepak.decode(stream, info=True)
    >>> back.pixels.shape, back.ppi, back.comments
    ((500, 500), 500, ['left index'])
    >>> ridgepak.save(back.pixels, "scan.bmp")

A failed library call raises :class:`WsqError` (with the library's status ``code`` and
``message``); a value the library refuses is also a ``ValueError``, a file that cannot be
read or written also an ``OSError``. Arrays of the wrong type raise ``TypeError``, of the
wrong shape or size ``ValueError``.

``import ridgepak.pillow`` makes WSQ a Pillow format; ``ridgepak.distributed`` converts
whole archives on a Dask cluster.
"""

from __future__ import annotations

import json as _json
import math as _math
import numbers as _numbers
import os as _os
from typing import Any, NamedTuple, Optional, Union

import numpy as _np

from . import _ridgepak
from ._errors import (
    ERR_ARGUMENT,
    ERR_CODEC,
    ERR_FORMAT,
    ERR_IO,
    ERR_LIMIT,
    ERR_MEMORY,
    ERR_UNSUPPORTED,
    WsqError,
    WsqIOError,
    WsqValueError,
)

__all__ = [
    "WsqError", "WsqValueError", "WsqIOError",
    "ERR_ARGUMENT", "ERR_MEMORY", "ERR_IO", "ERR_FORMAT", "ERR_UNSUPPORTED", "ERR_CODEC", "ERR_LIMIT",
    "Decoded", "Picture",
    "encode", "decode", "info", "nistcom",
    "type8_encode", "type8_decode",
    "load", "load_bytes", "save", "save_bytes", "formats",
    "library_version", "DEFAULT_BITRATE", "DEFAULT_PPI",
]

__version__ = "0.2.0"

DEFAULT_BITRATE = 0.75
DEFAULT_PPI = 500


class Decoded(NamedTuple):
    """A decoded WSQ stream: ``decode(data, info=True)``."""

    pixels: _np.ndarray
    """(height, width) uint8 array."""
    ppi: Optional[int]
    """Resolution the stream records, or None."""
    comments: list
    """Texts of the comment segments other than NIST_COM, in stream order."""
    nistcom: dict
    """NIST_COM entries (name to value, None for a name without a value); {} when none."""


class Picture(NamedTuple):
    """A loaded picture: ``load(path, info=True)``."""

    pixels: _np.ndarray
    """(height, width) uint8 array, colour turned gray by the library's rule."""
    ppi: Optional[tuple]
    """(horizontal, vertical) resolution the file records, or None."""
    format: str
    """Format found by the file's content ("wsq", "png", "tiff", ...)."""
    page_count: int
    """Pages or frames in the file (1 for single pictures)."""
    orientation: int
    """EXIF/TIFF orientation 1..8 as recorded (1 when none). JPEG pixels come as stored;
    TIFF pixels come with the tag's flips applied (1 to 4 upright, 5 to 8 still transposed),
    as the C library hands them out."""


PathLike = Union[str, bytes, "_os.PathLike[str]", "_os.PathLike[bytes]"]


def library_version() -> str:
    """Version of the libridgepak64 the package runs on, "major.minor.patch"."""
    return _ridgepak.version()


# ---- argument checks -----------------------------------------------------------------------

def _gray(pixels: Any, what: str = "pixels") -> _np.ndarray:
    """A C-contiguous 2-D uint8 view or copy of ``pixels``; TypeError/ValueError otherwise."""
    if isinstance(pixels, (str, bytes, bytearray)):
        raise TypeError(f"{what} must be a 2-D uint8 array, not {type(pixels).__name__}")
    try:
        a = _np.asarray(pixels)
    except Exception as e:  # objects numpy cannot read as an array
        raise TypeError(f"{what} must be a 2-D uint8 array: {e}") from None
    if a.dtype != _np.uint8:
        raise TypeError(f"{what} must have dtype uint8, not {a.dtype}")
    if a.ndim != 2:
        hint = " (colour pictures: load or save them through ridgepak.load/ridgepak.pillow)" if a.ndim == 3 else ""
        raise ValueError(f"{what} must be 2-D (height, width), not {a.ndim}-D with shape {a.shape}{hint}")
    if a.shape[0] == 0 or a.shape[1] == 0:
        raise ValueError(f"{what} must not be empty (shape {a.shape})")
    if a.shape[0] > 0x7FFFFFFF or a.shape[1] > 0x7FFFFFFF:
        raise ValueError(f"{what} of shape {a.shape} are larger than the library takes")
    return _np.ascontiguousarray(a)


def _data(data: Any, what: str = "data") -> Any:
    """A contiguous bytes-like object; TypeError otherwise."""
    if isinstance(data, (bytes, bytearray)):
        return data
    if isinstance(data, str):
        raise TypeError(f"{what} must be bytes-like, not str")
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError(f"{what} must be bytes-like, not {type(data).__name__}") from None
    if not view.c_contiguous:
        return view.tobytes()
    return view.cast("B") if view.format != "B" or view.ndim != 1 else view


def _bitrate(bitrate: Any) -> float:
    if isinstance(bitrate, bool) or not isinstance(bitrate, _numbers.Real):
        raise TypeError(f"bitrate must be a number, not {type(bitrate).__name__}")
    r = float(bitrate)
    if not _math.isfinite(r) or r <= 0:
        raise ValueError(f"bitrate must be a finite number of bits per pixel above 0, not {bitrate!r}")
    return r


def _ppi(ppi: Any, default: int = 0) -> int:
    """The resolution to pass on: ``default`` for None, else a whole number from 1."""
    if ppi is None:
        return default
    if isinstance(ppi, bool) or not isinstance(ppi, _numbers.Integral):
        if isinstance(ppi, _numbers.Real) and float(ppi).is_integer():
            ppi = int(ppi)
        else:
            raise TypeError(f"ppi must be a whole number, not {ppi!r}")
    if not 1 <= ppi <= 0x7FFFFFFF:
        raise ValueError(f"ppi must be a whole number of pixels per inch from 1, not {ppi}")
    return int(ppi)


def _quality(quality: Any) -> int:
    if quality is None:
        return 0
    if isinstance(quality, bool) or not isinstance(quality, _numbers.Integral):
        raise TypeError(f"quality must be a whole number, not {quality!r}")
    if not 1 <= quality <= 100:
        raise ValueError(f"quality must be from 1 to 100, not {quality}")
    return int(quality)


def _page(page: Any) -> int:
    if isinstance(page, bool) or not isinstance(page, _numbers.Integral):
        raise TypeError(f"page must be a whole number, not {page!r}")
    if not 0 <= page <= 0x7FFFFFFF:
        raise ValueError(f"page must be 0 or more, not {page}")
    return int(page)


def _format(format: Any) -> Optional[str]:
    if format is None:
        return None
    if not isinstance(format, str):
        raise TypeError(f"format must be a format name (str), not {type(format).__name__}")
    if not format or "\0" in format:
        raise ValueError(f"format must be a format name such as 'wsq' or 'png', not {format!r}")
    return format.lower().lstrip(".")


def _stream_ppi(value: float) -> Optional[int]:
    return int(round(value)) if value > 0 else None


def _picture(result: tuple, info: bool) -> Union[_np.ndarray, Picture]:
    pixels, meta = result
    if not info:
        return pixels
    ppi = (meta["ppi_x"], meta["ppi_y"]) if meta["ppi_x"] > 0 or meta["ppi_y"] > 0 else None
    return Picture(pixels, ppi, meta["format"], meta["page_count"], meta["orientation"])


# ---- WSQ ------------------------------------------------------------------------------------

def encode(pixels: Any, bitrate: float = DEFAULT_BITRATE, ppi: Optional[int] = DEFAULT_PPI,
           comment: Union[str, bytes, None] = None) -> bytes:
    """Encode gray pixels into a WSQ stream.

    pixels   2-D uint8 array (height, width), C-contiguous or not, or any buffer numpy reads
             so. The library takes 65 to 65535 pixels a side (at most 2**28 pixels).
    bitrate  target bits per pixel, above 0 (0.75 is the usual archive rate, 2.25 a
             high-quality one).
    ppi      resolution recorded in the stream (None: 500).
    comment  text of an extra comment segment (str as UTF-8, or bytes); None writes only
             the NIST_COM block, "" an empty comment segment.

    Returns the stream, byte-identical to WSQ_encode_stream's for the same pixels and
    settings. Raises WsqError when the encoder refuses (WsqValueError for sizes and rates
    it does not take).
    """
    return _ridgepak.wsq_encode(_gray(pixels), _bitrate(bitrate), _ppi(ppi, DEFAULT_PPI), comment)


def decode(data: Any, info: bool = False) -> Union[_np.ndarray, Decoded]:
    """Decode a WSQ stream.

    data  the whole stream (bytes, bytearray, memoryview, or any byte buffer).
    info  False: return the (height, width) uint8 array. True: return a Decoded tuple
          (pixels, ppi, comments, nistcom).

    Raises WsqError (status ERR_CODEC or ERR_FORMAT) for a damaged or foreign stream.
    """
    buf = _data(data)
    pixels, meta = _ridgepak.wsq_decode(buf)
    if not info:
        return pixels
    described = _describe(buf)
    return Decoded(pixels, _stream_ppi(meta["ppi_x"]), _comment_texts(described), _nistcom_of(described))


def _describe(buf: Any) -> dict:
    return _json.loads(_ridgepak.wsq_describe(buf))


def _comment_texts(described: dict) -> list:
    return [c.get("text", "") for c in described.get("comments", []) if "nist_com" not in c]


def _nistcom_of(described: dict) -> dict:
    for c in described.get("comments", []):
        if "nist_com" in c:
            return dict(c["nist_com"])
    return {}


def info(data: Any) -> dict:
    """Describe a WSQ stream without decoding its pixels.

    Returns the facts of ``ridgepak info --json``: width, height, ppi, bits_per_pixel,
    the frame (black, white, shift, scale, encoder, software), comments (each with offset,
    text and, for NIST_COM, its entries), segments, Huffman tables, blocks and the
    quantization, and whether the stream is complete.
    """
    return _describe(_data(data))


def nistcom(data: Any) -> dict:
    """The NIST_COM entries of a WSQ stream as a dict (name to value; None for a name
    without a value), in stream order; {} when the stream has no NIST_COM block."""
    return _nistcom_of(_describe(_data(data)))


# ---- Type-8 signature fields ----------------------------------------------------------------

def type8_encode(pixels: Any, compressed: bool = False) -> bytes:
    """The image field of a Type-8 record from gray pixels: one bit per pixel (a pixel
    above 128 is a 1 bit), packed rows (compressed=False) or CCITT Group 4 (True)."""
    return _ridgepak.type8_encode(_gray(pixels), bool(compressed))


def type8_decode(field: Any, width: int, height: int, compressed: bool = False) -> _np.ndarray:
    """Gray pixels (0 and 255) of a Type-8 image field of the given size, packed rows
    (compressed=False) or CCITT Group 4 (True)."""
    for name, v in (("width", width), ("height", height)):
        if isinstance(v, bool) or not isinstance(v, _numbers.Integral):
            raise TypeError(f"{name} must be a whole number, not {v!r}")
        if not 1 <= v <= 0x7FFFFFFF:
            raise ValueError(f"{name} must be from 1, not {v}")
    return _ridgepak.type8_decode(_data(field, "field"), int(width), int(height), bool(compressed))


# ---- picture files --------------------------------------------------------------------------

def load(path: PathLike, page: int = 0, info: bool = False) -> Union[_np.ndarray, Picture]:
    """Load any picture the library reads (WSQ, PNG, TIFF, JPEG, BMP, ... found by content)
    as gray, colour through the library's gray rule.

    page  page or frame to read, from 0.
    info  True: return a Picture tuple (pixels, ppi, format, page_count, orientation).

    Raises WsqIOError when the file cannot be read, WsqError when it is not a picture the
    library reads.
    """
    return _picture(_ridgepak.load_file(_os.fspath(path), _page(page)), info)


def load_bytes(data: Any, page: int = 0, info: bool = False) -> Union[_np.ndarray, Picture]:
    """``load`` for a whole file held in memory."""
    return _picture(_ridgepak.load_memory(_data(data), _page(page)), info)


def save(pixels: Any, path: PathLike, format: Optional[str] = None, bitrate: float = DEFAULT_BITRATE,
         ppi: Optional[int] = None, comment: Union[str, bytes, None] = None,
         quality: Optional[int] = None) -> None:
    """Write gray pixels to a file, whole or not at all.

    format   a name of ``formats()`` that is written ("wsq", "png", "tiff", "bmp", ...);
             None: from the path's extension.
    bitrate, comment  for WSQ, as in ``encode``.
    ppi      resolution to record (None: 500 for WSQ, none for other formats).
    quality  JPEG quality 1..100 (None: 90).
    """
    _ridgepak.save_file(_gray(pixels), _os.fspath(path), _format(format), _bitrate(bitrate), _ppi(ppi),
                        comment, _quality(quality))


def save_bytes(pixels: Any, format: str, bitrate: float = DEFAULT_BITRATE, ppi: Optional[int] = None,
               comment: Union[str, bytes, None] = None, quality: Optional[int] = None) -> bytes:
    """``save`` into memory: the file's bytes in ``format``."""
    fmt = _format(format)
    if fmt is None:
        raise TypeError("save_bytes needs a format name")
    return _ridgepak.save_memory(_gray(pixels), fmt, _bitrate(bitrate), _ppi(ppi), comment, _quality(quality))


def formats() -> list:
    """The picture formats: per format a dict with its name, extensions, and whether the
    library reads and writes it."""
    return _json.loads(_ridgepak.format_list())
