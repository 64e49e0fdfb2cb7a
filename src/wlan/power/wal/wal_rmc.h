// Reliable multicast in the lower MAC: one vdev per MAC switches the MAC's
// reliable-multicast receive mode on and off, and the MAC's address filter
// (transmitters whose multicast frames the hardware acknowledges, kept by
// the MAC layer) gains and loses addresses while it is on.
#pragma once
#include <stdint.h>

struct wal_pdev;
struct wal_vdev;
struct pool_ctxt;

// A vdev's record: filled by the upper MAC with its event callback and
// context, read by the lower MAC's status report.
struct wal_rmc_vdev_rec {
  uint32_t words[4];
};

// Per pdev (arena 3, from the pdev attach).
struct wal_rmc_pdev {
  uint32_t active;
  wal_vdev* owner;
  uint32_t words[2];      // cleared with the rest when switched off
  pool_ctxt* rec_pool;    // one node: one vdev per MAC holds a record
};

// The WAL core's BSSID and association-id programming.
typedef void (*wal_rmc_set_bss_associd_fn)(wal_pdev* pdev, uint32_t bss_slot, const uint8_t* bssid, uint32_t aid);
void wal_rmc_register_set_bss_associd(wal_rmc_set_bss_associd_fn fn);

// The pdev's state and record pool (pdev attach).
void wal_rmc_pdev_attach(wal_pdev* pdev);
// mode != 0: on for `vdev` (MAC mode 1 when odd, 2 when even) unless already
// on; 0: off, the vdev's record returned.
void wal_rmc_vdev_enable(uint32_t mode, wal_vdev* vdev);
void wal_rmc_add_filter_addr(const uint8_t addr[6], wal_pdev* pdev);
void wal_rmc_del_filter_addr(const uint8_t addr[6], wal_pdev* pdev);
