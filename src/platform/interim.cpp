// Interim definitions of the parts of the platform that are not built yet.
#include "platform/interim.h"
