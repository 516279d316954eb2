/* Record layouts of halyard.h: every size, and every named field at its offset with its width and type. */
#include <stddef.h>
#include <stdint.h>

#include "halyard.h"

/* Pins the halyard.h records at compile time with its own copy of the macros, so changing a macro
   in the Fenwick checks has no effect here. Records and fields with similar names differ from
   Fenwick's in offset, width and sometimes type, so numbers must not be carried over from one list
   to the other. These records are packed too, with doubles and pointers at offsets such as 2, 110
   and 398. */
#define WIDTH(type, field) sizeof(((type*)0)->field)
#define FIELD(type, field, offset, width)                                          \
    _Static_assert(offsetof(type, field) == (offset), #type "." #field " offset"); \
    _Static_assert(WIDTH(type, field) == (width), #type "." #field " width")
#define TYPED(type, field, offset, ctype)      \
    FIELD(type, field, offset, sizeof(ctype)); \
    _Static_assert(_Generic(((type*)0)->field, ctype : 1, default : 0), #type "." #field " type")
#define TEXT(type, field, offset, width) \
    FIELD(type, field, offset, width);   \
    _Static_assert(_Generic(((type*)0)->field, char* : 1, default : 0), #type "." #field " is text")
#define SIZE(type, size) _Static_assert(sizeof(type) == (size), #type " size")

_Static_assert(HALYARD_PUL_ROOT_SIZE == 436, "pulse root buffer size");
/* The buffer leaves out the first 2 bytes of the root, so 16 - 2 = 14; in Fenwick's stimulus root
   the difference is 4. */
_Static_assert(HALYARD_DATA_FILE_NAME == 14, "DataFileName lies at root offset 16, 14 bytes into the buffer");

SIZE(TGroupRecord, 118);
TEXT(TGroupRecord, Label, 0, 14);
TYPED(TGroupRecord, SeriesCount, 106, int32_t);
TYPED(TGroupRecord, SeriesList, 110, struct TSeriesRecord*);

SIZE(TSeriesRecord, 440);
TYPED(TSeriesRecord, Bandwidth, 8, double);
TYPED(TSeriesRecord, BaseVoltage, 16, double);
TYPED(TSeriesRecord, Temperature, 56, double);
TYPED(TSeriesRecord, RecordingMode, 120, uint8_t);
TYPED(TSeriesRecord, SeriesCompression, 121, uint8_t);
FIELD(TSeriesRecord, GainCode, 203, 2);
/* A 4-byte float, where the Fenwick series holds a double of the same name. */
TYPED(TSeriesRecord, SeriesConductance, 244, float);
TYPED(TSeriesRecord, HoldingLevel, 256, float);
TYPED(TSeriesRecord, SeriesOffset, 260, float);
TYPED(TSeriesRecord, Clipping, 289, uint8_t);
/* From here the fields follow without gaps: 398 + 8 = 406, + 4 = 410, + 14 = 424, + 8 = 432, + 8 =
   440, the record's size. */
TYPED(TSeriesRecord, Stimulation, 398, struct TStimulationRecord*);
TYPED(TSeriesRecord, SweepsCount, 406, int32_t);
TEXT(TSeriesRecord, SeriesName, 410, 14);
TYPED(TSeriesRecord, Sweeps, 424, struct TSweepRecord*);
TYPED(TSeriesRecord, ParentGroup, 432, struct TGroupRecord*);

SIZE(TSweepRecord, 210);
TYPED(TSweepRecord, SweepTime, 0, double);
TYPED(TSweepRecord, StimIndex, 8, int32_t);
TYPED(TSweepRecord, SweepNumber, 12, int32_t);
TYPED(TSweepRecord, HasLeadingBlock, 20, uint8_t);
TYPED(TSweepRecord, HasSecondTrace, 21, uint8_t);
/* Only the 4 bytes are fixed, so the check passes for a signed or an unsigned field. */
FIELD(TSweepRecord, DataOffset, 40, 4);
TYPED(TSweepRecord, DataScale, 48, double);
TYPED(TSweepRecord, SweepCSlow, 64, double);
TYPED(TSweepRecord, ZeroOffset, 96, double);
FIELD(TSweepRecord, PointCount, 120, 4);
FIELD(TSweepRecord, SweepFlags, 128, 2);
TYPED(TSweepRecord, DataFormat, 174, uint8_t);
TYPED(TSweepRecord, SweepVoltage, 194, double);
TYPED(TSweepRecord, ParentSeries, 202, struct TSeriesRecord*);

SIZE(TStimulationRecord, 418);
TEXT(TStimulationRecord, StimName, 14, 14);
TYPED(TStimulationRecord, XInterval, 28, double);
TYPED(TStimulationRecord, VoltageSegment, 208, int16_t);
TYPED(TStimulationRecord, SegmentCount, 406, int32_t);
TYPED(TStimulationRecord, Segments, 410, struct TStimSegmentRecord*);

/* The last field named below ends at 26 + 8 = 34, so the remaining 16 bytes are covered by this
   size alone. */
SIZE(TStimSegmentRecord, 50);
TYPED(TStimSegmentRecord, Voltage, 2, double);
TYPED(TStimSegmentRecord, VoltageFactor, 18, double);
TYPED(TStimSegmentRecord, VoltageIncrement, 26, double);
