// Halyard's default instance: the one data set, session and workspace that its exports work on.
#pragma once

#include <type_traits>

#include "ErrorState.h"
#include "SampleLoop.h"
#include "pl_recording.h"

namespace halyard {

struct Instance {
    Recording recording;
    heka::Session session;
    heka::Workspace workspace;
};

// Constant-initialised (constinit where it is defined) and trivially destructible, so that nothing runs when the
// library is loaded; its trees and files are released when the library is unloaded.
extern Instance g_instance;
static_assert(std::is_trivially_destructible_v<Instance>);

}  // namespace halyard
