#include "service_table.h"

// Zero until the first load or save fetches it from the kernel.
ServiceTable g_serviceTable = {};
