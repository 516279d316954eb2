"""Binary interface of libtiller, libfenwick and libhalyard: their structures and one declaration table per
library.

Tiller's structures mirror include/tiller.h (natural alignment). The packed records mirror include/fenwick.h and
include/halyard.h field for field (the same names, the same offsets, 1-byte packing, 8-byte links on 64-bit
Linux); Tiller hands out the same records. The tables give, for every export, its result type and its argument
types; _library.py applies them and nothing else declares a foreign function.
"""

import ctypes
from ctypes import (POINTER, c_char, c_char_p, c_double, c_float, c_int16, c_int32, c_size_t, c_uint8,
                    c_uint16, c_uint32, c_uint64, c_void_p)

# A length-prefixed name: a length byte, then the bytes.
NAME = POINTER(c_uint8)
# A caller-owned 256-byte text buffer: a length byte, then the text.
TEXT = POINTER(c_uint8)
TEXT_BUFFER_SIZE = 256
# The loaders' cursor: the address of the caller's pointer to doubles.
CURSOR = POINTER(POINTER(c_double))


def _u8(n):
    return c_uint8 * n


def _layout(cls, fields):
    """Gives a forward-declared packed record its fields (links to records declared later need this order)."""
    cls._pack_ = 1
    cls._fields_ = fields


# ---- Fenwick records ------------------------------------------------------------------------------------------

class TpmGroupRecord(ctypes.Structure):
    pass


class TpmSeriesRecord(ctypes.Structure):
    pass


class TpmSweepRecord(ctypes.Structure):
    pass


class TpmTraceRecord(ctypes.Structure):
    pass


class TpmStimulationRecord(ctypes.Structure):
    pass


class TpmChannelRecord(ctypes.Structure):
    pass


class TpmStimSegmentRecord(ctypes.Structure):
    pass


class TpmAmpSeriesRecord(ctypes.Structure):
    pass


class TpmAmpStateRecord(ctypes.Structure):
    pass


_layout(TpmGroupRecord, [
    ("Reserved0", _u8(4)),
    ("Label", c_char * 32),                          # 4
    ("Reserved36", _u8(92)),
    ("SeriesCount", c_int32),                        # 128
    ("SeriesList", POINTER(TpmSeriesRecord)),        # 132
])

_layout(TpmSeriesRecord, [
    ("Reserved0", _u8(4)),
    ("Label", c_char * 32),                          # 4
    ("Reserved36", _u8(100)),
    ("SeriesTime", c_double),                        # 136
    ("Reserved144", _u8(336)),
    ("CurrentGain", c_double),                       # 480
    ("Reserved488", _u8(64)),
    ("SeriesCSlow", c_double),                       # 552
    ("SeriesConductance", c_double),                 # 560
    ("Reserved568", _u8(32)),
    ("SeriesOffset", c_double),                      # 600
    ("Reserved608", _u8(111)),
    ("Clipping", c_uint8),                           # 719
    ("Reserved720", _u8(688)),
    ("SweepsCount", c_int32),                        # 1408
    ("TraceCount", c_int32),                         # 1412
    ("Sweeps", POINTER(TpmSweepRecord)),             # 1416
    ("ParentGroup", POINTER(TpmGroupRecord)),        # 1424
    ("SeriesCompression", c_uint16),                 # 1432
])

_layout(TpmSweepRecord, [
    ("Reserved0", _u8(4)),
    ("Label", c_char * 32),                          # 4
    ("Reserved36", _u8(4)),
    ("StimIndex", c_int32),                          # 40
    ("SweepNumber", c_int32),                        # 44
    ("SweepTime", c_double),                         # 48
    ("Reserved56", _u8(40)),
    ("Temperature", c_double),                       # 96
    ("Reserved104", _u8(16)),
    ("SweepMarkers", c_double * 4),                  # 120
    ("Reserved152", _u8(136)),
    ("Traces", POINTER(TpmTraceRecord)),             # 288
    ("ParentSeries", POINTER(TpmSeriesRecord)),      # 296
])

_layout(TpmTraceRecord, [
    ("Reserved0", _u8(4)),
    ("Label", c_char * 32),                          # 4
    ("Reserved36", _u8(4)),
    ("DataOffset", c_int32),                         # 40
    ("PointCount", c_int32),                         # 44
    ("Reserved48", _u8(16)),
    ("DataFlags", c_uint16),                         # 64
    ("HasXStart", c_uint8),                          # 66
    ("Reserved67", c_uint8),
    ("RecordingMode", c_uint8),                      # 68
    ("Reserved69", c_uint8),
    ("DataFormat", c_uint8),                         # 70
    ("Reserved71", c_uint8),
    ("DataScale", c_double),                         # 72
    ("Reserved80", _u8(8)),
    ("ZeroOffset", c_double),                        # 88
    ("YUnit", c_char * 8),                           # 96
    ("XInterval", c_double),                         # 104
    ("XStart", c_double),                            # 112
    ("XUnit", c_char * 8),                           # 120
    ("YRange", c_double),                            # 128
    ("Reserved136", _u8(8)),
    ("Bandwidth", c_double),                         # 144
    ("Reserved152", _u8(24)),
    ("TraceCSlow", c_double),                        # 176
    ("Reserved184", _u8(32)),
    ("StimChannel", c_int32),                        # 216
    ("Reserved220", _u8(72)),
    ("InterleaveSize", c_int32),                     # 292
    ("InterleaveSkip", c_int32),                     # 296
    ("Reserved300", _u8(4)),
    ("TraceMarkers", c_double * 10),                 # 304
    ("Reserved384", _u8(24)),
    ("ParentSweep", POINTER(TpmSweepRecord)),        # 408
])

_layout(TpmStimulationRecord, [
    ("Reserved0", _u8(100)),
    ("DataStartSegment", c_int32),                   # 100
    ("DataStartTime", c_double),                     # 104
    ("SampleInterval", c_double),                    # 112
    ("SweepInterval", c_double),                     # 120
    ("Reserved128", _u8(16)),
    ("SweepCount", c_int32),                         # 144
    ("Reserved148", _u8(132)),
    ("ChannelCount", c_int32),                       # 280
    ("Channels", POINTER(TpmChannelRecord)),         # 284
])

_layout(TpmChannelRecord, [
    ("Reserved0", _u8(36)),
    ("VoltageSegment", c_int32),                     # 36
    ("Reserved40", _u8(8)),
    ("HoldingLevel", c_double),                      # 48
    ("Reserved56", _u8(20)),
    ("ChannelFlags", c_uint16),                      # 76
    ("Reserved78", _u8(322)),
    ("ZeroBytes", _u8(5)),                           # 400
    ("Stimulation", POINTER(TpmStimulationRecord)),  # 405
    ("SegmentCount", c_int32),                       # 413
    ("Segments", POINTER(TpmStimSegmentRecord)),     # 417
])

_layout(TpmStimSegmentRecord, [
    ("Reserved0", _u8(4)),
    ("SegmentClass", c_uint8),                       # 4
    ("StoreKind", c_uint8),                          # 5
    ("IncrementMode", c_uint8),                      # 6
    ("DurationIncrementMode", c_uint8),              # 7
    ("Voltage", c_double),                           # 8
    ("VoltageSource", c_int32),                      # 16
    ("VoltageFactor", c_double),                     # 20
    ("VoltageIncrement", c_double),                  # 28
    ("Duration", c_double),                          # 36
    ("DurationSource", c_int32),                     # 44
    ("DurationFactor", c_double),                    # 48
    ("DurationIncrement", c_double),                 # 56
    ("Reserved64", _u8(16)),
    ("Channel", POINTER(TpmChannelRecord)),          # 80
    ("SweepVoltages", POINTER(c_double)),            # 88
])

_layout(TpmAmpSeriesRecord, [
    ("AmpSeriesContents", _u8(16)),                  # 0
    ("AmpStates", POINTER(TpmAmpStateRecord)),       # 16
])

_layout(TpmAmpStateRecord, [
    ("AmpStateContents", _u8(560)),                  # 0
    ("ZeroByte", c_uint8),                           # 560
    ("ParentAmpSeries", POINTER(TpmAmpSeriesRecord)),  # 561
])

FENWICK_PUL_ROOT_SIZE = 540
FENWICK_STIM_ROOT_SIZE = 444

FENWICK_RECORDS = {
    TpmGroupRecord: 140, TpmSeriesRecord: 1434, TpmSweepRecord: 304, TpmTraceRecord: 416,
    TpmStimulationRecord: 292, TpmChannelRecord: 425, TpmStimSegmentRecord: 96,
    TpmAmpSeriesRecord: 24, TpmAmpStateRecord: 569,
}

# ---- Halyard records ------------------------------------------------------------------------------------------

class TGroupRecord(ctypes.Structure):
    pass


class TSeriesRecord(ctypes.Structure):
    pass


class TSweepRecord(ctypes.Structure):
    pass


class TStimulationRecord(ctypes.Structure):
    pass


class TStimSegmentRecord(ctypes.Structure):
    pass


_layout(TGroupRecord, [
    ("Label", c_char * 14),                          # 0
    ("Reserved14", _u8(92)),
    ("SeriesCount", c_int32),                        # 106
    ("SeriesList", POINTER(TSeriesRecord)),          # 110
])

_layout(TSeriesRecord, [
    ("Reserved0", _u8(8)),
    ("Bandwidth", c_double),                         # 8
    ("BaseVoltage", c_double),                       # 16
    ("Reserved24", _u8(32)),
    ("Temperature", c_double),                       # 56
    ("Reserved64", _u8(56)),
    ("RecordingMode", c_uint8),                      # 120
    ("SeriesCompression", c_uint8),                  # 121
    ("Reserved122", _u8(81)),
    ("GainCode", c_uint16),                          # 203
    ("Reserved205", _u8(39)),
    ("SeriesConductance", c_float),                  # 244
    ("Reserved248", _u8(8)),
    ("HoldingLevel", c_float),                       # 256
    ("SeriesOffset", c_float),                       # 260
    ("Reserved264", _u8(25)),
    ("Clipping", c_uint8),                           # 289
    ("Reserved290", _u8(108)),
    ("Stimulation", POINTER(TStimulationRecord)),    # 398
    ("SweepsCount", c_int32),                        # 406
    ("SeriesName", c_char * 14),                     # 410
    ("Sweeps", POINTER(TSweepRecord)),               # 424
    ("ParentGroup", POINTER(TGroupRecord)),          # 432
])

_layout(TSweepRecord, [
    ("SweepTime", c_double),                         # 0
    ("StimIndex", c_int32),                          # 8
    ("SweepNumber", c_int32),                        # 12
    ("Reserved16", _u8(4)),
    ("HasLeadingBlock", c_uint8),                    # 20
    ("HasSecondTrace", c_uint8),                     # 21
    ("Reserved22", _u8(18)),
    ("DataOffset", c_int32),                         # 40
    ("Reserved44", _u8(4)),
    ("DataScale", c_double),                         # 48
    ("Reserved56", _u8(8)),
    ("SweepCSlow", c_double),                        # 64
    ("Reserved72", _u8(24)),
    ("ZeroOffset", c_double),                        # 96
    ("Reserved104", _u8(16)),
    ("PointCount", c_int32),                         # 120
    ("Reserved124", _u8(4)),
    ("SweepFlags", c_uint16),                        # 128
    ("Reserved130", _u8(44)),
    ("DataFormat", c_uint8),                         # 174
    ("Reserved175", _u8(19)),
    ("SweepVoltage", c_double),                      # 194
    ("ParentSeries", POINTER(TSeriesRecord)),        # 202
])

_layout(TStimulationRecord, [
    ("Reserved0", _u8(14)),
    ("StimName", c_char * 14),                       # 14
    ("XInterval", c_double),                         # 28
    ("Reserved36", _u8(172)),
    ("VoltageSegment", c_int16),                     # 208
    ("Reserved210", _u8(196)),
    ("SegmentCount", c_int32),                       # 406
    ("Segments", POINTER(TStimSegmentRecord)),       # 410
])

_layout(TStimSegmentRecord, [
    ("Reserved0", _u8(2)),
    ("Voltage", c_double),                           # 2
    ("Reserved10", _u8(8)),
    ("VoltageFactor", c_double),                     # 18
    ("VoltageIncrement", c_double),                  # 26
    ("Reserved34", _u8(16)),
])

HALYARD_PUL_ROOT_SIZE = 436

HALYARD_RECORDS = {
    TGroupRecord: 118, TSeriesRecord: 440, TSweepRecord: 210, TStimulationRecord: 418, TStimSegmentRecord: 50,
}

for _records in (FENWICK_RECORDS, HALYARD_RECORDS):
    for _cls, _size in _records.items():
        if ctypes.sizeof(_cls) != _size:  # pragma: no cover - a broken table must not load
            raise ImportError("%s is %d bytes, not %d" % (_cls.__name__, ctypes.sizeof(_cls), _size))

# ---- Declaration tables: name -> (result type, argument types) --------------------------------------------------

_i32, _u32, _u8r, _f64, _f32 = c_int32, c_uint32, c_uint8, c_double, c_float

_PG, _PS, _PW, _PT = (POINTER(TpmGroupRecord), POINTER(TpmSeriesRecord), POINTER(TpmSweepRecord),
                      POINTER(TpmTraceRecord))

FENWICK_FUNCTIONS = {
    # error state
    "GetLastHEKAError": (_i32, ()),
    "GetHEKAErrorMessage": (None, (TEXT,)),
    # time, time base, gains
    "HEKATimeToDateTime": (_f64, (POINTER(c_double),)),
    "SetTimeBase": (None, (_i32,)),
    "FindGain": (_f32, (_i32,)),
    # data file
    "OpenDATFile": (_u8r, (NAME,)),
    "CloseDATFile": (_u8r, ()),
    # pulse tree
    "LoadPul": (POINTER(_PG), (NAME,)),
    "DisposePulseTree": (None, ()),
    "DataFormat": (_u8r, (_PW,)),
    # navigation and lengths
    "GroupsCount": (_u32, ()),
    "GroupsPTR": (POINTER(_PG), ()),
    "PulRootPTR": (c_void_p, ()),
    "GetGroup": (_PG, (_u32,)),
    "GetGroupSeriesCount": (_u32, (_PG,)),
    "GetGroupSeries": (_PS, (_PG, _u32)),
    "GetSeriesSweepsCount": (_u32, (_PS,)),
    "GetSeriesSweep": (_PW, (_PS, _u32)),
    "GetSweepTraceCount": (_u32, (_PW,)),
    "GetSweepLength": (_i32, (_PW,)),
    "GroupLength": (_i32, (_u32,)),
    "GroupPtrLength": (_i32, (_PG,)),
    "GroupTraceLength": (_i32, (_u32, _u32)),
    "GroupPtrTraceLength": (_i32, (_PG, _u32)),
    "SeriesLength": (_i32, (_u32, _u32)),
    "SeriesPtrLength": (_i32, (_PS,)),
    "SeriesTraceLength": (_i32, (_u32, _u32, _u32)),
    "SeriesPtrTraceLength": (_i32, (_PS, _u32)),
    # record parameters
    "GetRecFileName": (None, (TEXT,)),
    "GetRecTime": (_f64, ()),
    "GetGroupLabel": (None, (TEXT, _PG)),
    "GetGroupTime": (_f64, (_u32,)),
    "GetSeriesName": (None, (TEXT, _PS)),
    "GetSeriesBandWidth": (_f64, (_PS,)),
    "GetSeriesClipping": (_u8r, (_PS,)),
    "GetSeriesGain": (_f32, (_PS,)),
    "GetSeriesModeString": (None, (TEXT, _PS)),
    "GetSeriesOffset": (_f64, (_PS,)),
    "GetSeriesRs": (_f64, (_PS,)),
    "GetSeriesSamplingRate": (_f64, (_PS,)),
    "GetSeriesTemperature": (_f64, (_PS,)),
    "GetSeriesVHold": (_f32, (_PS,)),
    "GetSeriesXUnit": (None, (TEXT, _PS)),
    "GetSeriesYUnit": (None, (TEXT, _PS)),
    "GetSweepName": (None, (TEXT, _PW)),
    "GetSweepTime": (_f64, (_PW,)),
    "GetSweepCSlow": (_f64, (_PW,)),
    "GetSweepRange": (_f64, (_PW,)),
    "GetSweepResolution": (_f64, (_PW,)),
    "GetSweepMarker": (_f64, (_PW, _u32)),
    "GetTraceName": (None, (TEXT, _PT)),
    "GetSelTraceName": (None, (TEXT, _PW)),
    "GetTraceRange": (_f64, (_PT,)),
    "GetTraceResolution": (_f64, (_PT,)),
    "GetTraceVHold": (_f32, (_PT,)),
    "GetTraceXUnit": (None, (TEXT, _PT)),
    "GetTraceYUnit": (None, (TEXT, _PT)),
    "GetTraceMarker": (_f64, (_PT, _u32)),
    "GetIntTraceMarker": (_f64, (_PW, _u32)),
    # trace of interest and compression setting
    "SetTraceOfInterest": (None, (_u32,)),
    "SetSeriesCompression": (None, (_PS, _u32)),
    "GetSeriesCompression": (_u8r, (_PS,)),
    # sample loading: cursor, indices, compression, conversion factor
    "LoadSweepTrace": (_i32, (CURSOR, _u32, _u32, _u32, _u32, _u32, _f64)),
    "LoadSeriesTrace": (_i32, (CURSOR, _u32, _u32, _u32, _u32, _f64)),
    "LoadGroupTrace": (_i32, (CURSOR, _u32, _u32, _u32, _f64)),
    "LoadSweepPoints": (_i32, (CURSOR, _u32, _u32, _u32, _u32, _u32, _f64)),
    "LoadSeriesPoints": (_i32, (CURSOR, _u32, _u32, _u32, _u32, _f64)),
    "LoadGroupPoints": (_i32, (CURSOR, _u32, _u32, _u32, _f64)),
    # stimulus tree and values from it
    "LoadPGF": (POINTER(TpmStimulationRecord), (c_char_p,)),
    "DisposeStimRecords": (None, ()),
    "StimRecordsCount": (_u32, ()),
    "GetSweepVoltage": (_f64, (_PW,)),
    "GetSweepZeroCurrent": (_f64, (_PW,)),
    # amplifier file
    "LoadAmp": (POINTER(POINTER(TpmAmpSeriesRecord)), (NAME,)),
}

_HG, _HS, _HW = POINTER(TGroupRecord), POINTER(TSeriesRecord), POINTER(TSweepRecord)

HALYARD_FUNCTIONS = {
    # error state, time, gains
    "GetLastHEKAError": (_i32, ()),
    "GetHEKAErrorMessage": (None, (TEXT,)),
    "HEKATimeToDateTime": (_f64, (POINTER(c_double),)),
    "SetTimeBase": (None, (_i32,)),
    "FindGain": (_f32, (_i32,)),
    # data file
    "OpenDATFile": (_u8r, (NAME,)),
    "CloseDATFile": (_u8r, ()),
    # pulse tree
    "LoadPul": (POINTER(_HG), (NAME,)),
    "DisposePulseTree": (None, ()),
    "DataFormat": (_u8r, (_HW,)),
    # navigation and lengths
    "GroupsCount": (_u32, ()),
    "GroupsPTR": (POINTER(_HG), ()),
    "PulRootPTR": (c_void_p, ()),
    "GetGroup": (_HG, (_u32,)),
    "GetGroupSeriesCount": (_u32, (_HG,)),
    "GetGroupSeries": (_HS, (_HG, _u32)),
    "GetSeriesSweepsCount": (_u32, (_HS,)),
    "GetSeriesSweep": (_HW, (_HS, _u32)),
    "GetSweepTraceCount": (_u32, (_HW,)),
    "GetSweepLength": (_i32, (_HW,)),
    "GroupLength": (_i32, (_u32,)),
    "GroupPtrLength": (_i32, (_HG,)),
    "SeriesLength": (_i32, (_u32, _u32)),
    "SeriesPTRLength": (_i32, (_HS,)),
    # record parameters
    "GetRecFileName": (None, (TEXT,)),
    "GetRecTime": (_f64, ()),
    "GetGroupLabel": (None, (TEXT, _HG)),
    "GetSeriesName": (None, (TEXT, _HS)),
    "GetSeriesBandWidth": (_f64, (_HS,)),
    "GetSeriesClipping": (_u8r, (_HS,)),
    "GetSeriesGain": (_f32, (_HS,)),
    "GetSeriesModeString": (None, (TEXT, _HS)),
    "GetSeriesOffset": (_f64, (_HS,)),
    "GetSeriesRs": (_f64, (_HS,)),
    "GetSeriesSamplingRate": (_f64, (_HS,)),
    "GetSeriesTemperature": (_f64, (_HS,)),
    "GetSeriesVHold": (_f32, (_HS,)),
    "GetSweepName": (None, (TEXT, _HW)),
    "GetSweepTime": (_f64, (_HW,)),
    "GetSweepCSlow": (_f64, (_HW,)),
    "GetSweepRange": (_f64, (_HW,)),
    "GetSweepResolution": (_f64, (_HW,)),
    # trace of interest and compression setting
    "SetTraceOfInterest": (None, (_u32,)),
    "SetSeriesCompression": (None, (_HS, _u32)),
    "GetSeriesCompression": (_u8r, (_HS,)),
    # sample loading
    "LoadSweepTrace": (_i32, (CURSOR, _u32, _u32, _u32, _u32, _u32, _f64)),
    "LoadSeriesTrace": (_i32, (CURSOR, _u32, _u32, _u32, _u32, _f64)),
    "LoadGroupTrace": (_i32, (CURSOR, _u32, _u32, _u32, _f64)),
    "LoadSweepPoints": (_i32, (CURSOR, _u32, _u32, _u32, _u32, _u32, _f64)),
    "LoadSeriesPoints": (_i32, (CURSOR, _u32, _u32, _u32, _u32, _f64)),
    "LoadGroupPoints": (_i32, (CURSOR, _u32, _u32, _u32, _f64)),
    # stimulus tree and values from it
    "LoadPGF": (POINTER(POINTER(TStimulationRecord)), (NAME,)),
    "DisposeStimRecords": (None, ()),
    "StimRecordsCount": (_u32, ()),
    "StimRecPtr": (POINTER(POINTER(TStimulationRecord)), ()),
    "GetSweepVoltage": (_f64, (_HW,)),
    "GetSweepZeroCurrent": (_f64, (_HW,)),
}

# ---- Tiller ----------------------------------------------------------------------------------------------------

TILLER_ALL = 0xFFFFFFFF
TILLER_ALL_SAMPLES = 0xFFFFFFFFFFFFFFFF


class TillerRecordingInfo(ctypes.Structure):
    _fields_ = [
        ("time", c_double),
        ("format", c_int32),
        ("version", c_int32),
        ("group_count", c_uint32),
        ("series_count", c_uint32),
        ("sweep_count", c_uint32),
        ("trace_count", c_uint32),
        ("stimulation_count", c_uint32),
        ("amplifier_series_count", c_int32),
        ("file_name", c_char * 16),
    ]


class TillerGroupInfo(ctypes.Structure):
    _fields_ = [
        ("time", c_double),
        ("group", c_uint32),
        ("series_count", c_uint32),
        ("first_series", c_uint32),
        ("label", c_char * 36),
    ]


class TillerSeriesInfo(ctypes.Structure):
    _fields_ = [
        ("time", c_double),
        ("gain", c_double),
        ("rs", c_double),
        ("offset", c_double),
        ("temperature", c_double),
        ("cslow", c_double),
        ("bandwidth", c_double),
        ("holding", c_double),
        ("sampling_rate", c_double),
        ("group", c_uint32),
        ("series", c_uint32),
        ("sweep_count", c_uint32),
        ("trace_count", c_uint32),
        ("first_sweep", c_uint32),
        ("clipping", c_uint8),
        ("compression", c_uint8),
        ("recording_mode", c_uint8),
        ("mode", c_char * 16),
        ("name", c_char * 36),
    ]


class TillerSweepInfo(ctypes.Structure):
    _fields_ = [
        ("time", c_double),
        ("temperature", c_double),
        ("markers", c_double * 4),
        ("group", c_uint32),
        ("series", c_uint32),
        ("sweep", c_uint32),
        ("trace_count", c_uint32),
        ("first_trace", c_uint32),
        ("number", c_int32),
        ("stim_index", c_int32),
        ("label", c_char * 36),
        ("name", c_char * 96),
    ]


class TillerTraceInfo(ctypes.Structure):
    _fields_ = [
        ("data_offset", c_uint64),
        ("scale", c_double),
        ("zero_offset", c_double),
        ("x_interval", c_double),
        ("x_start", c_double),
        ("sampling_rate", c_double),
        ("y_range", c_double),
        ("resolution", c_double),
        ("bandwidth", c_double),
        ("holding", c_double),
        ("voltage", c_double),
        ("cslow", c_double),
        ("markers", c_double * 10),
        ("group", c_uint32),
        ("series", c_uint32),
        ("sweep", c_uint32),
        ("trace", c_uint32),
        ("point_count", c_uint32),
        ("interleave_size", c_int32),
        ("interleave_skip", c_int32),
        ("stim_channel", c_int32),
        ("format", c_uint8),
        ("sample_width", c_uint8),
        ("big_endian", c_uint8),
        ("recording_mode", c_uint8),
        ("label", c_char * 36),
        ("y_unit", c_char * 12),
        ("x_unit", c_char * 12),
        ("mode", c_char * 16),
    ]


class TillerTree(ctypes.Structure):
    _fields_ = [
        ("group_count", c_uint32),
        ("series_count", c_uint32),
        ("sweep_count", c_uint32),
        ("trace_count", c_uint32),
        ("groups", POINTER(TillerGroupInfo)),
        ("series", POINTER(TillerSeriesInfo)),
        ("sweeps", POINTER(TillerSweepInfo)),
        ("traces", POINTER(TillerTraceInfo)),
    ]


class TillerRequest(ctypes.Structure):
    _fields_ = [
        ("group", c_uint32),
        ("series", c_uint32),
        ("sweep", c_uint32),
        ("trace", c_uint32),
        ("first", c_uint64),
        ("count", c_uint64),
        ("compression", c_uint32),
        ("time_base", c_int32),
        ("factor", c_double),
    ]


# The C names of Tiller's structures, for the comparison with the header's layout.
class TillerStimulusChannelInfo(ctypes.Structure):
    _fields_ = [
        ("holding", c_double),
        ("interval", c_double),
        ("sample_count", c_uint64),
        ("group", c_uint32),
        ("series", c_uint32),
        ("sweep", c_uint32),
        ("channel", c_uint32),
        ("segment_count", c_uint32),
        ("voltage_segment", c_int32),
        ("flags", c_uint16),
        ("relative", c_uint8),
        ("reserved", c_uint8 * 5),
    ]


class TillerStimulusSegment(ctypes.Structure):
    _fields_ = [
        ("start", c_double),
        ("duration", c_double),
        ("level_start", c_double),
        ("level_end", c_double),
        ("first_sample", c_uint64),
        ("sample_count", c_uint64),
        ("segment_class", c_int32),
        ("stored", c_uint8),
        ("reserved", c_uint8 * 3),
    ]


TILLER_STRUCTURES = {
    TillerRecordingInfo: "tiller_recording_info", TillerGroupInfo: "tiller_group_info",
    TillerSeriesInfo: "tiller_series_info", TillerSweepInfo: "tiller_sweep_info",
    TillerTraceInfo: "tiller_trace_info", TillerTree: "tiller_tree", TillerRequest: "tiller_request",
    TillerStimulusChannelInfo: "tiller_stimulus_channel_info", TillerStimulusSegment: "tiller_stimulus_segment",
}

# A handle (tiller_recording*) and a tiller_status.
HANDLE = c_void_p
STATUS = c_int32
_req = POINTER(TillerRequest)
_pu32, _pvoid = POINTER(c_uint32), POINTER(c_void_p)

TILLER_FUNCTIONS = {
    # status texts, messages, version
    "tiller_status_text": (c_char_p, (c_int32,)),
    "tiller_last_message": (c_char_p, ()),
    "tiller_version": (c_char_p, ()),
    # opening and closing
    "tiller_open": (STATUS, (c_char_p, POINTER(HANDLE))),
    "tiller_close": (None, (HANDLE,)),
    # counts and what each level holds
    "tiller_group_count": (STATUS, (HANDLE, _pu32)),
    "tiller_series_count": (STATUS, (HANDLE, _u32, _pu32)),
    "tiller_sweep_count": (STATUS, (HANDLE, _u32, _u32, _pu32)),
    "tiller_trace_count": (STATUS, (HANDLE, _u32, _u32, _u32, _pu32)),
    "tiller_get_recording_info": (STATUS, (HANDLE, POINTER(TillerRecordingInfo))),
    "tiller_get_group_info": (STATUS, (HANDLE, _u32, POINTER(TillerGroupInfo))),
    "tiller_get_series_info": (STATUS, (HANDLE, _u32, _u32, POINTER(TillerSeriesInfo))),
    "tiller_get_sweep_info": (STATUS, (HANDLE, _u32, _u32, _u32, POINTER(TillerSweepInfo))),
    "tiller_get_trace_info": (STATUS, (HANDLE, _u32, _u32, _u32, _u32, POINTER(TillerTraceInfo))),
    "tiller_get_tree": (STATUS, (HANDLE, POINTER(POINTER(TillerTree)))),
    "tiller_sweep_marker_times": (STATUS, (HANDLE, _u32, _u32, _u32, _i32, POINTER(c_double))),
    "tiller_trace_marker_times": (STATUS, (HANDLE, _u32, _u32, _u32, _u32, _i32, POINTER(c_double))),
    "tiller_date_time": (_f64, (_f64,)),
    "tiller_find_gain": (_f32, (_i32,)),
    # the records themselves
    "tiller_record": (STATUS, (HANDLE, _i32, _u32, _u32, _u32, _u32, _pvoid)),
    "tiller_tree_list": (STATUS, (HANDLE, _i32, _pvoid, _pu32)),
    "tiller_tree_root": (STATUS, (HANDLE, _i32, _pvoid, POINTER(c_size_t))),
    # loading samples: the output buffer is an address
    "tiller_value_count": (STATUS, (HANDLE, _req, POINTER(c_uint64))),
    "tiller_load_values": (STATUS, (HANDLE, _req, c_void_p, c_uint64, POINTER(c_uint64))),
    "tiller_load_points": (STATUS, (HANDLE, _req, c_void_p, c_uint64, POINTER(c_uint64))),
    "tiller_load_stored": (STATUS, (HANDLE, _req, c_void_p, c_uint64, POINTER(c_uint64))),
    # stimulus
    "tiller_stimulus_channel_count": (STATUS, (HANDLE, _u32, _u32, _u32, _pu32)),
    "tiller_get_stimulus_channel_info": (STATUS, (HANDLE, _u32, _u32, _u32, _u32,
                                                  POINTER(TillerStimulusChannelInfo))),
    "tiller_trace_stimulus_channel": (STATUS, (HANDLE, _u32, _u32, _u32, _u32, POINTER(c_int32))),
    "tiller_stimulus_segments": (STATUS, (HANDLE, _u32, _u32, _u32, _u32, POINTER(TillerStimulusSegment), _u32,
                                          _pu32)),
    "tiller_stimulus_command": (STATUS, (HANDLE, _u32, _u32, _u32, _u32, c_void_p, c_uint64, POINTER(c_uint64))),
}

if len(FENWICK_FUNCTIONS) != 74 or len(HALYARD_FUNCTIONS) != 57:  # pragma: no cover
    raise ImportError("declaration tables must list 74 and 57 exports")
