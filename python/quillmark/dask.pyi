from typing import Dict, List, Optional, Sequence, Tuple, Union

import dask.dataframe as dd

from . import Paths

TYPES: Dict[str, object]
ERROR_TYPES: Dict[str, object]
COLUMNS: List[str]
ERROR_COLUMNS: List[str]
FILES_PER_TASK: int
BYTES_PER_TASK: int
MARKER: str

class ScanError(Exception):
    errors: List[str]
    def __init__(self, errors: Sequence[str]) -> None: ...

class Plan(List[List[str]]):
    errors: List[str]

def plan(paths: Paths, files_per_task: int = ..., bytes_per_task: int = ...) -> Plan: ...
def scan(
    paths: Paths,
    decode: bool = ...,
    valid: bool = ...,
    files_per_task: int = ...,
    bytes_per_task: int = ...,
    *,
    max_seconds: Optional[int] = ...,
    max_memory: Union[int, str, None] = ...,
) -> dd.DataFrame: ...
def scan_with_errors(
    paths: Paths,
    decode: bool = ...,
    valid: bool = ...,
    files_per_task: int = ...,
    bytes_per_task: int = ...,
    *,
    max_seconds: Optional[int] = ...,
    max_memory: Union[int, str, None] = ...,
) -> Tuple[dd.DataFrame, dd.DataFrame]: ...
def main(arguments: Optional[Sequence[str]] = ...) -> int: ...
