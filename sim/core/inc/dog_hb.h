// Watchdog heartbeat of the platform.
//
// A registered client is asked for a heartbeat by raising `mask` on its signal
// object; it answers with dog_hb_report. Under the virtual clock the test
// raises the requests (sim_dog_request_all); in real time every registered
// client is asked once a second.
#pragma once
#include <stdint.h>
#include "tovu.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t dog_report_type;  // 0: no handle

dog_report_type dog_hb_register(const char* name, uint32_t value, tovu_anysignal_t* sig, uint32_t mask);
void dog_hb_report(dog_report_type handle);
void dog_hb_deregister(dog_report_type handle);

#ifdef __cplusplus
}
#endif
