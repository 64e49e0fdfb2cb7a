// The WLAN threads' settings from the firmware configuration block:
// priorities, stack sizes, message-ring sizes and the preemption-disable
// priority, each looked up by thread index.
#pragma once
#include <stdint.h>

uint32_t cmnos_thread_cfg_priority(uint32_t thread_idx);
uint32_t cmnos_thread_cfg_stack_bytes(uint32_t thread_idx);
// Cross-thread ring capacity in three-word messages (0 for "WLAN CXR").
uint32_t cmnos_thread_cfg_msg_count(uint32_t thread_idx);
// Own ring size in bytes.
uint32_t cmnos_thread_cfg_own_ring_bytes(uint32_t thread_idx);
uint32_t cmnos_thread_cfg_preempt_priority(void);
