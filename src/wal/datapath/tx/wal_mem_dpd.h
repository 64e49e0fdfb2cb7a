// The memory-DPD thread of the lower MAC: the PHY's calibration hands a
// filled request to "WLAN MEM_DPD0" (message 79), which runs the PHY's
// processing of the capture and its completion, then tells "WLAN RT"
// (message 80). The busy byte stays 1 from the scheduling until the
// completion has run: only one request is outstanding.
#pragma once
#include <stdint.h>

enum : uint32_t {
  WAL_MEM_DPD_MSG = 79,        // to "WLAN MEM_DPD0": value = the sender's thread number
  WAL_MEM_DPD_DONE_MSG = 80,   // to "WLAN RT": value = the sender's thread number
  WAL_MEM_DPD_PENDING = 1u << 0,
};

// Busy byte (0 idle), pending word (bit 0: a request is pending) and the
// time (us) of the last scheduling.
extern uint8_t g_wal_mem_dpd_busy;
extern uint32_t g_wal_mem_dpd_pending;
extern uint32_t g_wal_mem_dpd_start_us;

// Schedules the processing of request record 0 on "WLAN MEM_DPD0" (any thread).
void wal_mem_dpd_schedule(void);
// Message 79's handler on "WLAN MEM_DPD0".
void wal_mem_dpd_thread_hdlr(void* arg, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2);
// The processing of a thread (index 0 on "WLAN MEM_DPD0", else 1) and the completion.
void wal_mem_dpd_process(uint32_t thread);
void mem_dpd_post_processing_signal_complete(void);
// Message 80's handler on "WLAN RT": logs only.
void wal_mem_dpd_rt_exchange(void* arg, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2);
uint32_t wal_mem_dpd_is_busy(void);
// Registers messages 79 and 80 and the thread's record with the PHY.
void wal_mem_dpd_register(void);
