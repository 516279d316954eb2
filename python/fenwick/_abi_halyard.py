"""Halyard's packed records (include/halyard.h field for field) and the declaration table of its 57 exports."""

import ctypes
from ctypes import POINTER, c_char, c_double, c_float, c_int16, c_int32, c_uint8, c_uint16, c_void_p

from ._abi_base import CURSOR, NAME, TEXT, _f32, _f64, _i32, _layout, _u8, _u8r, _u32  # noqa: F401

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
