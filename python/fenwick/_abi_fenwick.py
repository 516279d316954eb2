"""Fenwick's packed records (include/fenwick.h field for field) and the declaration table of its 74 exports."""

import ctypes
from ctypes import POINTER, c_char, c_char_p, c_double, c_int32, c_uint8, c_uint16, c_void_p

from ._abi_base import CURSOR, NAME, TEXT, _f32, _f64, _i32, _layout, _u8, _u8r, _u32  # noqa: F401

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
