import os
from typing import Iterable, Iterator, NamedTuple, Optional, Tuple, Union

__version__: str

PathLike = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
Paths = Union[PathLike, Iterable[PathLike]]

class Address(NamedTuple):
    place: str
    offset: int
    address: str

class LookInsideWarning(UserWarning): ...
class DamagedWarning(LookInsideWarning): ...

def scan(data: object) -> list[str]: ...
def count(data: object) -> int: ...
def is_plausible(address: str) -> bool: ...
def scan_file(
    path: PathLike,
    decode: bool = ...,
    valid: bool = ...,
    *,
    max_depth: Optional[int] = ...,
    max_decoded: Union[int, str, None] = ...,
    max_ratio: Optional[int] = ...,
    max_seconds: Optional[int] = ...,
    max_memory: Union[int, str, None] = ...,
) -> Iterator[Address]: ...
def walk(
    paths: Paths, recursive: bool = ..., follow: bool = ..., mask: str = ...
) -> Tuple[list[str], list[str]]: ...
