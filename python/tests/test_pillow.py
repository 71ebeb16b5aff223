"""WSQ as a Pillow format, through Pillow's public interface only."""

from __future__ import annotations

import io

import numpy
import pytest

PIL = pytest.importorskip("PIL")
from PIL import Image, UnidentifiedImageError  # noqa: E402

import ridgepak  # noqa: E402
import ridgepak.pillow  # noqa: E402,F401  (registers WSQ)


def test_open_gives_gray_pixels_resolution_and_comments(plain, tmp_path):
    stream = ridgepak.encode(plain, bitrate=2.25, ppi=1000, comment="left index")
    path = tmp_path / "p.wsq"
    path.write_bytes(stream)
    with Image.open(path) as im:
        assert (im.format, im.mode, im.size) == ("WSQ", "L", (500, 500))
        assert im.info["dpi"] == (1000, 1000)
        assert im.info["comments"] == ["left index"]
        assert im.info["comment"] == b"left index"
        assert im.info["nistcom"]["PPI"] == "1000"
        numpy.testing.assert_array_equal(numpy.asarray(im), ridgepak.decode(stream))


def test_save_writes_our_stream(plain):
    out = io.BytesIO()
    Image.fromarray(plain, "L").save(out, format="WSQ", bitrate=2.25, comment="right thumb", dpi=(600, 600))
    assert out.getvalue() == ridgepak.encode(plain, bitrate=2.25, ppi=600, comment="right thumb")


def test_save_by_extension_keeps_the_images_resolution(plain, tmp_path):
    im = Image.fromarray(plain, "L")
    im.info["dpi"] = (300, 300)
    im.save(tmp_path / "a.wsq")
    assert (tmp_path / "a.wsq").read_bytes() == ridgepak.encode(plain, ppi=300)
    with Image.open(tmp_path / "a.wsq") as back:
        assert back.info["dpi"] == (300, 300) and back.info["comments"] == []
    Image.fromarray(plain, "L").save(tmp_path / "b.wsq")          # no resolution: 500
    assert (tmp_path / "b.wsq").read_bytes() == ridgepak.encode(plain, ppi=500)


@pytest.mark.parametrize("mode", ["RGB", "RGBA", "P", "1", "LA", "I;16"])
def test_other_modes_are_turned_gray_by_the_librarys_rule(tmp_path, mode):
    rng = numpy.random.default_rng(11)
    rgb = Image.fromarray(rng.integers(0, 256, size=(96, 120, 3), dtype=numpy.uint8), "RGB")
    if mode == "I;16":
        samples = rng.integers(0, 65536, size=(96, 120), dtype=numpy.uint16)
        im = Image.fromarray(samples)
        assert im.mode == "I;16"
    else:
        im = rgb.convert(mode) if mode != "LA" else rgb.convert("L").convert("LA")
    out = io.BytesIO()
    im.save(out, format="WSQ")
    if mode in ("1", "LA"):
        gray = numpy.asarray(im.convert("L"))
    elif mode == "I;16":  # the library's own load of the same 16-bit samples
        pgm = b"P5\n120 96\n65535\n" + samples.astype(">u2").tobytes()
        gray = ridgepak.load_bytes(pgm)
        assert gray.max() > 200  # scaled down, not clipped
    else:  # the library's own colour load of the same picture
        png = io.BytesIO()
        im.convert("RGB").save(png, format="PNG")
        gray = ridgepak.load_bytes(png.getvalue())
        r, g, b = (numpy.asarray(im.convert("RGB"))[..., i].astype(numpy.int32) for i in range(3))
        numpy.testing.assert_array_equal(gray, (306 * r + 601 * g + 117 * b) >> 10)
    assert out.getvalue() == ridgepak.encode(gray)


def test_wsq_is_registered_by_extension():
    assert Image.registered_extensions()[".wsq"] == "WSQ"
    assert "WSQ" in Image.OPEN and "WSQ" in Image.SAVE


@pytest.mark.parametrize("data, error", [
    (b"not a picture at all", UnidentifiedImageError),
    (b"\xff\xa0\xff\xa8\x00\x05garbage", UnidentifiedImageError),  # SOI, then a broken segment
])
def test_foreign_or_broken_data_is_refused(tmp_path, data, error):
    path = tmp_path / "x.wsq"
    path.write_bytes(data)
    with pytest.raises(error):
        Image.open(path)


def test_stream_damaged_after_its_header_fails_on_load(plain, tmp_path):
    stream = ridgepak.encode(plain)
    path = tmp_path / "cut.wsq"
    path.write_bytes(stream[: len(stream) // 2])
    try:
        im = Image.open(path)
    except UnidentifiedImageError:
        return  # refused already at open: as good
    with im, pytest.raises(OSError):
        im.load()
