// D0 wake-on-WLAN: the host stays in its working power state but wants
// fewer interruptions; while the mode is on a WMI event hook of the offload
// manager (hook 1) keeps a few frequent events from the host. The host
// switches the mode with WMI 0x1300a (flags bit 0: enable).
#pragma once
#include <stdint.h>

struct wmi_event_buf;

enum : uint32_t { WLAN_D0WOW_WMI_HOOK = 1 };

// Registers the 0x1300a table (on "WLAN RT").
void wlan_d0wow_wmi_register(void);
// The command: enable while off holds the diagnostic buffer, registers the
// hook unless more than one vdev is active (or a MAC has two home channels)
// and suspends the link; disable while on resumes the link, sends 0x13002,
// removes the hook and releases the buffer. Enable while on and disable
// while off change nothing (logged; a disable is still answered).
void _d0wow_wmi_cmd_handler(void* dev, uint32_t cmd_id, void* tlvs, uint32_t len);
// The hook: 28 absorbs 0x4005, 0x1d011 and, while an access-point vdev is
// active, the management-rx events of beacons and probe responses; 0 sends.
int wlan_d0wow_wmi_evt_hook(uint32_t event_id, wmi_event_buf* ev, uint32_t len);
// Whether the mode is on, and whether its hook is in.
uint32_t wlan_d0wow_is_on(void);
uint32_t wlan_d0wow_hook_in(void);
