// The lower-MAC SoC object as the upper MAC reaches it: target capabilities,
// the hardware-mode switch (the attach at WMI init and the per-MAC event
// handlers: wal_soc_dev.h, wal_phy_dev.h),
// the antenna-sharing manager and the event-suppression state.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"

enum : uint32_t {
  WAL_HW_MODES = 6,
  WAL_MAX_PHYS = 2,
  WAL_MAX_MACS = 2,
  WAL_MAC_ADDR_TABLE_BYTES = 32,
};

// One PHY capability entry of a hardware mode, fields in the order the
// lower MAC reports them.
struct wal_phy_cap_entry {
  uint32_t rx_ldpc;
  uint32_t ht_flag13;
  uint32_t rx_stbc;             // 1 to 3
  uint32_t tx_stbc;
  uint8_t feature_bits;         // bit 0-3 SU/MU beamformer/beamformee, 4-5 HT flags 1 and 11, 6-7 short GI 80/160
  uint32_t ht_flag2;            // 1 sets HT flag bit 2
  uint16_t chainmask_2g[2];
  uint16_t chainmask_5g[2];
  uint32_t bands;               // bit 0 5 GHz, bit 1 2.4 GHz
  uint32_t bandwidth;           // 1 to 4 (3 160 MHz, 4 80+80 MHz)
  uint32_t cap_value;
  uint8_t supported_modes;      // bit 3 HT, bit 4 VHT
  uint32_t max_ampdu_exp;
  uint32_t max_mpdu_len;
  uint32_t bfee_sts;
  uint32_t sounding_dims;
  uint32_t rx_ant_pattern;
  uint32_t tx_ant_pattern;
  uint32_t mode_bits_28_31;
  uint32_t last_word;
};
struct wal_hw_mode_entry {
  uint32_t mode_id;
  uint32_t phy_bitmap;
  wal_phy_cap_entry phy[WAL_MAX_PHYS];
};
// The target-capability record, laid out once for the lower MAC's target
// attach (zn_wal_phy_dev_caps.cpp) and the device initialisation that reads
// it: the board-data address, the MAC-HAL block whalAttach fills (the
// device's MAC address), the capability word (6), the MAC and PHY counts,
// six 168-byte hardware-mode slots (the chip table fills four) and the two
// MAC-address tables.
struct wal_target_caps {
  const void* bdf_addr;
  uint8_t mac_addr[6];
  uint32_t cap_word;
  uint32_t mac_count;
  uint32_t phy_count;
  wal_hw_mode_entry hw_modes[WAL_HW_MODES];
  uint8_t mac_addr_tables[2][WAL_MAC_ADDR_TABLE_BYTES];
};
static_assert(sizeof(wal_phy_cap_entry) == 80, "a PHY (MAC) capability entry is 80 bytes");
static_assert(sizeof(wal_hw_mode_entry) == 168, "a hardware-mode entry is 168 bytes");


// Sum of transmit counter `idx` (1 to 28) over the vdevs of the MAC and their
// access categories; 0 for a null object. An index of 0 or above 28 asserts.
uint32_t wal_vdev_tx_per_ac_stats(wal_pdev* pdev, uint32_t idx);
// The same for receive counter `idx` (1 to 8).
uint32_t wal_vdev_rx_per_ac_stats(wal_pdev* pdev, uint32_t idx);
