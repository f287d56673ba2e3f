"""Runs pytest on the files named, for CTest.  Without pytest the test is
skipped (exit 77), or fails under CI, where it must be installed; so is a
file whose every test was skipped (a missing package, see conftest.py),
so that CTest shows it as skipped, not passed."""

import os
import sys

try:
    import pytest
except ImportError:
    print("pytest is missing: install the Debian package python3-pytest", file=sys.stderr)
    sys.exit(1 if os.environ.get("CI") else 77)


class Outcomes:
    def __init__(self):
        self.passed = self.skipped = 0

    def pytest_runtest_logreport(self, report):
        if report.skipped:
            self.skipped += 1
        elif report.when == "call" and report.passed:
            self.passed += 1


outcomes = Outcomes()
status = pytest.main(["-q", "-p", "no:cacheprovider", "-rs", *sys.argv[1:]], plugins=[outcomes])
if status == 0 and outcomes.skipped and not outcomes.passed:
    sys.exit(77)
sys.exit(status)
