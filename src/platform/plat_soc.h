// SoC and hardware identity tests, SMP2P state bits to the application
// processor, and the small platform flags and hooks used across the firmware.
#pragma once
#include <stdint.h>

// SoC family tests on the hardware version word and the SoC identity; each
// returns 1 or 0.
uint32_t platform_soc_is_family1(void);    // 0x4067xxxx: 467, 468, 394
uint32_t platform_soc_is_family2(void);    // 0x400Dxxxx: 454, 472
uint32_t platform_soc_is_variant_a(void);  // 0x4067xxxx: 417, 420, 444, 445, 469, 470
uint32_t platform_soc_is_family4(void);    // 0x4069xxxx: 518
uint32_t platform_soc_is_variant_b(void);  // 0x4067xxxx: 441, 471, 473, 474
uint32_t platform_soc_is_family6(void);    // 0x4067xxxx: 494
uint32_t platform_soc_is_variant_c(void);  // 0x4068xxxx: 486, 517
uint32_t platform_soc_is_family8(void);    // 0x400Exxxx: 507, 565, 578
uint32_t platform_soc_is_family9(void);
uint32_t platform_soc_is_variant_d(void);  // 0x4069xxxx: 518 (the family-4 test)    // 0x4005xxxx and platform register 0xA0780130 top bits 0b100

// Number of MACs (1 or 2) of a hardware version word, or 0 when the version
// is not in the hardware-variant table.
uint32_t plat_hw_variant_num_macs(uint32_t hw_version);
// Reads the hardware version word, looks up its variant and stores both;
// an unknown variant logs "Invalid HW variant" and is fatal.
uint32_t plat_init_num_macs(void);

// The connectivity-core-disabled flag byte (TLV 0x13 of the host capability).
uint8_t platform_kvns_core_disabled(void);

// Writes the value to the SMP2P entry "wlan"; a failure is fatal.
void plat_send_smp2p_to_apps(uint32_t value);

// Level of the WLAN SW_CTRL GPIO (pin 69); 0 on failure.
// Reads the WLAN SW_CTRL GPIO into *level: 1 when read, 0 when the GPIO
// service is missing or a step fails.
uint32_t platform_read_sw_ctrl_gpio(uint32_t* level);

// Always-on power-manager configuration bits: kind 1 0x4000, 2 0x80000, 3 0x100000.
void platform_mpm_aon_config_set(uint32_t kind, uint32_t set);

// Empty hook of the MAC power sequences.
uint32_t platform_noop_hook(void);

// Transient power states (1 to 32): request (start 1) or release (start 0).
// Returns the answer (upper half 0x0001 = accepted), 0 without a power
// client, or 1 when the state is not requested.
uint32_t platform_transient_state_req(uint32_t state, uint32_t start, uint32_t priority);
// Clock and power bring-up. Returns 0, or 1 on a clock or power failure.
uint32_t platform_ccpm_init(void);
// The WLAN subsystem's automatic bring-up sequence.
void platform_auto_seq(uint32_t hw_debug);
// Programs the shadow registers from the host's WLAN configuration request.
struct wlfw_wlan_cfg_req_msg;
void platform_config_shadow_reg(const wlfw_wlan_cfg_req_msg* request);
// Checks the WLAN power rails through the clock and power manager.
void platform_check_wlan_rails_status(void);
// Opens the DCVS driver (SoC 339, platform_init); a failure logs and leaves
// the handle all-ones.
void platform_dcvs_open(void);
// Asks the DCVS driver, when open, for a fast clock boost.
void platform_trigger_cpu_fast_dcvs(void);
// The platform driver's wake request: the same request of the driver (its
// two configured words and 1000), issued when the core power domain is up
// again; a failure is logged.
void platform_drv_wake_request(void);
// The power debug dump of the core domain's status dump: four power
// debug words and five test-bus selections (the third read three more
// times 100 µs apart), logged and kept in plat_power_debug.
enum : uint32_t { PLAT_PWR_DBG_WORDS = 4, PLAT_PWR_DBG_TBUS = 5, PLAT_PWR_DBG_TBUS_REPEAT = 3 };
struct plat_power_debug_rec {
  uint32_t words[PLAT_PWR_DBG_WORDS];
  uint32_t tbus[PLAT_PWR_DBG_TBUS];
  uint32_t tbus_repeat[PLAT_PWR_DBG_TBUS_REPEAT];
  uint32_t dumps;
};
extern plat_power_debug_rec plat_power_debug;
void platform_power_debug_dump(void);
