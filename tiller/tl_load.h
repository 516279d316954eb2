// Tiller's loads of values, points and stored samples.
#pragma once

#include <cstdint>

#include "tiller.h"
#include "tl_recording.h"

namespace tiller {

enum class Output { Values, Points, Stored };

// How many values, points or stored samples the request gives; raises the request's refusal.
uint64_t CountOf(const Recording& recording, const tiller_request& request, Output output);

// Loads them into out, which has room for capacity doubles (values, points) or bytes (stored samples); *written
// counts the values, points or samples written, also when a failed read of the data file refuses the load.
void Load(const Recording& recording, const tiller_request& request, Output output, void* out, uint64_t capacity,
          uint64_t* written);

}  // namespace tiller
