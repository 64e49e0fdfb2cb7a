// PN replay check: every encrypted data MPDU accepted must carry a packet
// number above the last one accepted on its replay counter (one per TID,
// the group-addressed counter in TID 18's record). The direct path checks
// and stores the PN here; the reorder release checks each MPDU in order.
//
// Ciphers are numbered as the key module numbers its cipher classes:
// 0 none, 1-3 24-bit counters, 4-6 and 8-10 48-bit PNs, 7 the 128-bit PN of
// WAPI (with its parity rule for unicast frames). The hardware key's cipher
// field (where 7 means none) is mapped to these classes by the key module.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/datarx/data_rx.h"

CMNOS_ASSERT_FILE("data_rx_pn");

namespace {
constexpr uint32_t SW_PN0 = 4, SW_PN1 = 5, SW_PN2_KEY = 12, SW_PN3 = 13, SW_PN4 = 14;
constexpr uint32_t SW3_SEQ_SHIFT = 16;
constexpr uint32_t PN24_MASK = 0xffffff;
constexpr uint32_t GROUP_PN_VALID = 1u << 31;   // TID 18's PN-valid bit
constexpr uint32_t LINE_CIPHER_RANGE = 106;     // a replay check for a cipher past the comparison table

uint64_t lo64(const data_rx_pn* p) { return p->pn0 | (uint64_t)p->pn1 << 32 | (uint64_t)p->pn2 << 48; }
uint64_t hi64(const data_rx_pn* p) { return p->pn3 | (uint64_t)p->pn4 << 32; }
uint64_t pn48(const data_rx_pn* p) { return p->pn0 | (uint64_t)p->pn1 << 32; }

// Comparison of the new PN against the stored one: true for a replay.
bool cmp_none(const data_rx_pn*, const data_rx_pn*, uint32_t, uint32_t) { return true; }
bool cmp_pn24(const data_rx_pn* n, const data_rx_pn* s, uint32_t, uint32_t) {
  return (n->pn0 & PN24_MASK) <= (s->pn0 & PN24_MASK);
}
bool cmp_pn48(const data_rx_pn* n, const data_rx_pn* s, uint32_t, uint32_t) { return pn48(n) <= pn48(s); }
bool cmp_pn128(const data_rx_pn* n, const data_rx_pn* s, uint32_t role, uint32_t unicast) {
  const bool older = hi64(n) < hi64(s) || (hi64(n) == hi64(s) && lo64(n) <= lo64(s));
  if (older) return true;
  if (!unicast) return false;
  // Unicast PNs of one direction are odd, of the other even.
  const bool odd = n->pn0 & 1;
  return role == 1 ? odd : !odd;
}
typedef bool (*pn_cmp_fn)(const data_rx_pn*, const data_rx_pn*, uint32_t, uint32_t);
constexpr pn_cmp_fn kPnCmp[DATA_RX_CIPHERS] = {cmp_none,  cmp_pn24, cmp_pn24,  cmp_pn24, cmp_pn48, cmp_pn48,
                                               cmp_pn48,  cmp_pn128, cmp_pn48, cmp_pn48, cmp_pn48};

void log_replay(const data_rx_peer* rp, uint32_t unicast, uint32_t cipher, uint32_t tid, uint32_t key_index,
                const data_rx_pn* stored, const data_rx_pn* n) {
  WLAN_PRINTF(MSG_LEGACY_ERROR,
           "data_rx: replay unicast %u cipher %u valid %u tid %u keys %u/%u/%u stored PN 0x%x new PN 0x%x", unicast,
           cipher, (rp->word0 & data_rx_pn_valid_bit(tid)) ? 1u : 0u, tid, rp->group_key_cur, rp->group_key_pending,
           key_index, stored->pn0, n->pn0);
}
}  // namespace

data_rx_pn data_rx_pn_of(const wal_rx_msdu* m) {
  data_rx_pn p;
  p.pn0 = wal_rx_status_word(m, SW_PN0);
  p.pn1 = (uint16_t)wal_rx_status_word(m, SW_PN1);
  p.pn2 = (uint16_t)(wal_rx_status_word(m, SW_PN2_KEY) >> 16);
  p.pn3 = wal_rx_status_word(m, SW_PN3);
  p.pn4 = wal_rx_status_word(m, SW_PN4);
  return p;
}

uint32_t data_rx_peer_bypass_pn(const data_rx_peer* rp) {
  return rp->peer && (rp->peer->rx_flags & WAL_PEER_RX_F_NO_PN) ? 1 : 0;
}

uint32_t data_rx_is_replay_error(const data_rx_pn* n, data_rx_pn* stored, uint32_t cipher, uint32_t key_index,
                                 uint32_t role, uint32_t unicast, data_rx_peer* rp, uint32_t tid) {
  if (cipher == DATA_RX_CIPHER_NONE) return 1;
  A_ASSERT_LINE(cipher < DATA_RX_CIPHERS, LINE_CIPHER_RANGE);
  const bool valid = rp->word0 & data_rx_pn_valid_bit(tid);
  if (unicast) {
    if (!valid) return 0;
    if (!kPnCmp[cipher](n, stored, role, 1)) return 0;
    if (rp->vdev && rp->vdev->type == DATA_RX_VDEV_TYPE_MONITOR) return 0;
    log_replay(rp, unicast, cipher, tid, key_index, stored, n);
    return 1;
  }
  if (rp->group_key_pending != DATA_RX_KEY_NONE && key_index == rp->group_key_pending) {
    // The first frame under the new group key: its counter starts from the key's.
    rp->word0 |= GROUP_PN_VALID;
    rp->group_key_cur = (uint8_t)key_index;
    rp->group_key_pending = DATA_RX_KEY_NONE;
    memcpy(stored, rp->pending_rsc, sizeof *stored);
    if (!kPnCmp[cipher](n, stored, role, 0)) return 0;
    if (rp->vdev && rp->vdev->rx_replay_war) {
      *stored = *n;
      WLAN_PRINTF(MSG_LEGACY_HIGH, "DATA_TXRX_DBGID_REPLAY_CHECK_WAR KeyId=0x%x oldPN=0x%llx newPN=0x%llx",
               (uint32_t)rp->group_key_cur << 16 | (uint32_t)rp->group_key_pending << 8 | key_index,
               (unsigned long long)pn48(stored), (unsigned long long)pn48(n));
      return 0;
    }
    log_replay(rp, unicast, cipher, tid, key_index, stored, n);
    return 1;
  }
  if (!valid) {
    if (key_index == rp->group_key_cur) return 0;
    log_replay(rp, unicast, cipher, tid, key_index, stored, n);
    return 1;
  }
  if (key_index != rp->group_key_cur || kPnCmp[cipher](n, stored, role, 0)) {
    log_replay(rp, unicast, cipher, tid, key_index, stored, n);
    return 1;
  }
  return 0;
}

uint32_t data_rx_check_and_update_pn(data_rx_peer* rp, uint32_t tid, const wal_rx_msdu* first) {
  A_ASSERT(tid < DATA_RX_TIDS);
  const uint32_t w3 = wal_rx_status_word(first, WAL_RX_SW_MPDU_START);
  rp->win_start[tid] = (uint16_t)((w3 >> SW3_SEQ_SHIFT) & DATA_RX_SEQ_MASK);
  if (!data_rx_peer_bypass_pn(rp)) {
    const uint32_t cipher = tid == DATA_RX_TID_GROUP ? rp->group_cipher : rp->unicast_cipher;
    const bool tkip_like = cipher >= 1 && cipher <= 3;
    if (WAL_RX_SW3_ENCRYPTED.get(w3) && !tkip_like) {
      const data_rx_pn n = data_rx_pn_of(first);
      // Every cipher is compared here, the 128-bit one too: a replayed
      // frame must not pass only because it came in order.
      const uint32_t unicast = (wal_rx_status_word(first, WAL_RX_SW_ATTN) & WAL_RX_ATTN_MCAST) ? 0 : 1;
      const uint32_t key_index = wal_rx_status_word(first, SW_PN2_KEY) & 0xff;
      if (data_rx_is_replay_error(&n, &rp->pn[tid], cipher, key_index, data_rx_pn_role(rp), unicast, rp, tid))
        return 0;
      rp->pn[tid] = n;
      rp->word0 |= data_rx_pn_valid_bit(tid);
    }
  }
  data_rx_ac_count(rp->vdev, data_rx_tid_to_ac(tid), DRX_AC_PASSED);
  return 1;
}
