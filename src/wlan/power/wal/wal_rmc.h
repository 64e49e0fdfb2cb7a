// Reliable multicast in the lower MAC: one vdev per MAC switches the MAC's
// reliable-multicast receive mode on and off, and the MAC's address filter
// (transmitters whose multicast frames the hardware acknowledges, kept by
// the MAC layer) gains and loses addresses while it is on.
#pragma once
#include <stdint.h>

struct wal_pdev;
struct wal_vdev;
struct pool_ctxt;

// The upper MAC's callback of a vdev's reliable-multicast reports (status 1:
// the current leader failed), run on "WLAN RT".
typedef void (*wal_rmc_event_fn)(void* ctx, uint32_t status);

// A vdev's record: filled by the upper MAC with its event callback and
// context, read by the lower MAC's status report.
struct wal_rmc_vdev_rec {
  wal_rmc_event_fn cb;
  void* ctx;
  uint32_t leader_value;   // WAL_RMC_LEADER_VALUE while a leader is announced
  uint32_t last;           // cleared at each leader change
};

enum : uint32_t {
  WAL_RMC_MSG_REPORT = 58,          // thread message: a reliable-multicast report to "WLAN RT"
  WAL_RMC_STATUS_LEADER_FAIL = 1,
  WAL_RMC_LEADER_VALUE = 320,
  WAL_VDEV_F_RMC_LEADER = 0x400,    // the vdev announces a leader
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

// A report of the MAC's reliable multicast for the vdev that owns it on
// `pdev`: posted to "WLAN RT" as thread message 58 with the status. Nothing
// is posted while no vdev owns it or nobody handles the message.
void wal_rmc_deliver_event(wal_pdev* pdev, uint32_t status);
// Thread message 58 (pdev, status): the owning vdev's callback with the
// status, when the vdev still owns reliable multicast and has a callback.
void wal_rmc_event_msg_hdlr(void* arg, uint32_t msg_id, uint64_t status, void* pdev, void*);
