// Interim definitions of the transmit modules' per-vdev contexts that the
// vdev attach makes and its detach releases, until the transmit path lands:
// plain zeroed records from small tables, returned at the release.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "wal/datapath/tx/wal_tx_api.h"

CMNOS_ASSERT_FILE("wal_tx_interim_vdev");

namespace {
enum : uint32_t { kVdevRecs = 32, kDeBytes = 308, kFlowBytes = 20, kFlushBytes = 16 };
template <uint32_t Bytes>
struct interim_recs {
  uint8_t used[kVdevRecs];
  alignas(8) uint8_t rec[kVdevRecs][Bytes];
};
template <uint32_t Bytes>
void* take(interim_recs<Bytes>& t) {
  for (uint32_t i = 0; i < kVdevRecs; ++i)
    if (!t.used[i]) {
      t.used[i] = 1;
      memset(t.rec[i], 0, Bytes);
      return t.rec[i];
    }
  return nullptr;   // none left: the vdev goes without (the interim path reads none)
}
template <uint32_t Bytes>
void give(interim_recs<Bytes>& t, void* r) {
  for (uint32_t i = 0; i < kVdevRecs; ++i)
    if (r == t.rec[i]) t.used[i] = 0;
}
}  // namespace

WLAN_BSS interim_recs<kDeBytes> interim_tx_de_recs;
WLAN_BSS interim_recs<kFlowBytes> interim_tx_flow_recs;
WLAN_BSS interim_recs<kFlushBytes> interim_tx_flush_recs;

// Stand in for the data-engine, flow and flush contexts of a vdev.
wal_tx_de_ctxt* wal_tx_de_ctxt_attach(wal_vdev* vdev) {
  A_ASSERT(vdev);
  return static_cast<wal_tx_de_ctxt*>(take(interim_tx_de_recs));
}
void wal_tx_de_ctxt_detach(wal_tx_de_ctxt* ctx) { give(interim_tx_de_recs, ctx); }
wal_tx_flow* wal_tx_flow_ctrl_create_flow(void*, wal_vdev* vdev, uint32_t vdev_id) {
  A_ASSERT(vdev);
  auto* f = static_cast<uint8_t*>(take(interim_tx_flow_recs));
  memcpy(f, &vdev_id, sizeof vdev_id);
  return reinterpret_cast<wal_tx_flow*>(f);
}
void wal_tx_flow_ctrl_delete_flow(wal_tx_flow* flow) { give(interim_tx_flow_recs, flow); }
void* wal_tx_flush_vdev_init(wal_vdev* vdev) {
  A_ASSERT(vdev);
  return take(interim_tx_flush_recs);
}
void wal_tx_flush_vdev_free(void* ctx) { give(interim_tx_flush_recs, ctx); }
// Stand in for the block-ack and beamforming state of a vdev: nothing kept.
void wal_ba_vdev_attach(wal_vdev*) {}
void wal_ba_vdev_detach(wal_vdev*) {}
void wal_txbf_vdev_init(wal_vdev*) {}
