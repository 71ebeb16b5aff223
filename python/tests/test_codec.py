"""The ridgepak package on numpy arrays: the same bytes as the C exports, clear errors for
what it cannot take, and the library's picture formats."""

from __future__ import annotations

import json
import subprocess
import threading

import numpy
import pytest

import ridgepak

from conftest import SAMPLES


@pytest.mark.parametrize("path", SAMPLES, ids=lambda p: p.name)
@pytest.mark.parametrize("bitrate, ppi, comment", [
    (0.75, 500, None),
    (2.25, 1000, "left index"),
    (0.75, 500, ""),          # an empty comment segment, not none
    (1.5, 333, "Ünïcode ✓"),
])
def test_encode_and_decode_equal_the_c_exports(exports, path, bitrate, ppi, comment):
    pixels = ridgepak.load(path)
    stream = ridgepak.encode(pixels, bitrate=bitrate, ppi=ppi, comment=comment)
    assert stream == exports.encode(pixels, bitrate, ppi, comment)

    decoded = ridgepak.decode(stream, info=True)
    reference, reference_ppi = exports.decode(stream)
    assert decoded.pixels.dtype == numpy.uint8 and decoded.pixels.flags.c_contiguous
    numpy.testing.assert_array_equal(decoded.pixels, reference)
    assert decoded.ppi == reference_ppi == ppi
    assert decoded.comments == ([] if comment is None else [comment])
    assert decoded.nistcom["PIX_WIDTH"] == str(pixels.shape[1])
    assert decoded.nistcom["PIX_HEIGHT"] == str(pixels.shape[0])


@pytest.mark.parametrize("make", [
    lambda a: numpy.asfortranarray(a),            # column-major
    lambda a: a[:, ::-1].copy()[:, ::-1],         # negative strides
    lambda a: numpy.pad(a, ((0, 0), (0, 3)))[:, :a.shape[1]],  # a view with row padding
    lambda a: memoryview(a),                      # the buffer protocol
    lambda a: a.tolist(),                          # nested lists are not uint8: refused below
], ids=["fortran", "reversed", "padded-view", "memoryview", "list"])
def test_any_layout_gives_the_bytes_of_the_contiguous_array(plain, make):
    arg = make(plain)
    if isinstance(arg, list):
        with pytest.raises(TypeError, match="uint8"):
            ridgepak.encode(arg)
        return
    assert ridgepak.encode(arg) == ridgepak.encode(plain)


def test_decode_takes_any_byte_buffer(plain):
    stream = ridgepak.encode(plain)
    expected = ridgepak.decode(stream)
    for data in (bytearray(stream), memoryview(stream), numpy.frombuffer(stream, numpy.uint8)):
        numpy.testing.assert_array_equal(ridgepak.decode(data), expected)


def test_info_is_the_tools_json(plain, cli, tmp_path):
    stream = ridgepak.encode(plain, comment="left index")
    path = tmp_path / "p.wsq"
    path.write_bytes(stream)
    tool = json.loads(subprocess.run([cli, "info", "--json", str(path)], check=True, capture_output=True,
                                     text=True).stdout)
    tool = tool[0] if isinstance(tool, list) else tool
    for key in ("file", "encode_ppi", "ppi_y"):   # the tool's own: the file and its resolution rule
        tool.pop(key, None)
    ours = ridgepak.info(stream)
    assert {k: ours.get(k) for k in tool} == tool     # every fact of the tool, the same
    assert ridgepak.nistcom(stream) == tool["comments"][0]["nist_com"]
    assert list(ridgepak.nistcom(stream))[:3] == ["NIST_COM", "PIX_WIDTH", "PIX_HEIGHT"]


def test_threads_give_the_serial_results(plain):
    """Encodes and decodes on several threads at once (the GIL is released around each
    call): every result equals the one-thread result."""
    images = [plain, plain[:300, :400].copy(), plain.T.copy(), plain[::2, ::2].copy()]
    expected = [ridgepak.encode(a, bitrate=r) for a in images for r in (0.75, 2.25)]
    decoded = [ridgepak.decode(s) for s in expected]
    failures = []

    def run():
        try:
            for _ in range(3):
                got = [ridgepak.encode(a, bitrate=r) for a in images for r in (0.75, 2.25)]
                if got != expected:
                    failures.append("encode")
                if any(not numpy.array_equal(ridgepak.decode(s), d) for s, d in zip(got, decoded)):
                    failures.append("decode")
        except Exception as e:  # reported below
            failures.append(repr(e))

    threads = [threading.Thread(target=run) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def _stream(plain):
    return ridgepak.encode(plain)


@pytest.mark.parametrize("call, error, text", [
    (lambda p: ridgepak.encode(p.astype(numpy.float32)), TypeError, "uint8"),
    (lambda p: ridgepak.encode(p.astype(bool)), TypeError, "uint8"),
    (lambda p: ridgepak.encode(numpy.dstack([p, p, p])), ValueError, "2-D"),
    (lambda p: ridgepak.encode(p[0]), ValueError, "2-D"),
    (lambda p: ridgepak.encode(p[:0]), ValueError, "empty"),
    (lambda p: ridgepak.encode(b"\x00" * 100), TypeError, "2-D uint8"),
    (lambda p: ridgepak.encode(p, bitrate=0), ValueError, "bitrate"),
    (lambda p: ridgepak.encode(p, bitrate=-1), ValueError, "bitrate"),
    (lambda p: ridgepak.encode(p, bitrate=float("nan")), ValueError, "bitrate"),
    (lambda p: ridgepak.encode(p, bitrate="high"), TypeError, "bitrate"),
    (lambda p: ridgepak.encode(p, ppi=0), ValueError, "ppi"),
    (lambda p: ridgepak.encode(p, ppi=2.5), TypeError, "ppi"),
    (lambda p: ridgepak.encode(p, comment="a\0b"), ValueError, "NUL"),
    (lambda p: ridgepak.encode(p, comment=5), TypeError, "comment"),
    (lambda p: ridgepak.decode("not bytes"), TypeError, "bytes-like"),
    (lambda p: ridgepak.type8_decode(b"\0" * 8, 0, 8), ValueError, "width"),
    (lambda p: ridgepak.type8_decode(b"\0" * 8, 8, 8.0), TypeError, "height"),
    (lambda p: ridgepak.save(p, "x.png", quality=101), ValueError, "quality"),
    (lambda p: ridgepak.load("x.png", page=-1), ValueError, "page"),
    (lambda p: ridgepak.save_bytes(p, None), TypeError, "format"),
], ids=lambda v: v if isinstance(v, str) else None)
def test_bad_arguments_raise_before_the_library(plain, call, error, text):
    with pytest.raises(error, match=text):
        call(plain)


@pytest.mark.parametrize("call", [
    pytest.param(lambda p: ridgepak.decode(b""), id="empty"),
    pytest.param(lambda p: ridgepak.decode(b"\xff\xa0"), id="soi-only"),
    pytest.param(lambda p: ridgepak.decode(b"garbage" * 100), id="garbage"),
    pytest.param(lambda p: ridgepak.decode(_stream(p)[:3000]), id="truncated"),
    pytest.param(lambda p: ridgepak.decode(_stream(p)[:600] + b"\xff" * 4000), id="damaged"),
    pytest.param(lambda p: ridgepak.info(b"\x00\x01"), id="info-of-garbage"),
    pytest.param(lambda p: ridgepak.load_bytes(b"\x89PNG\r\n\x1a\n broken"), id="broken-png"),
    pytest.param(lambda p: ridgepak.type8_decode(b"\x00", 64, 64, compressed=True), id="short-group4"),
])
def test_bad_data_raises_wsqerror_with_the_librarys_reason(plain, call):
    with pytest.raises(ridgepak.WsqError) as caught:
        call(plain)
    assert caught.value.code < 0
    assert caught.value.message, "the library gave no reason"
    assert caught.value.message in str(caught.value)


def test_sizes_the_encoder_refuses_are_value_errors(plain):
    """The library's limits (at least 65 pixels a side) come back as its own status and
    text, as a ValueError."""
    with pytest.raises(ValueError) as caught:
        ridgepak.encode(plain[:10, :10])
    assert isinstance(caught.value, ridgepak.WsqError) and caught.value.code in (ridgepak.ERR_ARGUMENT,
                                                                                 ridgepak.ERR_LIMIT)


@pytest.mark.parametrize("name", ["nothing.png", b"n\xffot-utf8.png"], ids=["missing", "not-utf8-name"])
def test_missing_file_is_an_oserror(tmp_path, name):
    path = tmp_path / name if isinstance(name, str) else bytes(tmp_path) + b"/" + name
    with pytest.raises(OSError) as caught:
        ridgepak.load(path)
    assert isinstance(caught.value, ridgepak.WsqError) and caught.value.code == ridgepak.ERR_IO
    assert "ot-utf8.png" in caught.value.message or "nothing.png" in caught.value.message


LOSSLESS = ["png", "bmp", "tiff", "pgm", "tga", "pcx", "ras", "gif", "pnm"]


@pytest.mark.parametrize("fmt", LOSSLESS)
def test_lossless_formats_round_trip(plain, tmp_path, fmt):
    path = tmp_path / f"p.{'tif' if fmt == 'tiff' else fmt}"
    ridgepak.save(plain, path)
    picture = ridgepak.load(path, info=True)
    numpy.testing.assert_array_equal(picture.pixels, plain)
    assert picture.format in (fmt, {"pgm": "pnm", "pnm": "pgm"}.get(fmt))
    assert ridgepak.save_bytes(plain, fmt) == path.read_bytes()


def test_save_as_wsq_is_the_encoders_stream(plain, tmp_path):
    path = tmp_path / "p.wsq"
    ridgepak.save(plain, path, bitrate=2.25, ppi=1000, comment="c")
    assert path.read_bytes() == ridgepak.encode(plain, bitrate=2.25, ppi=1000, comment="c")
    picture = ridgepak.load(path, info=True)
    assert picture.format == "wsq" and picture.ppi == (1000, 1000)


def test_files_we_write_open_in_pillow_and_colour_loads_by_the_luminance_rule(plain, tmp_path):
    PIL = pytest.importorskip("PIL.Image")
    path = tmp_path / "p.png"
    ridgepak.save(plain, path)
    with PIL.open(path) as im:
        numpy.testing.assert_array_equal(numpy.asarray(im.convert("L")), plain)

    rng = numpy.random.default_rng(7)
    rgb = rng.integers(0, 256, size=(70, 90, 3), dtype=numpy.uint8)
    rgb[0, :3] = [[255, 0, 0], [255, 255, 255], [0, 0, 0]]
    colour = tmp_path / "c.png"
    PIL.fromarray(rgb, "RGB").save(colour)
    r, g, b = (rgb[..., i].astype(numpy.int32) for i in range(3))
    expected = ((306 * r + 601 * g + 117 * b) >> 10).astype(numpy.uint8)
    gray = ridgepak.load(colour)
    numpy.testing.assert_array_equal(gray, expected)
    assert list(gray[0, :3]) == [76, 255, 0]


def test_type8_fields_round_trip_and_pack_by_the_threshold():
    rng = numpy.random.default_rng(3)
    pixels = rng.integers(0, 256, size=(40, 77), dtype=numpy.uint8)
    pixels[:, :2] = [128, 129]                        # 128 is a 0 bit, 129 a 1 bit
    bits = pixels > 128
    field = ridgepak.type8_encode(pixels)
    assert field == numpy.packbits(bits, axis=1).tobytes()
    numpy.testing.assert_array_equal(ridgepak.type8_decode(field, 77, 40) > 0, bits)
    compressed = ridgepak.type8_encode(pixels, compressed=True)
    numpy.testing.assert_array_equal(ridgepak.type8_decode(compressed, 77, 40, compressed=True) > 0, bits)


def test_formats_and_version():
    table = {f["name"]: f for f in ridgepak.formats()}
    assert table["wsq"]["read"] and table["wsq"]["write"]
    assert table["png"]["write"]
    assert ridgepak.library_version().count(".") == 2


def test_help_describes_the_arguments():
    for fn, words in ((ridgepak.encode, ["bitrate", "ppi", "comment"]), (ridgepak.decode, ["info"]),
                      (ridgepak.load, ["page"]), (ridgepak.save, ["format", "quality"])):
        assert all(w in fn.__doc__ for w in words)
