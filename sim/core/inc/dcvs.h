// DCVS driver of the platform: processor clock boosts on request.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opens a client of the DCVS driver; stores its handle. Returns 0 or -1.
int dcvs_client_open(uint32_t* handle);
// Asks for a fast clock boost of `duration_ms` with the platform's two boost
// words. Returns 0, or a non-zero driver code.
int dcvs_fast_boost_request(uint32_t handle, uint32_t duration_ms, uint32_t boost0, uint32_t boost1);

#ifdef __cplusplus
}
#endif
