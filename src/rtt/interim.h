// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// Vdev deletes that reached ranging.
extern uint32_t interim_rtt_vdev_deletes;
// FTM frames handed to ranging's receive handler.
extern uint32_t interim_rtt_ftm_frames;
