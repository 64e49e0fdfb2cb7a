// Device-wide (pdev) WMI commands and events: the handler of every row of
// the device table, the device set-parameter operation, the hardware-mode
// response, the cipher self-test, the vendor-OUI action table and the device
// unit test.
//
// The pdev id of most commands: 0 every MAC of the device, 1 and 2 the MAC
// of index 0 and 1. An id that names no MAC of the device (above 2, or 2 on
// a one-MAC device) is refused before anything per MAC is touched.
#pragma once
#include <stdint.h>

#include "hostif/wmi/wmi_svc.h"

struct wlan_dev;

enum : uint32_t {
  WLAN_PDEV_ID_ALL = 0,
  WLAN_PCL_GROUPS = 5,
  WLAN_PCL_MAX_CHANNELS = 64,
  WLAN_OUI_MAX_CAPACITY = 110,
  WLAN_OUI_MAX_RECORDS = 10,
  WLAN_OUI_MAX_OUI = 5,
  WLAN_OUI_MAX_DATA = 20,
  WLAN_OUI_MAX_MAC = 6,
  WLAN_OUI_MAX_CAP = 4,
  WLAN_PDEV_TIMER_MAX_S = 65535,
  WLAN_BURST_MODE_MAX = 254,
  WLAN_FIPS_MAX_LEN = 2035,
};

// The MACs a pdev id addresses: bit m for MAC m; 0 when the id names no MAC
// of the device.
uint32_t wlan_pdev_id_to_macs(const wlan_dev* dev, uint32_t pdev_id);

// One vendor-OUI action entry.
struct wlan_oui_entry {
  uint32_t actions;            // bit n: action id n
  uint8_t oui_len, data_len, mac_len, cap_len;
  uint8_t oui[WLAN_OUI_MAX_OUI];
  uint8_t data[WLAN_OUI_MAX_DATA];
  uint8_t data_mask[(WLAN_OUI_MAX_DATA + 7) / 8];
  uint8_t mac[WLAN_OUI_MAX_MAC];
  uint8_t mac_mask;
  uint8_t cap[WLAN_OUI_MAX_CAP];
};

// What the device commands keep (one per device).
struct wlan_pdev_state {
  uint32_t regdomain;
  uint32_t hw_mode_index;
  uint8_t byte_97;             // parameter 97
  uint8_t burst_mode;          // parameter 99
  uint8_t byte_150[2];         // parameter 150
  uint32_t word_148;           // parameter 148
  uint32_t flags_104;          // parameter 104 bit 0
  uint32_t tx_mode;            // parameter 207
  uint8_t base_mac[2][6];
  uint16_t pcl_chans[WLAN_PCL_MAX_CHANNELS];
  uint8_t pcl_first[WLAN_PCL_GROUPS];
  uint8_t pcl_count[WLAN_PCL_GROUPS];
  uint32_t pcl_total;
  uint32_t oui_capacity;       // 0 until the first vendor-OUI command
  uint32_t oui_used;
  wlan_oui_entry* oui;         // oui_capacity entries
  uint64_t time_base;          // host time base and the local time it was set at
  uint64_t time_base_local_us;
  uint32_t time_base_set;
  cmnos_timer timer;           // command 0x1d00b
  uint32_t timer_ready;
  uint32_t timer_expiries;
  uint8_t suspended;           // a suspend was served
  uint8_t fips_busy;           // the FIPS event's own buffer is with the transport
};

// The register dump (unit test 18): 0 sent, -1 when the dump was empty,
// too long or an event could not be had. The sender alone takes a dump of
// `len` bytes and sends it in 0x27007 segments.
enum : uint32_t { WLAN_PDEV_REG_DUMP_MAX = 1041, WLAN_PDEV_REG_DUMP_SEG = 347 };
