from os import PathLike
from typing import Any, Literal, NamedTuple, Optional, Union, overload

import numpy
import numpy.typing

_Pixels = Union[numpy.typing.NDArray[numpy.uint8], memoryview, Any]
_Data = Union[bytes, bytearray, memoryview, numpy.typing.NDArray[numpy.uint8]]
_Path = Union[str, bytes, PathLike[str], PathLike[bytes]]
_Comment = Union[str, bytes, None]

__version__: str
DEFAULT_BITRATE: float
DEFAULT_PPI: int
ERR_ARGUMENT: int
ERR_MEMORY: int
ERR_IO: int
ERR_FORMAT: int
ERR_UNSUPPORTED: int
ERR_CODEC: int
ERR_LIMIT: int

class WsqError(Exception):
    code: int
    status: str
    message: str
    def __init__(self, code: int, message: str) -> None: ...

class WsqValueError(WsqError, ValueError): ...
class WsqIOError(WsqError, OSError): ...

class Decoded(NamedTuple):
    pixels: numpy.typing.NDArray[numpy.uint8]
    ppi: Optional[int]
    comments: list[str]
    nistcom: dict[str, Optional[str]]

class Picture(NamedTuple):
    pixels: numpy.typing.NDArray[numpy.uint8]
    ppi: Optional[tuple[float, float]]
    format: str
    page_count: int
    orientation: int

def library_version() -> str: ...
def encode(pixels: _Pixels, bitrate: float = ..., ppi: Optional[int] = ..., comment: _Comment = ...) -> bytes: ...
@overload
def decode(data: _Data, info: Literal[False] = ...) -> numpy.typing.NDArray[numpy.uint8]: ...
@overload
def decode(data: _Data, info: Literal[True]) -> Decoded: ...
def info(data: _Data) -> dict[str, Any]: ...
def nistcom(data: _Data) -> dict[str, Optional[str]]: ...
def type8_encode(pixels: _Pixels, compressed: bool = ...) -> bytes: ...
def type8_decode(field: _Data, width: int, height: int, compressed: bool = ...) -> numpy.typing.NDArray[numpy.uint8]: ...
@overload
def load(path: _Path, page: int = ..., info: Literal[False] = ...) -> numpy.typing.NDArray[numpy.uint8]: ...
@overload
def load(path: _Path, page: int = ..., *, info: Literal[True]) -> Picture: ...
@overload
def load_bytes(data: _Data, page: int = ..., info: Literal[False] = ...) -> numpy.typing.NDArray[numpy.uint8]: ...
@overload
def load_bytes(data: _Data, page: int = ..., *, info: Literal[True]) -> Picture: ...
def save(pixels: _Pixels, path: _Path, format: Optional[str] = ..., bitrate: float = ..., ppi: Optional[int] = ...,
         comment: _Comment = ..., quality: Optional[int] = ...) -> None: ...
def save_bytes(pixels: _Pixels, format: str, bitrate: float = ..., ppi: Optional[int] = ...,
               comment: _Comment = ..., quality: Optional[int] = ...) -> bytes: ...
def formats() -> list[dict[str, Any]]: ...
