// Fenwick's default instance: the one recording, session and workspace that its exports work on.
#pragma once

#include "ErrorState.h"
#include "SampleLoop.h"
#include "pm_recording.h"

namespace fenwick {

struct Instance {
    Recording recording;
    heka::Session session;
    heka::Workspace workspace;
};

// Constant-initialised; released when the library is unloaded.
extern Instance g_instance;

}  // namespace fenwick
