// Fenwick's default instance: the one recording, session and workspace that its exports work on.
#pragma once

#include <type_traits>

#include "ErrorState.h"
#include "SampleLoop.h"
#include "pm_recording.h"

namespace fenwick {

struct Instance {
    Recording recording;
    heka::Session session;
    heka::Workspace workspace;
};

// Constant-initialised (constinit where it is defined) and trivially destructible, so that nothing runs when the
// library is loaded; its trees and files are released when the library is unloaded.
extern Instance g_instance;
static_assert(std::is_trivially_destructible_v<Instance>);

}  // namespace fenwick
