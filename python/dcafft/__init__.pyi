# Types of the dcafft package (PEP 561: py.typed beside it).
import builtins
import enum
import os
from types import TracebackType
from typing import IO, Any, BinaryIO, Iterator, Literal, Protocol, overload

_dcafft: Any  # the extension, private
__version__: str
version: str
formats: tuple[str, ...]
LETTER: tuple[float, float]
A4: tuple[float, float]

class _Readable(Protocol):
    def read(self, size: int = ..., /) -> bytes: ...

class _Writable(Protocol):
    def write(self, data: memoryview, /) -> int | None: ...

_StrPath = str | os.PathLike[str] | os.PathLike[bytes]
# A path (str or os.PathLike), the document's bytes, or a binary file object.
_Source = _StrPath | bytes | bytearray | memoryview | _Readable | IO[bytes] | BinaryIO
_OutputPath = str | bytes | os.PathLike[str] | os.PathLike[bytes]
_TextFormat = Literal["text", "html", "trace"]
_BinaryFormat = Literal["pdf", "pdfa", "odt", "docx"]
_Paper = tuple[float, float]

class Status(enum.IntEnum):
    OK = 0
    ERR_ARGUMENT = 1
    ERR_NOMEM = 2
    ERR_MODULE = 3
    ERR_OPEN = 4
    ERR_READ = 5
    ERR_WRITE = 6
    ERR_FORMAT = 7
    ERR_CODEPAGE = 8
    ERR_NOT_FFT = 9
    ERR_EXISTS = 10
    ERR_STOPPED = 11
    ERR_ABANDONED = 12

OK: Status
ERR_ARGUMENT: Status
ERR_NOMEM: Status
ERR_MODULE: Status
ERR_OPEN: Status
ERR_READ: Status
ERR_WRITE: Status
ERR_FORMAT: Status
ERR_CODEPAGE: Status
ERR_NOT_FFT: Status
ERR_EXISTS: Status
ERR_STOPPED: Status
ERR_ABANDONED: Status

class Error(Exception):
    status: Status
    reason: str
    path: str | None

class FileError(Error, OSError): ...
class FileNotFoundError(FileError, builtins.FileNotFoundError): ...
class PermissionError(FileError, builtins.PermissionError): ...
class IsADirectoryError(FileError, builtins.IsADirectoryError): ...
class NotADirectoryError(FileError, builtins.NotADirectoryError): ...
class FileExistsError(FileError, builtins.FileExistsError): ...
class OptionError(Error, ValueError): ...
class NotFinalFormText(Error): ...
class NotFinalFormTextWarning(UserWarning): ...

def extension(to: str) -> str: ...
@overload
def convert(source: _Source, to: _TextFormat = "text", codepage: str | None = None, *, buffer_kb: int = 0,
            title: str | None = None, strict: bool = False, paper: _Paper | None = None,
            margin: float | None = None, dpi: int | None = None, lang: str | None = None,
            reflow: bool = False, width: int = 0) -> str: ...
@overload
def convert(source: _Source, to: _BinaryFormat, codepage: str | None = None, *, buffer_kb: int = 0,
            title: str | None = None, strict: bool = False, paper: _Paper | None = None,
            margin: float | None = None, dpi: int | None = None, lang: str | None = None,
            reflow: bool = False, width: int = 0) -> bytes: ...
@overload
def convert(source: _Source, to: str, codepage: str | None = None, *, buffer_kb: int = 0,
            title: str | None = None, strict: bool = False, paper: _Paper | None = None,
            margin: float | None = None, dpi: int | None = None, lang: str | None = None,
            reflow: bool = False, width: int = 0) -> str | bytes: ...
def convert_to_file(source: _Source, path: _OutputPath, to: str = "text", codepage: str | None = None, *,
                    buffer_kb: int = 0, title: str | None = None, strict: bool = False,
                    paper: _Paper | None = None, margin: float | None = None, dpi: int | None = None,
                    lang: str | None = None, reflow: bool = False, width: int = 0,
                    overwrite: bool = False) -> None: ...
def identify(source: _Source) -> dict[str, Any]: ...
def info(source: _Source) -> dict[str, Any]: ...
def trace(source: _Source, codepage: str | None = None) -> Iterator[dict[str, Any]]: ...

class Document:
    name: str
    codepage: str  # "": the one the document declares, else IBM-037
    strict: bool
    buffer_kb: int
    def __init__(self, source: _Source, codepage: str | None = None, *, strict: bool = False,
                 buffer_kb: int = 0) -> None: ...
    def __enter__(self) -> Document: ...
    def __exit__(self, kind: type[BaseException] | None, value: BaseException | None,
                 traceback: TracebackType | None) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    @property
    def size(self) -> int: ...
    def identify(self) -> dict[str, Any]: ...
    def info(self) -> dict[str, Any]: ...
    def pages(self) -> Iterator[str]: ...
    def trace(self) -> Iterator[dict[str, Any]]: ...
    def write(self, to: str, fileobj: _Writable | IO[bytes] | BinaryIO, *, title: str | None = None,
              paper: _Paper | None = None, margin: float | None = None, dpi: int | None = None,
              lang: str | None = None, reflow: bool = False, width: int = 0) -> int: ...
    @overload
    def convert(self, to: _TextFormat = "text", *, title: str | None = None, paper: _Paper | None = None,
                margin: float | None = None, dpi: int | None = None, lang: str | None = None,
                reflow: bool = False, width: int = 0) -> str: ...
    @overload
    def convert(self, to: _BinaryFormat, *, title: str | None = None, paper: _Paper | None = None,
                margin: float | None = None, dpi: int | None = None, lang: str | None = None,
                reflow: bool = False, width: int = 0) -> bytes: ...
    @overload
    def convert(self, to: str, *, title: str | None = None, paper: _Paper | None = None,
                margin: float | None = None, dpi: int | None = None,
                lang: str | None = None, reflow: bool = False, width: int = 0) -> str | bytes: ...
    def convert_to_file(self, path: _OutputPath, to: str = "text", *, title: str | None = None,
                        paper: _Paper | None = None, margin: float | None = None, dpi: int | None = None,
                        lang: str | None = None, reflow: bool = False, width: int = 0,
                        overwrite: bool = False) -> None: ...

def open(source: _Source, codepage: str | None = None, *, strict: bool = False, buffer_kb: int = 0) -> Document: ...
