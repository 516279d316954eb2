#include "../posix_on_windows.h"
