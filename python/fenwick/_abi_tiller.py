"""Tiller's structures (include/tiller.h, natural alignment) and the declaration table of its exports."""

import ctypes
from ctypes import (POINTER, c_char, c_char_p, c_double, c_int32, c_size_t, c_uint8, c_uint16, c_uint32, c_uint64,
                    c_void_p)

from ._abi_base import _f32, _f64, _i32, _u32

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
    "tiller_status_name": (c_char_p, (c_int32,)),
    "tiller_last_cause": (c_int32, ()),
    "tiller_last_file": (c_char_p, ()),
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
