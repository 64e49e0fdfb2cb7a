// The firmware configuration block: firmware-wide defaults made by the WLAN
// start-up before anything else. Four blocks from arena 3, filled with
// constants: the thread block (message counts, priorities, stack and ring
// sizes of the nine WLAN threads), the MAC-core parameters, two per-MAC
// records and the buffer block of the buffer set-up. Nothing here comes from
// the host.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Order of the cross-thread message counts (no entry for "WLAN CXR").
enum : uint32_t {
  WLAN_FW_CFG_MSG_RT, WLAN_FW_CFG_MSG_BE, WLAN_FW_CFG_MSG_TAC0, WLAN_FW_CFG_MSG_TAC1,
  WLAN_FW_CFG_MSG_CXT, WLAN_FW_CFG_MSG_POWER, WLAN_FW_CFG_MSG_PA, WLAN_FW_CFG_MSG_MEM_DPD0,
  WLAN_FW_CFG_MSG_THREADS,
};
// Order of the priorities and stack sizes.
enum : uint32_t {
  WLAN_FW_CFG_THR_RT, WLAN_FW_CFG_THR_BE, WLAN_FW_CFG_THR_TAC0, WLAN_FW_CFG_THR_TAC1, WLAN_FW_CFG_THR_CXT,
  WLAN_FW_CFG_THR_CXR, WLAN_FW_CFG_THR_POWER, WLAN_FW_CFG_THR_PA, WLAN_FW_CFG_THR_MEM_DPD0,
  WLAN_FW_CFG_THREADS,
};

// The thread block; the process-wide configuration pointer points at it.
struct wlan_fw_config {
  uint8_t msg_count[WLAN_FW_CFG_MSG_THREADS];   // cross-thread three-word messages
  uint8_t preempt_disable_prio;
  uint8_t thread_prio[WLAN_FW_CFG_THREADS];
  uint16_t thread_stack[WLAN_FW_CFG_THREADS];   // bytes
  uint16_t own_ring_bytes;                       // own message ring of every thread but "WLAN RT"
  uint16_t own_ring_bytes_rt;                    // own message ring of "WLAN RT"
};
static_assert(sizeof(wlan_fw_config) == 40, "thread block layout");
static_assert(offsetof(wlan_fw_config, thread_stack) == 18, "thread block layout");

#define WLAN_FW_CFG_MAC_CORE_PARAMS 7
struct wlan_fw_mac_core_config {
  uint16_t value[WLAN_FW_CFG_MAC_CORE_PARAMS];
};
static_assert(sizeof(wlan_fw_mac_core_config) == 14, "MAC-core block layout");

#define WLAN_FW_CFG_MACS 2
struct wlan_fw_mac_config {
  uint32_t word;
  uint16_t half[4];
};
static_assert(sizeof(wlan_fw_mac_config) == 12, "per-MAC record layout");

// The buffer block, fields named by their byte offset; the buffer set-up
// gives them their meaning. The last 16 bytes are left as the arena gives them.
struct wlan_fw_buf_config {
  uint8_t b0[8];
  uint16_t h8[4];
  uint8_t b16;
  uint8_t b17[7];
  uint8_t b24;
  uint8_t b25;
  uint16_t h26[5];
  uint8_t b36;
  uint8_t b37;
  uint16_t h38[4];
  uint16_t h46[4];
  uint16_t h54[5];
  uint16_t h64[4];
  uint8_t spare72[16];
};
static_assert(sizeof(wlan_fw_buf_config) == 88, "buffer block layout");
static_assert(offsetof(wlan_fw_buf_config, h64) == 64, "buffer block layout");

// Parameter ids of wal_get_mac_core_config_param.
enum : uint32_t {
  WAL_MAC_CORE_CFG_0 = 0, WAL_MAC_CORE_CFG_1 = 1, WAL_MAC_CORE_CFG_2 = 2, WAL_MAC_CORE_CFG_3 = 3,
  WAL_MAC_CFG_WORD = 4, WAL_MAC_CFG_HALF0 = 5, WAL_MAC_CFG_HALF1 = 6, WAL_MAC_CFG_HALF2 = 7, WAL_MAC_CFG_HALF3 = 8,
  WAL_MAC_CORE_CFG_BUF_BLOCK = 9, WAL_MAC_CORE_CFG_CONST = 10, WAL_MAC_CORE_CFG_5 = 11, WAL_MAC_CORE_CFG_6 = 12,
  WAL_MAC_CORE_CFG_MAX_ID = 12,
};
#define WAL_MAC_CORE_CFG_CONST_VALUE 385280u

extern wlan_fw_config* g_wlan_fw_config;
extern wlan_fw_mac_core_config* g_wlan_fw_mac_core_config;
extern wlan_fw_mac_config* g_wlan_fw_mac_config;   // WLAN_FW_CFG_MACS records
extern wlan_fw_buf_config* g_wlan_fw_buf_config;

// Allocates the four blocks from arena 3 and fills them with the defaults.
void wlan_fw_config_init(void);
// A configuration value (table above); 0 for an id above 12. Asserts before
// wlan_fw_config_init and for a MAC index above 1.
uintptr_t wal_get_mac_core_config_param(uint32_t id, uint32_t mac);
