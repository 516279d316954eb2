// Halyard's default instance: the one data set, session and workspace that its exports work on.
#pragma once

#include "ErrorState.h"
#include "SampleLoop.h"
#include "pl_recording.h"

namespace halyard {

struct Instance {
    Recording recording;
    heka::Session session;
    heka::Workspace workspace;
};

// Constant-initialised; released when the library is unloaded.
extern Instance g_instance;

}  // namespace halyard
