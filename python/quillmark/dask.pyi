from typing import Iterable, List, Optional, Sequence, Tuple, Union

import dask.dataframe as dd

COLUMNS: List[str]
ERROR_COLUMNS: List[str]
FILES_PER_TASK: int
BYTES_PER_TASK: int

def plan(paths: Iterable[object], files_per_task: int = ..., bytes_per_task: int = ...) -> List[List[str]]: ...
def scan(
    paths: Iterable[object],
    decode: bool = ...,
    valid: bool = ...,
    files_per_task: int = ...,
    bytes_per_task: int = ...,
    *,
    max_seconds: Optional[int] = ...,
    max_memory: Union[int, str, None] = ...,
) -> dd.DataFrame: ...
def scan_with_errors(
    paths: Iterable[object],
    decode: bool = ...,
    valid: bool = ...,
    files_per_task: int = ...,
    bytes_per_task: int = ...,
    *,
    max_seconds: Optional[int] = ...,
    max_memory: Union[int, str, None] = ...,
) -> Tuple[dd.DataFrame, dd.DataFrame]: ...
def main(arguments: Optional[Sequence[str]] = ...) -> int: ...
