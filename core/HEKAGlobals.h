// The shared reader core that every library compiles in, by subject: failures, error codes and messages, text at
// the boundary, byte order, time, gains, sample scaling and stepped values. Constants and pure functions only: the
// state of a caller lives in ErrorState.h, that of a recording in each reader's Recording.
#pragma once

#include "ByteOrder.h"
#include "ErrorCodes.h"
#include "Failures.h"
#include "Gains.h"
#include "Scaling.h"
#include "SteppedValues.h"
#include "Text.h"
#include "Time.h"
