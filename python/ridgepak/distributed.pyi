import os
from typing import Any, Callable, Iterable, List, Optional, Sequence, Union

class FileResult:
    input: str
    output: str
    ok: bool
    error: Optional[str]
    skipped: bool
    worker: Optional[str]

class Summary:
    results: List[FileResult]
    seconds: float
    workers: int
    unplanned: List[str]
    @property
    def total(self) -> int: ...
    @property
    def written(self) -> int: ...
    @property
    def skipped(self) -> int: ...
    @property
    def failed(self) -> int: ...
    @property
    def failures(self) -> List[FileResult]: ...
    @property
    def files_per_second(self) -> float: ...

_Inputs = Union[str, os.PathLike[str], Iterable[Union[str, os.PathLike[str]]]]

def plan(inputs: _Inputs, out_dir: Union[str, os.PathLike[str]], to: str = ...) -> tuple[list[tuple[str, str, Optional[str]]], list[str]]: ...
def write_atomic(data: bytes, path: str, replace: bool) -> None: ...
def convert_file(src: str, dst: str, to: str = ..., bitrate: Optional[float] = ..., ppi: Optional[int] = ...,
                 comment: Union[str, bytes, None] = ..., existing: str = ...) -> FileResult: ...
def convert(inputs: _Inputs, out_dir: Union[str, os.PathLike[str]], to: str = ..., bitrate: Optional[float] = ...,
            ppi: Optional[int] = ..., comment: Union[str, bytes, None] = ..., client: Any = ...,
            scheduler: Optional[str] = ..., workers: Optional[int] = ..., retries: int = ...,
            existing: str = ..., progress: Union[bool, Callable[[int, int, FileResult], None], None] = ...) -> Summary: ...
def main(argv: Optional[Sequence[str]] = ...) -> int: ...
