"""What a test of either pytest folder (tests/python, tests/gui) needs
from the machine: a Python module or a program, from a Debian package.
Without it the test is skipped, and fails under CI, which installs them
(tests/install_deps.sh)."""

import os
import shutil

import pytest


def _missing(message: str):
    if os.environ.get("CI"):
        pytest.fail(message)
    pytest.skip(message)


def need(module: str, package: str):
    """Imports `module`; without it the test is skipped (failed under CI)."""
    try:
        return __import__(module)
    except ImportError:
        _missing(f"{module} is missing: install the Debian package {package}")


def need_tool(tool: str, package: str) -> str:
    """The path of the program `tool` on PATH; without it the test is
    skipped (failed under CI)."""
    path = shutil.which(tool)
    if path:
        return path
    _missing(f"{tool} is missing: install the Debian package {package}")
