"""The NWB schema as hdmf reads it: the core namespace's key names (neurodata_type_def, ...), a catalog of the
vendored core schema with hdmf-common, and one of the schema a file caches. Used by the validator and by
tools/nwb/cached_schema.py; needs python3-hdmf (the converter itself does not import this module)."""

import os

from hdmf.common import get_type_map
from hdmf.spec import DatasetSpec, GroupSpec, NamespaceCatalog, SpecNamespace

CORE_NAMESPACE_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schema", "core",
                                   "nwb.namespace.yaml")


class _NwbKeys:
    """The core schema names data types neurodata_type_def and neurodata_type_inc (hdmf: data_type_...)."""

    @classmethod
    def type_key(cls):
        return "neurodata_type"

    @classmethod
    def inc_key(cls):
        return "neurodata_type_inc"

    @classmethod
    def def_key(cls):
        return "neurodata_type_def"

    @property
    def neurodata_type_inc(self):
        return self.data_type_inc

    @property
    def neurodata_type_def(self):
        return self.data_type_def

    @classmethod
    def build_const_args(cls, spec_dict):
        """The constructor's arguments keep hdmf's names (data_type_def, data_type_inc)."""
        spec_dict = dict(spec_dict)
        for key, argument in ((cls.inc_key(), GroupSpec.inc_key()), (cls.def_key(), GroupSpec.def_key())):
            if key in spec_dict:
                spec_dict[argument] = spec_dict.pop(key)
        return super().build_const_args(spec_dict)


class NwbDatasetSpec(_NwbKeys, DatasetSpec):
    pass


class NwbGroupSpec(_NwbKeys, GroupSpec):
    @classmethod
    def dataset_spec_cls(cls):
        return NwbDatasetSpec


class NwbNamespace(SpecNamespace):
    @classmethod
    def types_key(cls):
        return "neurodata_types"


def vendored_catalog():
    """The vendored core schema with the hdmf-common and hdmf-experimental namespaces of hdmf."""
    catalog = empty_catalog()
    catalog.merge(get_type_map().namespace_catalog)
    catalog.load_namespaces(CORE_NAMESPACE_FILE)
    return catalog


def empty_catalog():
    """A catalog for the schema a file caches in /specifications (hdmf.backends.hdf5.HDF5IO.load_namespaces)."""
    return NamespaceCatalog(NwbGroupSpec, NwbDatasetSpec, NwbNamespace)
