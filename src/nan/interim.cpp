// Interim definitions of NAN, until it lands.
#include "nan/nan_api.h"

// Stands in for the NAN set-up: no NAN state yet.
void NAN_Init(wlan_dev*) {}
