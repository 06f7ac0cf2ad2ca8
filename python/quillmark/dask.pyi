from typing import Dict, List, Optional, Sequence, Tuple, Union

import dask.dataframe as dd

from . import Paths

TYPES: Dict[str, object]
ERROR_TYPES: Dict[str, object]
COLUMNS: List[str]
ERROR_COLUMNS: List[str]
FILES_PER_TASK: int
BLOCKSIZE: str
MARKER: str

class ScanError(Exception):
    errors: List[str]
    def __init__(self, errors: Sequence[str]) -> None: ...

class Plan(List[List[str]]):
    errors: List[str]

def plan(
    path: Paths,
    files_per_task: int = ...,
    blocksize: Union[int, str, None] = ...,
    *,
    mask: str = ...,
    follow: bool = ...,
    storage_options: Optional[dict] = ...,
) -> Plan: ...
def scan(
    path: Paths,
    decode: bool = ...,
    valid: bool = ...,
    files_per_task: int = ...,
    blocksize: Union[int, str, None] = ...,
    *,
    mask: str = ...,
    follow: bool = ...,
    max_seconds: Optional[int] = ...,
    max_memory: Union[int, str, None] = ...,
    storage_options: Optional[dict] = ...,
) -> dd.DataFrame: ...
def scan_with_errors(
    path: Paths,
    decode: bool = ...,
    valid: bool = ...,
    files_per_task: int = ...,
    blocksize: Union[int, str, None] = ...,
    *,
    mask: str = ...,
    follow: bool = ...,
    max_seconds: Optional[int] = ...,
    max_memory: Union[int, str, None] = ...,
    storage_options: Optional[dict] = ...,
) -> Tuple[dd.DataFrame, dd.DataFrame]: ...
def main(arguments: Optional[Sequence[str]] = ...) -> int: ...
