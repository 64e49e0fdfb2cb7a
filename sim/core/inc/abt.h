// Bus-abort handling of the platform: an external interrupt that reports a
// bus abort is handed to the platform, which records it (and on the device
// may end the process).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Hands interrupt number `intr` to the platform's bus-abort handling.
void ABT_Handle_External_Interrupt(uint32_t intr);

#ifdef __cplusplus
}
#endif
