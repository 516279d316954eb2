"""Writes python/fenwick/nwb/schema/cached.json: the schema that every NWB file of fenwick.nwb caches in its group
/specifications, as the JSON texts that hdmf writes there (hdmf-common 1.5.1 and hdmf-experimental 0.2.0 from
hdmf, the core schema 2.6.0 from the YAML files vendored in python/fenwick/nwb/schema/core).

    /usr/bin/python3 tools/nwb/cached_schema.py [OUT]      (needs python3-hdmf; the converter itself does not)

The tests run it and compare its output with the vendored file.
"""

import json
import os
import sys

from hdmf.backends.utils import NamespaceToBuilderHelper
from hdmf.spec import SpecWriter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
from fenwick.nwb._schema import CORE_NAMESPACE_FILE as CORE, vendored_catalog  # noqa: E402


class _Texts(SpecWriter):
    """Keeps each namespace and schema file as the text hdmf's HDF5 writer stores (json.dumps, no spaces)."""

    def __init__(self):
        self.texts = {}

    def write_spec(self, spec, path):
        self.texts[path] = json.dumps(spec, separators=(",", ":"))

    def write_namespace(self, namespace, path):
        self.texts[path] = json.dumps({"namespaces": [namespace]}, separators=(",", ":"))


def cached_texts():
    """{namespace: {"version": ..., "texts": {dataset name: JSON text}}} for core and what it needs."""
    catalog = vendored_catalog()
    result = {}
    for name in catalog.namespaces:
        writer = _Texts()
        NamespaceToBuilderHelper.convert_namespace(catalog, name).export("namespace", writer=writer)
        result[name] = {"version": catalog.get_namespace(name).version, "texts": writer.texts}
    return result


def main(argv):
    out = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(CORE), "..", "cached.json")
    with open(out, "w", encoding="utf-8") as f:
        json.dump(cached_texts(), f, indent=1, sort_keys=True)
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
