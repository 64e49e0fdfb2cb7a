// Interim definitions of rate control, until it lands.
#include "wal/datapath/ratectrl/ratectrl_api.h"

// Stands in for the device-level rate-control set-up: success.
int RATE_PdevInit(void*) { return 0; }
