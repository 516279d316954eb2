"""The package's version, which is the project's one version: project(VERSION ...) in the top-level CMakeLists.txt.

An installed package holds it in _release.py, which setup.py writes when it builds the package; a package used from
a source checkout (PYTHONPATH=python) reads it from the checkout's CMakeLists.txt.
"""

import os
import re

_CHECKOUT_CMAKELISTS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                    "CMakeLists.txt")


def project_field(cmakelists, field):
    """The value of FIELD (VERSION, DESCRIPTION, HOMEPAGE_URL) in the project() command of the CMakeLists.txt at
    the path given; raises ValueError when the command or the field is missing."""
    with open(cmakelists, encoding="utf-8") as f:
        text = f.read()
    command = re.search(r"^\s*project\s*\(([^)]*)\)", text, re.MULTILINE | re.IGNORECASE)
    if command is None:
        raise ValueError("%s has no project() command" % cmakelists)
    value = re.search(r"\b%s\s+(\"[^\"]*\"|\S+)" % field, command.group(1))
    if value is None:
        raise ValueError("the project() command of %s gives no %s" % (cmakelists, field))
    return value.group(1).strip('"')


def _version():
    try:
        from ._release import VERSION
        return VERSION
    except ImportError:
        pass
    try:
        return project_field(_CHECKOUT_CMAKELISTS, "VERSION")
    except (OSError, ValueError):
        return "0+unknown"


VERSION = _version()
