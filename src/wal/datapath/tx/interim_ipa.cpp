// Interim completion-indicator slot 1 of the lower-MAC transmit path, until
// the transmit path lands. Frames whose MSDU id is at or above the slot's
// first id (the limit its installer gave) wait here with the buffer address
// of their descriptor; the completion work (on "WLAN TAC0", or at the end of
// the batch without that thread) asks the slot's buffer request for room and
// reports the addresses as 8-byte little-endian entries through the slot's
// indication, as a slot whose id-only bit is clear reports.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "wal/datapath/tx/interim.h"

CMNOS_ASSERT_FILE("wal_tx_interim_ipa");

namespace {
enum : uint32_t { INTERIM_TX_IPA_RING = 4096 };
struct interim_tx_ipa_slot {
  wal_pdev* pdev;
  tx_send_txcomp_buf_req_fn buf_req;
  tx_send_txcomp_ind_fn ind;
  uint16_t limit;
  uint32_t ids_only;
};
}  // namespace

WLAN_BSS static interim_tx_ipa_slot interim_tx_ipa;
// One producer (the transmit ingress), one consumer (the completion work).
WLAN_BSS static uint32_t interim_tx_ipa_ring[INTERIM_TX_IPA_RING];
WLAN_BSS static uint32_t interim_tx_ipa_head;
WLAN_BSS static uint32_t interim_tx_ipa_tail;
WLAN_BSS uint32_t interim_wal_tx_ipa_taken;
WLAN_BSS uint32_t interim_wal_tx_ipa_completed;

void interim_wal_tx_ipa_install_buf_req(wal_pdev* pdev, tx_send_txcomp_buf_req_fn fn) {
  if (!interim_tx_ipa.pdev) interim_tx_ipa.pdev = pdev;
  if (interim_tx_ipa.pdev == pdev) interim_tx_ipa.buf_req = fn;
}

void interim_wal_tx_ipa_install_indicate(wal_pdev* pdev, tx_send_txcomp_ind_fn fn, uint16_t limit, uint32_t enable) {
  if (!interim_tx_ipa.pdev) interim_tx_ipa.pdev = pdev;
  if (interim_tx_ipa.pdev != pdev) return;
  interim_tx_ipa.ind = fn;
  interim_tx_ipa.limit = limit;
  interim_tx_ipa.ids_only = enable;
}

bool interim_wal_tx_ipa_take(uint16_t msdu_id, uint32_t buf_addr) {
  const interim_tx_ipa_slot& s = interim_tx_ipa;
  if (!s.ind || !s.buf_req || s.ids_only || msdu_id < s.limit) return false;
  const uint32_t head = __atomic_load_n(&interim_tx_ipa_head, __ATOMIC_RELAXED);
  const uint32_t tail = __atomic_load_n(&interim_tx_ipa_tail, __ATOMIC_ACQUIRE);
  A_ASSERT(head - tail < INTERIM_TX_IPA_RING);
  interim_tx_ipa_ring[head % INTERIM_TX_IPA_RING] = buf_addr;
  __atomic_store_n(&interim_tx_ipa_head, head + 1, __ATOMIC_RELEASE);
  ++interim_wal_tx_ipa_taken;
  return true;
}

uint32_t interim_wal_tx_ipa_complete_pending(void) {
  const interim_tx_ipa_slot& s = interim_tx_ipa;
  uint32_t done = 0;
  for (;;) {
    const uint32_t tail = __atomic_load_n(&interim_tx_ipa_tail, __ATOMIC_RELAXED);
    const uint32_t head = __atomic_load_n(&interim_tx_ipa_head, __ATOMIC_ACQUIRE);
    if (head == tail || !s.buf_req || !s.ind) break;
    uint16_t* area = nullptr;
    const uint32_t granted = s.buf_req(s.pdev, &area, head - tail);
    if (granted == 0 || !area) break;  // no room now: the next batch tries again
    A_ASSERT(granted <= head - tail);
    uint8_t* e = reinterpret_cast<uint8_t*>(area);
    for (uint32_t i = 0; i < granted; ++i) wlan_put_le64(e + 8 * i, interim_tx_ipa_ring[(tail + i) % INTERIM_TX_IPA_RING]);
    __atomic_store_n(&interim_tx_ipa_tail, tail + granted, __ATOMIC_RELEASE);
    s.ind(s.pdev, area, granted, WAL_TX_COMPL_STATUS_OK, 0);
    done += granted;
  }
  interim_wal_tx_ipa_completed += done;
  return done;
}
