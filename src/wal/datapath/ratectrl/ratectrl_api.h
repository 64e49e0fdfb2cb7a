// Rate control of the lower-MAC data path.
#pragma once
#include <stdint.h>

// The device-level rate-control set-up at WMI init; 0, or a non-zero status.
int RATE_PdevInit(void* device);
