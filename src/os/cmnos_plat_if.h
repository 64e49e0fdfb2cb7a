// What the OS layer needs of the platform code above it.
//
// The platform (process start, platform_init) installs these before it starts
// the OS layer; the OS layer tests each before use, so tests can run it with
// only the parts they need.
#pragma once
#include <stdint.h>
#include "dal.h"
#include "tovu.h"

// Recovery flags of the platform context.
enum : uint32_t {
  CMNOS_PLAT_RECOVERY_ALLOWED = 0x1,   // a failure may take the restart path
  CMNOS_PLAT_RECOVERY_ASSERTS = 0x2,   // ordinary asserts take it too
};

// Bits of the platform thread's service signal that lower layers raise.
enum : uint32_t {
  CMNOS_PLAT_SIG_COLD_BOOT_DONE = 0x02,  // end of the cold-boot calibration
};

struct cmnos_plat_hooks {
  // The platform's recovery flags (CMNOS_PLAT_RECOVERY_*); null reads as 0.
  uint32_t (*recovery_flags)(void);
  // The platform state byte (plat_state); null reads as 0.
  uint8_t (*plat_state)(void);
  // The restart signal of the platform (plat_set_rejuvenate_signal).
  void (*set_rejuvenate_signal)(uint8_t subsystem, uint8_t cause, uint16_t line, const char* function_name);
  // The platform's recursive mutex (cmnos_mem_barrier); null: fence only.
  tovu_rmutex_t* (*plat_mutex)(void);
  // The platform's system timer device ("SystemTimer"); null: every time read gives 0.
  DalDeviceHandle* timetick;
  // Raises bits of the platform thread's service signal (the lower MAC ends
  // the cold-boot calibration with it); null: nothing raised.
  void (*service_signal)(uint32_t bits);
};

extern cmnos_plat_hooks g_cmnos_plat_hooks;
