// Interim definitions of the device layer's later parts, until they land.
#include "wlan/device/interim.h"
