// Process start and the platform thread "xri_platform".
#pragma once
#include <stdint.h>

// The driver mode (plat_driver_mode) and its reader plat_get_driver_mode.
#include "os/cmnos_plat_if.h"

enum : uint32_t {
  PLAT_XRI_THREAD_PRIO = 175,
  PLAT_XRI_STACK_BLOCK = 4096,
  PLAT_XRI_STACK_SIZE = 4088,
  PLAT_DATA_COPY_MAX = 0x80000,
  PLAT_REG_WINDOW_SIZE = 0x800000,
  PLAT_REG_WINDOW_PHYS = 0x18800000,
};

// The process entry of the firmware (the image's `main`): fills the stack
// guard, registers the process name, runs the platform library's start-up,
// starts "xri_platform" and then waits for good; it does not return.
int plat_process_main(void);
// The platform thread's body; returns only after the stop request (signal bit 4).
void platform_main_task(void);
// Prints the current driver mode and sets it to 5 (cold-boot calibration).
void plat_set_cold_boot(void);
// Stops the WLAN stack (end of the cold-boot calibration, driver mode 4).
void platform_wlan_stop(void);
// Registers what the layers below see of the platform (os/cmnos_plat_if.h:
// recovery flags, state byte, restart signal, mutex, system timer, service
// signal, driver mode, calibration-file fetch); the platform thread does it at start.
void plat_ops_register(void);
// Accessors used by other parts.
uint8_t plat_get_restart_indicator(void);
// True while the platform state byte is 2 or 3.
bool plat_state_is_stopping_or_down(void);
// The pristine copy of the initialised data (wlan_copy_data) and its size.
void wlan_copy_data(void);
const uint8_t* plat_data_copy(uint32_t* size);
