// Start of the WLAN stack and WMI init.
#pragma once
#include <stdint.h>

struct wlan_dev;
struct wal_pdev_event;

// Installs the host-interface layer tables the stack start needs: the
// lower-MAC power management, HTC and the pipe configuration.
void wlan_module_install(void);
// Brings the upper MAC up to the point where the host can talk to it; runs
// once per start of the stack, on the platform thread, in driver modes 0, 1
// and 5 (the platform has installed HIF and the copy engines).
void wlan_main_part1(void);
// HTC's set-up-complete callback: service-available, service-ready and the
// extended service-ready events, then the set-up-complete word.
void wlan_wmi_setupComplete(wlan_dev* dev);
// Handler of WMI init (0x1).
void dispatch_wlan_init_cmd(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// The device initialisation of WMI init; 0, or the non-zero status the ready event carries.
int wlandev_ready(wlan_dev* dev, int32_t hw_mode, const uint32_t (*b2m)[3], uint32_t b2m_count);
// The device's handler of lower-MAC device events (mask 0x2002e2); a null
// event and events 0x20 and 0x40 are fatal.
void wlandev_pdev_event_handler(void* pdev, wal_pdev_event* event, void* ctx);
// The module initialisation sequence; 0, or non-zero when a pool sized by
// the host could not be had.
int wlan_dev_module_init(wlan_dev* dev);
// Sends the cold-boot calibration data event 0x401f; 0, or 3 without a buffer.
int wlan_cold_boot_cal_data_event(void);
// The calibration database's export buffer the event carries (CalDBToHost).
extern uint8_t wlan_cal_export_buf[];
