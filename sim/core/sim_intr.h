// Test control of the interrupt controller, the bus-abort handling and the
// driver-invocation (PA-mute driver) stand-ins. Used by tests and the
// hardware models, never by firmware code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tovu.h"

namespace sim {

// ---- interrupt controller ----------------------------------------------------
// The next attach of the interrupt controller fails (until switched back).
void intr_attach_fail(bool fail);
// Fires interrupt number `intr` as the hardware would: its handler runs on
// the controller's own interrupt thread (never a WLAN thread). intr_fire
// returns once the handler returned; true when a handler was registered (an
// unregistered number is counted and dropped). intr_fire_async only queues
// it; sim::wait_idle waits for queued interrupts too.
bool intr_fire(uint32_t intr);
void intr_fire_async(uint32_t intr);
bool intr_registered(uint32_t intr);
// Trigger setting of a registered number (0 when none).
uint32_t intr_trigger(uint32_t intr);
uint64_t intr_fired(uint32_t intr);    // handler runs
uint64_t intr_dropped(uint32_t intr);  // fired while not registered
// Register and unregister calls seen for a number.
uint32_t intr_register_calls(uint32_t intr);
uint32_t intr_unregister_calls(uint32_t intr);

// ---- bus-abort handling ---------------------------------------------------------
std::vector<uint32_t> abt_calls();

// ---- driver invocation -----------------------------------------------------------
// Whether an open of the driver at `path` succeeds (default: the PA-mute
// driver "/dev/zdm_wlan_intf" opens, any other path fails).
void tdi_set_open_ok(const std::string& path, bool ok);
// The driver's signal object (made on first use); a test raises bits on it
// as the driver would.
tovu_anysignal_t* tdi_signal(const std::string& path);
uint32_t tdi_opens(const std::string& path);   // successful opens
uint32_t tdi_closes(const std::string& path);
bool tdi_is_open(const std::string& path);

}  // namespace sim
