// The filter's one piece of process-wide state: the services table, refreshed
// by every load and save. Private to the filter; hosts never see it.
#pragma once

#include "../kernel/services.h"

extern ServiceTable g_serviceTable;
