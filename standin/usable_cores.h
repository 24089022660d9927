// The cores the host's process may run on, for the hosts that share their
// work among threads (the tool's workers, the PNG writer's threads, a batch
// benchmark's worker counts).
#pragma once

#include "../kernel/services.h"

namespace standin {

// The processors the process's affinity allows (what `taskset`, a cpuset or a
// batch scheduler's binding leaves it), else all the machine's; at least 1.
DIBKRN_API unsigned usableCores();

}  // namespace standin
