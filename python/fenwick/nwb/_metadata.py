"""What the recording does not hold and the caller may give: a dict, or a YAML or JSON file through the command.

    subject:              {subject_id, species, sex, age, description, genotype, strain, weight, date_of_birth}
    experimenter:         a name or a list of names
    institution, lab, session_description, experiment_description, session_id, protocol, notes: text
    keywords:             a list of words
    cell_ids:             a cell id per group: a list (group 1 first) or a dict keyed by group number or label
    timezone:             the zone the recording's clock kept: an IANA name ("Europe/Berlin") or an offset
                          ("+02:00"); without it, this machine's zone
    repetitions:          lists of series numbers (from 1, in the order of the file's series) that repeat one
                          protocol: a RepetitionsTable row each
    experimental_conditions: {condition name: [repetition numbers from 1]}: an ExperimentalConditionsTable
"""

import datetime
import json
import os
import re
import zoneinfo

_TEXTS = ("institution", "lab", "session_description", "experiment_description", "session_id", "protocol",
          "notes")
_SUBJECT = ("subject_id", "species", "sex", "age", "description", "genotype", "strain", "weight", "date_of_birth")
_KEYS = set(_TEXTS) | {"subject", "experimenter", "keywords", "cell_ids", "timezone", "repetitions",
                       "experimental_conditions"}
_OFFSET = re.compile(r"^([+-])(\d\d):?(\d\d)$")


def load(path):
    """The metadata of a YAML or JSON file (YAML needs python3-yaml)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if os.path.splitext(path)[1].lower() == ".json":
        return checked(json.loads(text))
    try:
        import yaml
    except ImportError as e:
        raise ImportError("metadata in YAML needs PyYAML (Debian: python3-yaml); or give a .json file") from e
    return checked(yaml.safe_load(text) or {})


def checked(metadata):
    """The metadata dict checked: unknown keys and values of the wrong kind raise ValueError."""
    if metadata is None:
        return {}
    if not isinstance(metadata, dict):
        raise ValueError("metadata must be a dict, not %s" % type(metadata).__name__)
    unknown = sorted(set(metadata) - _KEYS)
    if unknown:
        raise ValueError("unknown metadata: %s (known: %s)" % (", ".join(unknown), ", ".join(sorted(_KEYS))))
    for key in _TEXTS:
        if key in metadata and not isinstance(metadata[key], str):
            raise ValueError("metadata %r must be text" % key)
    subject = metadata.get("subject", {})
    if not isinstance(subject, dict) or set(subject) - set(_SUBJECT):
        raise ValueError("metadata 'subject' must be a dict of %s" % ", ".join(_SUBJECT))
    for key in ("experimenter", "keywords"):
        value = metadata.get(key, [])
        if isinstance(value, str) and key == "experimenter":
            value = [value]
        if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
            raise ValueError("metadata %r must be a list of text" % key)
    if "timezone" in metadata:
        zone(metadata["timezone"])
    return dict(metadata)


def names(metadata, key):
    value = metadata.get(key, [])
    return [value] if isinstance(value, str) else list(value)


def zone(name):
    """A tzinfo for a zone name or an offset such as "+02:00"."""
    if not isinstance(name, str):
        raise ValueError("metadata 'timezone' must be text")
    offset = _OFFSET.match(name)
    if offset:
        sign = -1 if offset.group(1) == "-" else 1
        minutes = sign * (int(offset.group(2)) * 60 + int(offset.group(3)))
        return datetime.timezone(datetime.timedelta(minutes=minutes))
    try:
        return zoneinfo.ZoneInfo(name)
    except (zoneinfo.ZoneInfoNotFoundError, ValueError) as e:
        raise ValueError("metadata 'timezone': no time zone %r" % name) from e


def cell_id(metadata, group_number, label):
    """The cell id that metadata gives a group (numbered from 1), else its label."""
    ids = metadata.get("cell_ids")
    if isinstance(ids, list) and 0 < group_number <= len(ids):
        return str(ids[group_number - 1])
    if isinstance(ids, dict):
        for key in (group_number, str(group_number), label):
            if key in ids:
                return str(ids[key])
    return label
