"""WSQ as a Pillow format.

    import ridgepak.pillow            # registers "WSQ" with Pillow
    from PIL import Image

    im = Image.open("print.wsq")      # mode "L"; im.info["dpi"], im.info["comments"]
    im.save("print2.wsq", bitrate=2.25, comment="right thumb")
    Image.open("scan.png").save("scan.wsq")   # colour turned gray by the library's rule

Opening reads the stream's frame and comments only; the pixels are decoded on first use.
``info`` holds "dpi" (when the stream records a resolution), "comments" (texts of the
comment segments other than NIST_COM), "comment" (the first of them, as bytes, Pillow's
usual key) and "nistcom" (the NIST_COM entries as a dict).

Saving takes the keywords bitrate (bits per pixel, default 0.75), comment (str or bytes)
and dpi or ppi (default: the image's own "dpi", else 500). Images in modes other than "L"
are turned gray by the library's own gray rule, the same as ``ridgepak encode`` applies to
a colour file: "1" and "LA" through Pillow (their gray values are exact), 16-bit gray ("I",
"I;16") through the library's loader as a 16-bit PGM, every other mode through the library's
loader after Pillow converts it to RGB (alpha is dropped).
"""

from __future__ import annotations

import io

from PIL import Image, ImageFile

import ridgepak

FORMAT = "WSQ"
_SOI = b"\xff\xa0"


def _accept(prefix: bytes) -> bool:
    return prefix[:2] == _SOI


class WsqImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "WSQ fingerprint image"

    def _open(self) -> None:
        data = self.fp.read()
        if not _accept(data):
            raise SyntaxError("not a WSQ stream")
        try:
            described = ridgepak.info(data)
        except ridgepak.WsqError as e:
            raise SyntaxError(f"not a readable WSQ stream: {e}") from None
        width, height = described.get("width"), described.get("height")
        if not width or not height:
            raise SyntaxError("WSQ stream without a frame header")
        self.mode = "L"
        self._size = (int(width), int(height))
        ppi = described.get("ppi") or 0
        if ppi > 0:
            self.info["dpi"] = (ppi, ppi)
        comments = ridgepak._comment_texts(described)
        self.info["comments"] = comments
        if comments:
            self.info["comment"] = comments[0].encode("utf-8")
        self.info["nistcom"] = ridgepak._nistcom_of(described)
        self.tile = [("ridgepak_wsq", (0, 0) + self.size, 0, None)]


class WsqDecoder(ImageFile.PyDecoder):
    _pulls_fd = True

    def decode(self, buffer):
        data = self.fd.read()  # the whole stream: Pillow seeks to the tile's offset 0
        try:
            pixels = ridgepak.decode(data)
        except ridgepak.WsqError as e:
            raise OSError(f"cannot decode the WSQ stream: {e}") from None
        if pixels.shape != (self.state.ysize, self.state.xsize):
            raise OSError("WSQ stream decodes to another size than its frame header says")
        self.set_as_raw(pixels.tobytes(), "L")
        return -1, 0


def _gray_pixels(im: Image.Image):
    """The image as gray pixels, colour through the library's gray rule."""
    import numpy

    if im.mode == "L":
        return numpy.asarray(im)
    if im.mode == "1":
        return numpy.asarray(im.convert("L"))
    if im.mode == "LA":
        return numpy.asarray(im.getchannel("L"))
    # 16-bit gray goes over as a 16-bit PGM, everything else as RGB: the library's loader
    # then applies its own sample scaling and gray rule.
    wide = im.mode == "I" or im.mode.startswith("I;16")
    ppm = io.BytesIO()
    (im.convert("I") if wide else im.convert("RGB")).save(ppm, format="PPM")
    return ridgepak.load_bytes(ppm.getvalue())


def _save(im: Image.Image, fp, filename) -> None:
    params = im.encoderinfo
    bitrate = params.get("bitrate", ridgepak.DEFAULT_BITRATE)
    comment = params.get("comment")
    ppi = params.get("ppi")
    if ppi is None:
        dpi = params.get("dpi", im.info.get("dpi"))
        if dpi:
            ppi = int(round(float(dpi[0] if isinstance(dpi, (tuple, list)) else dpi)))
    if not ppi or ppi < 1:
        ppi = ridgepak.DEFAULT_PPI
    try:
        stream = ridgepak.encode(_gray_pixels(im), bitrate=bitrate, ppi=ppi, comment=comment)
    except ridgepak.WsqError as e:
        raise OSError(f"cannot write WSQ: {e}") from None
    fp.write(stream)


def register() -> None:
    """Registers WSQ with Pillow (done on import)."""
    Image.register_open(FORMAT, WsqImageFile, _accept)
    Image.register_save(FORMAT, _save)
    Image.register_extension(FORMAT, ".wsq")
    Image.register_mime(FORMAT, "image/x-wsq")
    Image.register_decoder("ridgepak_wsq", WsqDecoder)


register()
