"""The exceptions the ridgepak package raises for a failed library call."""

from __future__ import annotations

# Status codes of the library's rp_ functions.
OK = 0
ERR_ARGUMENT = -1
ERR_MEMORY = -2
ERR_IO = -3
ERR_FORMAT = -4
ERR_UNSUPPORTED = -5
ERR_CODEC = -6
ERR_LIMIT = -7

STATUS_NAMES = {
    ERR_ARGUMENT: "argument",
    ERR_MEMORY: "memory",
    ERR_IO: "io",
    ERR_FORMAT: "format",
    ERR_UNSUPPORTED: "unsupported",
    ERR_CODEC: "codec",
    ERR_LIMIT: "limit",
}


class WsqError(Exception):
    """A library call failed.

    ``code`` is the library's negative status (``ridgepak.ERR_FORMAT`` and so on),
    ``status`` its name ("format", "codec", ...), ``message`` the library's one-line reason.
    Argument and size-limit failures are also ``ValueError``; file failures also ``OSError``.
    """

    def __init__(self, code: int, message: str) -> None:
        self.code = code
        self.status = STATUS_NAMES.get(code, "unknown")
        self.message = message
        super().__init__(code, message)

    def __str__(self) -> str:
        text = self.message or "no reason given"
        return f"{text} (status {self.code}, {self.status})"


class WsqValueError(WsqError, ValueError):
    """The library refused an argument or a size (status ERR_ARGUMENT or ERR_LIMIT)."""


class WsqIOError(WsqError, OSError):
    """A file could not be opened, read, written or renamed (status ERR_IO)."""

    def __init__(self, code: int, message: str) -> None:
        WsqError.__init__(self, code, message)

    def __str__(self) -> str:
        return WsqError.__str__(self)


def error_for(code: int, message: str) -> WsqError:
    """The exception for a failed call with status ``code``."""
    if code in (ERR_ARGUMENT, ERR_LIMIT):
        return WsqValueError(code, message)
    if code == ERR_IO:
        return WsqIOError(code, message)
    return WsqError(code, message)
