// The regulatory database offload: turns a country, a numeric country code
// or a regulatory domain pair into each MAC's frequency rules and reports
// them to the host in the rules event (0x3a001), at start-up from the board
// data's regulatory word and on the host's set-country commands (0x3a001
// current, 0x3a004 initial).
#pragma once
#include <stdint.h>

#include "halphy/halphy_regdb.h"

struct wal_pdev;

enum : uint32_t {
  WLAN_REGDB_MAX_RULES = 19,           // rule records of one event (2.4 GHz first)
  WLAN_REGDB_KIND_CURRENT = 0,
  WLAN_REGDB_KIND_INITIAL = 1,
  WLAN_REGDB_CODE_CHARS = 0,
  WLAN_REGDB_CODE_NUMERIC = 1,
  WLAN_REGDB_CODE_PAIR = 2,
  // Status word of the rules event.
  WLAN_REGDB_ST_OK = 0,
  WLAN_REGDB_ST_UNKNOWN_CURRENT = 1,   // pair 96 reported as "00"
  WLAN_REGDB_ST_UNKNOWN_INITIAL = 2,
  WLAN_REGDB_ST_NOT_ALLOWED = 3,       // the board's word forbids it, or an unknown numeric code
  WLAN_REGDB_ST_TOO_MANY_RULES = 4,
  WLAN_REGDB_ST_NOT_FOUND = 5,
  WLAN_REGDB_PDEV_PARAM_CTL = 44,
  WLAN_REGDB_SEND_NO_BUFFER = 2,
};

// The host's two commands (one table, registered by the device start-up).
void wlan_regdb_set_country_cmd_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// Looks the value up for MAC `mac`, sends the rules event and, when it was
// sent, makes the reported characters the current country. `kind` 0 is the
// current country (the value is two characters), 1 the initial one with
// `code_type` 0 characters, 1 a numeric code, 2 a pair id (the value a u32).
void wlan_regdb_set_country(uint32_t mac, uint32_t kind, uint32_t code_type, const void* value);
// Start-up: the board regulatory word's rules of MAC `mac`, parameter 44,
// and both countries.
void wlan_regdb_offload_apply_initial(uint32_t mac);
// The rules event; 0 sent, 2 when no event buffer could be had.
uint32_t wlan_regdb_offload_send_wmi_reg_rules(const uint8_t country[2], uint32_t status, uint32_t mac,
                                               uint32_t phy_count, uint32_t code, uint32_t pair, uint32_t b1_5g,
                                               uint32_t flags, uint32_t b2_2g, uint32_t bw_2g, uint32_t b2_5g,
                                               uint32_t bw_5g, uint32_t n_2g, uint32_t n_5g,
                                               const halphy_reg_rule_record* rules);
// Pdev parameter 44: the 5 GHz CTL group.
void wlan_regdb_set_ctl_param(wal_pdev* pdev, uint32_t value);
// A second entry: {operation, MAC, then for operation 0 kind, code type,
// value}; operation 1 is the start-up lookup of the MAC.
struct wlan_regdb_offload_rec {
  uint32_t op;
  uint32_t mac;
  uint32_t kind;
  uint32_t code_type;
  uint32_t value;
};
void wlan_regdb_offload_cmd(void* ctx, const wlan_regdb_offload_rec* rec);
// Registers the command table.
void wlan_regdb_offload_register(void);
