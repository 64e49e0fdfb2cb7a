// Records of the roam-event interim (interim_vsched.cpp).
#pragma once
#include <stdint.h>

extern uint32_t interim_roam_events_to_host;
extern uint32_t interim_roam_last_reason;
