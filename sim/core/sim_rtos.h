// Test control of the RTOS stand-in beyond sim_core.h: a hook into thread
// creation and read access to what a thread was created with. Used by tests
// only, never by firmware code.
#pragma once
#include <cstdint>
#include <functional>

namespace sim {

// Called by tovu_thread_create on the creating thread after the new thread
// has been started and before its id is stored for the caller (null: none).
// A test uses it to let new threads run first.
void rtos_set_create_hook(std::function<void(uint32_t tid)> hook);

// The stack block and priority a thread was created with; false for an
// unknown id.
bool rtos_thread_stack(uint32_t tid, void** addr, uint32_t* size);

// Number of counted threads currently blocked in a wait of the stand-in.
int rtos_blocked_threads();

}  // namespace sim
