/* Record layouts of fenwick.h: every size, and every named field at its offset with its width and type. */
#include <stddef.h>
#include <stdint.h>

#include "fenwick.h"

/* Checks the record layouts while compiling, so a size, offset or type that differs stops the
   build with a message naming the record and field. FIELD checks place and width, TYPED and TEXT
   build on it to check the type as well, and SIZE covers the whole record, including bytes that no
   named field accounts for. Many fields lie at offsets that are no multiple of their size, so the
   checks hold only while the records are packed. */
#define WIDTH(type, field) sizeof(((type*)0)->field)
/* Offset and width are separate checks because a field can keep its place and still change size.
   The operand of sizeof is not evaluated, so the null pointer in WIDTH is never followed. The last
   assertion lacks its semicolon, which the place of use supplies. */
#define FIELD(type, field, offset, width)                                          \
    _Static_assert(offsetof(type, field) == (offset), #type "." #field " offset"); \
    _Static_assert(WIDTH(type, field) == (width), #type "." #field " width")
/* Width alone would let a double pass for a pointer, both 8 bytes, or an int32_t for a uint32_t.
   _Generic picks 1 only for the exact type. */
#define TYPED(type, field, offset, ctype)      \
    FIELD(type, field, offset, sizeof(ctype)); \
    _Static_assert(_Generic(((type*)0)->field, ctype : 1, default : 0), #type "." #field " type")
/* An array becomes char* inside _Generic and loses its length there, so the length, such as 32 for
   Label, is left to FIELD. */
#define TEXT(type, field, offset, width) \
    FIELD(type, field, offset, width);   \
    _Static_assert(_Generic(((type*)0)->field, char* : 1, default : 0), #type "." #field " is text")
#define SIZE(type, size) _Static_assert(sizeof(type) == (size), #type " size")

/* Pulse tree */
SIZE(TpmGroupRecord, 140);
TEXT(TpmGroupRecord, Label, 4, 32);
TYPED(TpmGroupRecord, SeriesCount, 128, int32_t);
/* The pointer ends the record, 132 + 8 = 140. As 132 is no multiple of 8, default alignment would
   move it to 136. */
TYPED(TpmGroupRecord, SeriesList, 132, struct TpmSeriesRecord*);

SIZE(TpmSeriesRecord, 1434);
TEXT(TpmSeriesRecord, Label, 4, 32);
TYPED(TpmSeriesRecord, SeriesTime, 136, double);
TYPED(TpmSeriesRecord, CurrentGain, 480, double);
TYPED(TpmSeriesRecord, SeriesCSlow, 552, double);
TYPED(TpmSeriesRecord, SeriesConductance, 560, double);
TYPED(TpmSeriesRecord, SeriesOffset, 600, double);
TYPED(TpmSeriesRecord, Clipping, 719, uint8_t);
TYPED(TpmSeriesRecord, SweepsCount, 1408, int32_t);
TYPED(TpmSeriesRecord, TraceCount, 1412, int32_t);
TYPED(TpmSeriesRecord, Sweeps, 1416, struct TpmSweepRecord*);
TYPED(TpmSeriesRecord, ParentGroup, 1424, struct TpmGroupRecord*);
/* 1432 + 2 = 1434 is the full size. Default alignment would round the record up to 1440. */
TYPED(TpmSeriesRecord, SeriesCompression, 1432, uint16_t);

SIZE(TpmSweepRecord, 304);
TEXT(TpmSweepRecord, Label, 4, 32);
TYPED(TpmSweepRecord, StimIndex, 40, int32_t);
TYPED(TpmSweepRecord, SweepNumber, 44, int32_t);
TYPED(TpmSweepRecord, SweepTime, 48, double);
TYPED(TpmSweepRecord, Temperature, 96, double);
/* Four doubles, 4 * 8 = 32 bytes. TYPED would expect the width of a single double, so the element
   type has an assertion of its own. */
FIELD(TpmSweepRecord, SweepMarkers, 120, 32);
_Static_assert(_Generic(((TpmSweepRecord*)0)->SweepMarkers, double* : 1, default : 0), "SweepMarkers are doubles");
TYPED(TpmSweepRecord, Traces, 288, struct TpmTraceRecord*);
TYPED(TpmSweepRecord, ParentSeries, 296, struct TpmSeriesRecord*);

SIZE(TpmTraceRecord, 416);
TEXT(TpmTraceRecord, Label, 4, 32);
TYPED(TpmTraceRecord, DataOffset, 40, int32_t);
TYPED(TpmTraceRecord, PointCount, 44, int32_t);
/* Place and width are fixed here, but not the type. */
FIELD(TpmTraceRecord, DataFlags, 64, 2);
TYPED(TpmTraceRecord, HasXStart, 66, uint8_t);
TYPED(TpmTraceRecord, RecordingMode, 68, uint8_t);
TYPED(TpmTraceRecord, DataFormat, 70, uint8_t);
TYPED(TpmTraceRecord, DataScale, 72, double);
TYPED(TpmTraceRecord, ZeroOffset, 88, double);
TEXT(TpmTraceRecord, YUnit, 96, 8);
TYPED(TpmTraceRecord, XInterval, 104, double);
TYPED(TpmTraceRecord, XStart, 112, double);
TEXT(TpmTraceRecord, XUnit, 120, 8);
TYPED(TpmTraceRecord, YRange, 128, double);
TYPED(TpmTraceRecord, Bandwidth, 144, double);
TYPED(TpmTraceRecord, TraceCSlow, 176, double);
TYPED(TpmTraceRecord, StimChannel, 216, int32_t);
TYPED(TpmTraceRecord, InterleaveSize, 292, int32_t);
TYPED(TpmTraceRecord, InterleaveSkip, 296, int32_t);
/* Ten doubles, from 304 up to 384. */
FIELD(TpmTraceRecord, TraceMarkers, 304, 80);
_Static_assert(_Generic(((TpmTraceRecord*)0)->TraceMarkers, double* : 1, default : 0), "TraceMarkers are doubles");
TYPED(TpmTraceRecord, ParentSweep, 408, struct TpmSweepRecord*);

/* Stimulus tree */
_Static_assert(FENWICK_STIM_ROOT_SIZE == 444, "stimulus root buffer size");
/* The buffer starts after the first 4 bytes of the root, so a root offset becomes a buffer offset
   by taking 4 away: 48 - 4 = 44. */
_Static_assert(FENWICK_STIM_ROOT_PARAMS == 44, "RootParams lie at root offset 48, 4 bytes into the buffer");

SIZE(TpmStimulationRecord, 292);
TYPED(TpmStimulationRecord, DataStartSegment, 100, int32_t);
TYPED(TpmStimulationRecord, DataStartTime, 104, double);
TYPED(TpmStimulationRecord, SampleInterval, 112, double);
TYPED(TpmStimulationRecord, SweepInterval, 120, double);
TYPED(TpmStimulationRecord, SweepCount, 144, int32_t);
TYPED(TpmStimulationRecord, ChannelCount, 280, int32_t);
TYPED(TpmStimulationRecord, Channels, 284, struct TpmChannelRecord*);

SIZE(TpmChannelRecord, 425);
TYPED(TpmChannelRecord, VoltageSegment, 36, int32_t);
TYPED(TpmChannelRecord, HoldingLevel, 48, double);
TYPED(TpmChannelRecord, ChannelFlags, 76, uint16_t);
/* The five bytes push what follows to odd offsets without a gap: 400 + 5 = 405, then a pointer to
   413, a count to 417 and a pointer to 425, the record's size. */
FIELD(TpmChannelRecord, ZeroBytes, 400, 5);
TYPED(TpmChannelRecord, Stimulation, 405, struct TpmStimulationRecord*);
TYPED(TpmChannelRecord, SegmentCount, 413, int32_t);
TYPED(TpmChannelRecord, Segments, 417, struct TpmStimSegmentRecord*);

SIZE(TpmStimSegmentRecord, 96);
TYPED(TpmStimSegmentRecord, SegmentClass, 4, uint8_t);
TYPED(TpmStimSegmentRecord, StoreKind, 5, uint8_t);
TYPED(TpmStimSegmentRecord, IncrementMode, 6, uint8_t);
TYPED(TpmStimSegmentRecord, DurationIncrementMode, 7, uint8_t);
TYPED(TpmStimSegmentRecord, Voltage, 8, double);
TYPED(TpmStimSegmentRecord, VoltageSource, 16, int32_t);
/* The 4-byte source at 16 is followed directly by this double at 20, where default alignment would
   leave a gap up to 24. */
TYPED(TpmStimSegmentRecord, VoltageFactor, 20, double);
TYPED(TpmStimSegmentRecord, VoltageIncrement, 28, double);
TYPED(TpmStimSegmentRecord, Duration, 36, double);
TYPED(TpmStimSegmentRecord, DurationSource, 44, int32_t);
TYPED(TpmStimSegmentRecord, DurationFactor, 48, double);
TYPED(TpmStimSegmentRecord, DurationIncrement, 56, double);
TYPED(TpmStimSegmentRecord, Channel, 80, struct TpmChannelRecord*);
TYPED(TpmStimSegmentRecord, SweepVoltages, 88, double*);

/* Amplifier tree */
SIZE(TpmAmpSeriesRecord, 24);
/* A block checked for its extent alone: 16 bytes, then the pointer up to 24. */
FIELD(TpmAmpSeriesRecord, AmpSeriesContents, 0, 16);
TYPED(TpmAmpSeriesRecord, AmpStates, 16, struct TpmAmpStateRecord*);

SIZE(TpmAmpStateRecord, 569);
FIELD(TpmAmpStateRecord, AmpStateContents, 0, 560);
/* This single byte puts the pointer at 561, and 561 + 8 = 569 closes the record. */
FIELD(TpmAmpStateRecord, ZeroByte, 560, 1);
TYPED(TpmAmpStateRecord, ParentAmpSeries, 561, struct TpmAmpSeriesRecord*);

/* Arguments and results of the 64-bit build. */
_Static_assert(sizeof(void*) == 8, "64-bit addresses");
