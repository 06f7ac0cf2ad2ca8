"""Importing the package under a Python it was not built for names both
Pythons; any other failure to load the compiled module is left as it is.
Each case imports a copy of the build tree's package, altered."""

import glob
import os
import re
import shutil
import subprocess
import sys
import sysconfig

from conftest import PACKAGE_PATH

OTHER_SOABI = "cpython-399-x86_64-linux-gnu"


def package_copy(root):
    copy = root / "quillmark"
    shutil.copytree(os.path.join(PACKAGE_PATH, "quillmark"), copy, symlinks=True)
    (extension,) = glob.glob(str(copy / "_quillmark.*"))
    return copy, extension


def import_error(root):
    """What `import quillmark` from `root` prints when it fails."""
    environment = dict(os.environ, PYTHONPATH=str(root))
    done = subprocess.run([sys.executable, "-c", "import quillmark"], env=environment, cwd=root,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode != 0
    return done.stderr.strip().splitlines()[-1]


def test_a_module_built_for_another_python_names_both_pythons(tmp_path):
    # What another Python sees: the compiled file carries a suffix it does not look for.
    copy, extension = package_copy(tmp_path)
    os.rename(extension, copy / f"_quillmark.{OTHER_SOABI}.so")
    build_info = (copy / "_build_info.py").read_text()
    build_info = re.sub(r'(?m)^PYTHON = ".*"$', 'PYTHON = "3.99"', build_info)
    build_info = re.sub(r'(?m)^SOABI = ".*"$', f'SOABI = "{OTHER_SOABI}"', build_info)
    (copy / "_build_info.py").write_text(build_info)

    this = f"{sys.version_info.major}.{sys.version_info.minor}"
    assert import_error(tmp_path) == (
        f"ImportError: quillmark was built for Python 3.99 ({OTHER_SOABI}); "
        f"this is Python {this} ({sysconfig.get_config_var('SOABI')}), {sys.executable}"
    )


def test_the_build_records_this_python():
    namespace = {}
    with open(os.path.join(PACKAGE_PATH, "quillmark", "_build_info.py"), encoding="utf-8") as stream:
        exec(stream.read(), namespace)
    assert namespace["SOABI"] == sysconfig.get_config_var("SOABI")
    assert namespace["PYTHON"] == f"{sys.version_info.major}.{sys.version_info.minor}"


def test_a_damaged_module_for_this_python_keeps_its_own_error(tmp_path):
    _, extension = package_copy(tmp_path)
    with open(extension, "wb") as stream:
        stream.write(b"not a shared object")
    last = import_error(tmp_path)
    assert last.startswith("ImportError: ") and "built for" not in last
    assert "invalid ELF header" in last or "too short" in last
