// The device-wide (pdev) WMI commands and events over the device's records
// (obj/wlan_pdev.h): the device table, the set-parameter operation, the
// hardware-mode response, the cipher self-test, the vendor-OUI action
// table, the register dump and the device unit test.
#pragma once
#include <stdint.h>

#include "wlan/device/obj/wlan_pdev.h"

// The device table (row 2 of the stack start).
extern wmi_dispatch_table wlan_pdev_dispatch_table;
void dispatch_wlan_pdev_cmds(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// Device parameter `param` of pdev id `pdev_id`. 0, or -1 when the pdev id
// names no MAC or the value is refused (logged).
int wlan_pdev_set_param(wlan_dev* dev, uint32_t pdev_id, uint32_t param, uint32_t value);
// Event 0x4010 with `status` and the hardware-mode index; the resource
// manager calls it when a pending switch completes. 0 sent, else not.
int wlan_pdev_send_hw_mode_resp_event(wlan_dev* dev, uint32_t status, uint32_t hw_mode_index);
extern wlan_pdev_state g_wlan_pdev_state;
// The cipher self-test (0x4017, TLVs of its row).
void wlan_pdev_fips_cmd(wlan_dev* dev, void* tlvs, uint32_t len);
// The vendor-OUI action command; 0 stored, -1 refused (nothing stored).
int wlan_config_vendor_oui_action(wlan_dev* dev, void* tlvs, uint32_t len);
// Whether the records fit the variable data (`bytes` long) as described above.
bool validate_oui_cmd_buff_length(const uint8_t* recs, uint32_t nrecs, uint32_t bytes);
// Milliseconds since the host's time base (0x1d014), plus the base.
uint64_t wlan_dev_get_elapsed_time(void);
int wlan_pdev_reg_dump(wlan_dev* dev);
int wlan_pdev_reg_dump_send(const uint8_t* dump, uint32_t len);
// The device's unit test (module 0): test number and arguments.
void wlan_pdev_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
void wlan_pdev_phy_debug_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
// Registers the device table's pieces that the stack start calls for (the
// unit-test entry).
void wlan_pdev_cmd_init(wlan_dev* dev);
// Thread message 77, the lower MAC's answer to the suspend of every MAC
// (after its host suspend hook ran): HTC's suspend operation, with the
// no-notify option when the message's word is 1.
void wlan_vdev_htc_suspend_req_msg_hdlr(void* ctx, uint32_t msg, uint64_t word, void* p1, void* p2);

// The DSCP-to-TID map of a host command (0x4009 or 0x5016): the selector and
// the command's array of 64 TIDs (`values`, its second TLV) into `cmd`;
// false, logged, when the array is missing or shorter.
struct wal_tx_dscp_map_cmd;
struct wmitlv_array_entry;
bool wlan_pdev_dscp_map_cmd_get(uint32_t selector, const wmitlv_array_entry* values, wal_tx_dscp_map_cmd* cmd);
