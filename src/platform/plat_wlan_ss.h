// WLAN subsystem bring-up helpers of the platform: register polls, the WSI
// command interface, power-management and test-bus dumps, the hardware's
// ready signature, the power sequence and the automatic bring-up sequence.
#pragma once
#include <stdint.h>

#include "platform/plat_soc.h"

// Polls the window register until (value & mask) == value_wanted, busy-waiting
// delay_us between reads, at most count reads (count 0: without limit).
// Returns 0, or -1 after count reads.
int plat_reg_poll(uint32_t offset, uint32_t mask, uint32_t value, uint32_t delay_us, uint32_t count);
// Sends a WSI command with its unlock word; polls the busy bit up to 10 times
// 10 us apart. Returns 0, or -1 while still busy.
int plat_wsi_cmd_send(uint32_t cmd);
void plat_pm_status_dump(void);
void plat_test_bus_dump(void);
// Waits for the two ready signatures (100 polls, 1 ms apart, each wrong value
// logged). Returns 0, or -1 on a time-out.
int plat_hw_ready_sig_wait(void);
// The RF-control WSI interface check: the ready-signature wait without the
// fatal end; returns 0 when the interface answers.
int plat_check_wsi2_cmd_interface(void);

void plat_hw_axi_bridge_reset(void);
void plat_wsi_config(void);
void plat_hw_reset_rfa_wl_reset(void);
void plat_rfactrl_wsi_test(void);
void plat_hw_wsi_cmd_error_recovery(void);

// The WLAN subsystem power sequence: reason 4 clock and power bring-up, 0 the
// teardown, 3 the crash callback. Returns the progress bit mask it reached.
uint32_t plat_wlan_ss_power_seq(uint32_t reason);
// The hardware's power-on step (argument 1 on, 0 off).
void plat_hw_power_on(uint32_t on);
// Whether the last automatic sequence saw the core come up.
extern uint8_t plat_auto_seq_core_up;
// Progress bits of the last power sequence.
extern uint32_t plat_pwr_seq_stage;

