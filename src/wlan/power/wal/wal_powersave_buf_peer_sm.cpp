// Machine 11: a station of an access point awake (0), asleep (1) or gone
// (2). Asleep, the station's TIDs are held in the data path for module 11
// and it is served one frame per PS-Poll, announced with more-data while
// more remain, or a service period per U-APSD trigger (at most the
// station's longest period, the last frame ending it); awake, they are
// released.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_core_ops.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/power/wal/wal_powersave_ap.h"
#include "wlan/power/wal/wal_ps_buf.h"

CMNOS_ASSERT_FILE("wal_powersave_buf_peer_sm");

namespace {
enum : uint32_t {
  ALL_TIDS = 0xffffffff,
  TID_ORDER_LEN = 11,
  FC_PSPOLL_MASK = 0x00fc,
  FC_PSPOLL = 0x00a4,
  AID_MASK = 0x3fff,
};
// The delivery order of a station's TIDs.
constexpr uint8_t kTidOrder[TID_ORDER_LEN] = {17, 23, 7, 6, 5, 4, 16, 3, 0, 2, 1};

uint32_t word0(uint16_t len, const void* data) {
  uint32_t w = 0;
  if (data && len >= 4) memcpy(&w, data, 4);
  return w;
}
uint32_t tid_frames(wal_peer* p, uint32_t tid) { return wal_peer_tid_get_queued(p, tid); }

// The TIDs a PS-Poll is served from: those of 0-7 that are not
// delivery-enabled (all eight when all are), the group TID 17 and the null
// TID 23, and TID 16 with TID 0.
uint32_t pspoll_tids(const wal_ps_buf_peer* bp) {
  const uint32_t delivery = (bp->uapsd >> 8) & 0xff;
  uint32_t m = delivery == 0xff ? 0xffu : (0xffu & ~delivery);
  m |= 1u << WAL_PS_TID_GROUP_B | 1u << WAL_PS_TID_NULL;
  if (m & 1) m |= 1u << WAL_PS_TID_GROUP_A;
  return m;
}

void release_one(wal_ps_buf_peer* bp) {
  wal_peer* p = bp->peer;
  const uint32_t mask = pspoll_tids(bp);
  const int32_t tid = wal_ps_buf_peer_next_tid(bp, mask);
  if (tid >= 0) {
    uint32_t others = 0;
    for (uint32_t t = 0; t < 32; ++t)
      if ((mask & (1u << t)) && t != (uint32_t)tid) others += tid_frames(p, t);
    const bool more = others || tid_frames(p, (uint32_t)tid) > 1;
    wal_core_connection_pause_send_frames(p, (uint32_t)tid, 1, more ? WAL_PS_RELEASE_PSPOLL_MORE : WAL_PS_RELEASE_PSPOLL_LAST);
    bp->flags = (bp->flags | WAL_PS_BUF_F_RELEASE) & ~(uint32_t)WAL_PS_BUF_F_PSPOLL;
    return;
  }
  // Nothing queued: a null frame says so, unless the null queue is not there.
  if (wal_core_connection_pause_send_frames(p, WAL_PS_TID_NULL, 1, WAL_PS_RELEASE_PSPOLL_LAST))
    bp->flags = (bp->flags | WAL_PS_BUF_F_RELEASE) & ~(uint32_t)WAL_PS_BUF_F_PSPOLL;
  else
    bp->flags &= ~(uint32_t)WAL_PS_BUF_F_PSPOLL;
}

void pspoll(wal_ps_buf_peer* bp, uint32_t fc, uint32_t aid) {
  if ((fc & FC_PSPOLL_MASK) != FC_PSPOLL) return;
  if ((aid & AID_MASK) != bp->aid) {
    WLAN_MSG(MSG_LEGACY_MED, "ps ap: PS-Poll for association id %u from station %u ignored", aid & AID_MASK, bp->aid);
    return;
  }
  if (!(bp->flags & WAL_PS_BUF_F_RELEASE) && !(bp->vrec && (bp->vrec->state & WAL_PS_AP_VDEV_CAB)))
    release_one(bp);
  else
    bp->flags |= WAL_PS_BUF_F_PSPOLL;
}

// ---- U-APSD service periods ----
enum : uint32_t {
  FC_QOS_DATA = 0x0080,
  FC_RETRY = 0x0800,
  SP_FLAGS_BASE = 25,     // release flags of a service period
  SP_FLAG_MORE = 2,
  SP_FLAG_EOSP = 4,
};

uint32_t max_sp(const wal_ps_buf_peer* bp) { return 2 * ((bp->flags & WAL_PS_BUF_MAXSP_MASK) >> WAL_PS_BUF_MAXSP_SHIFT); }
uint32_t released(const wal_ps_buf_peer* bp) { return (bp->flags & WAL_PS_BUF_RELEASED_MASK) >> WAL_PS_BUF_RELEASED_SHIFT; }
void set_released(wal_ps_buf_peer* bp, uint32_t n) {
  bp->flags = (bp->flags & ~(uint32_t)WAL_PS_BUF_RELEASED_MASK) | (n << WAL_PS_BUF_RELEASED_SHIFT & WAL_PS_BUF_RELEASED_MASK);
}
void sp_end(wal_ps_buf_peer* bp) { bp->flags &= ~(uint32_t)(WAL_PS_BUF_F_SP_END | WAL_PS_BUF_F_UAPSD_SP); }

// The TIDs a service period delivers: the delivery-enabled ones of 0-7 with
// the group TID 17 and the null TID 23, and TID 16 with TID 0.
uint32_t sp_tids(const wal_ps_buf_peer* bp) {
  uint32_t m = (bp->uapsd >> 8) & 0xff;
  m |= 1u << WAL_PS_TID_GROUP_B | 1u << WAL_PS_TID_NULL;
  if (m & 1) m |= 1u << WAL_PS_TID_GROUP_A;
  return m;
}

void _wal_ps_buf_peer_send_uapsd_delivery_frames(wal_ps_buf_peer* bp) {
  wal_peer* p = bp->peer;
  const uint32_t mask = sp_tids(bp), m = max_sp(bp);
  const int32_t tid = wal_ps_buf_peer_next_tid(bp, mask);
  uint32_t others = 0;
  for (uint32_t t = 0; t < 32; ++t)
    if ((mask & (1u << t)) && (int32_t)t != tid) others += tid_frames(p, t);
  uint32_t count = 0, flags = 0;
  if (tid >= 0) {
    const uint32_t q = tid_frames(p, (uint32_t)tid);
    const uint32_t a = m ? (m > released(bp) ? m - released(bp) : 0) : q;
    count = q < a ? q : a;
    if (m && q >= a)
      flags = SP_FLAGS_BASE + SP_FLAG_MORE + SP_FLAG_EOSP;
    else
      flags = SP_FLAGS_BASE + (others ? SP_FLAG_MORE : SP_FLAG_EOSP);
    if ((uint32_t)tid == WAL_PS_TID_GROUP_B && (flags & SP_FLAG_EOSP)) flags -= SP_FLAG_EOSP;
  }
  if (count) {
    if (m) set_released(bp, released(bp) + count < m ? released(bp) + count : m);
    wal_core_connection_pause_send_frames(p, (uint32_t)tid, (uint16_t)count, flags);
  } else {
    // Nothing to send: a QoS null ends the period, unless the null queue
    // is not there (the period ends at once).
    flags = SP_FLAGS_BASE + SP_FLAG_EOSP + (others ? (uint32_t)SP_FLAG_MORE : 0u);
    if (!wal_core_connection_pause_send_frames(p, WAL_PS_TID_NULL, 1, flags)) {
      sp_end(bp);
      return;
    }
  }
  bp->flags |= WAL_PS_BUF_F_RELEASE;
  if (flags & SP_FLAG_EOSP) bp->flags |= WAL_PS_BUF_F_SP_END;
}

void wal_ps_buf_peer_sp_start(wal_ps_buf_peer* bp) {
  bp->flags |= WAL_PS_BUF_F_UAPSD_SP;
  set_released(bp, 0);
  // A release outstanding: the delivery follows its completion.
  if (bp->flags & WAL_PS_BUF_F_RELEASE) return;
  _wal_ps_buf_peer_send_uapsd_delivery_frames(bp);
}

void wal_ps_buf_peer_trigger(wal_ps_buf_peer* bp, uint32_t fc, uint32_t seq, uint32_t tid) {
  if (!(fc & FC_QOS_DATA) || tid >= 8 || !(bp->uapsd & (1u << tid))) return;
  const uint32_t last_seq = (bp->flags & WAL_PS_BUF_TRIG_SEQ_MASK) >> WAL_PS_BUF_TRIG_SEQ_SHIFT;
  const uint32_t last_tid = (bp->flags >> 21) & 7;
  if ((fc & FC_RETRY) && last_seq == (seq & 0x1fff) && last_tid == (tid & 7)) {
    WLAN_MSG(MSG_LEGACY_LOW, "ps ap: station %u repeated trigger seq %u TID %u", bp->aid, seq, tid);
    return;
  }
  bp->flags = (bp->flags & ~(uint32_t)(WAL_PS_BUF_TRIG_SEQ_MASK | 0xe00000u)) |
              ((seq & 0x1fff) << WAL_PS_BUF_TRIG_SEQ_SHIFT) | (tid & 7) << 21;
  if (!(bp->flags & WAL_PS_BUF_F_UAPSD_SP)) wal_ps_buf_peer_sp_start(bp);
}

sm_shared* machine() { return g_wal_ps_ap.sm; }
void to(wal_ps_buf_peer* bp, uint8_t state) { sm_transition_to(machine(), &bp->sm, bp, state); }
uint8_t previous(const wal_ps_buf_peer* bp) { return sm_inst_previous(bp->sm); }

// ---- awake ----
void awake_entry(void* ctx) {
  auto* bp = static_cast<wal_ps_buf_peer*>(ctx);
  wal_ps_buf_peer_set_monitor(bp, WAL_PS_BUF_MONITOR_AWAKE);
  if (previous(bp) == WAL_PS_BUF_PEER_ST_ASLEEP && bp->vrec) {
    wal_ps_ap_peer_exit_ps(bp->vrec);
    wal_ps_buf_peer_clear_tim(bp);
  }
  wal_core_connection_pause_disable(bp->peer, WAL_PS_PAUSE_MODULE, ALL_TIDS);
  bp->flags &= ~(uint32_t)WAL_PS_BUF_F_ASLEEP;
  bp->start_ms = 0;
  bp->last_ms = 0;
}
int awake_event(void* ctx, uint16_t event, uint16_t len, void* data) {
  auto* bp = static_cast<wal_ps_buf_peer*>(ctx);
  switch (event) {
    case WAL_PS_BUF_PEER_EV_PM:
      if (word0(len, data) == 1) {
        to(bp, WAL_PS_BUF_PEER_ST_ASLEEP);
        wal_ps_ap_report_state(bp, 1);
      }
      return 1;
    case WAL_PS_BUF_PEER_EV_RX_MGMT:
    case WAL_PS_BUF_PEER_EV_RX_DATA:
      return 1;
    default:
      return 0;
  }
}

// ---- asleep ----
void asleep_entry(void* ctx) {
  auto* bp = static_cast<wal_ps_buf_peer*>(ctx);
  wal_ps_buf_peer_set_monitor(bp, WAL_PS_BUF_MONITOR_ASLEEP);
  wal_core_connection_pause_enable(bp->peer, WAL_PS_PAUSE_MODULE, ALL_TIDS, 0);
  const uint64_t now = cmnos_get_time_ms();
  bp->flags |= WAL_PS_BUF_F_ASLEEP;
  if (previous(bp) == WAL_PS_BUF_PEER_ST_AWAKE) {
    // A TDLS peer's instance keeps no TIM: its frames are announced by PTIs.
    if (bp->vrec) {
      wal_ps_buf_peer_update_tim(bp);
      wal_ps_ap_peer_enter_ps(bp->vrec);
    }
    bp->flags &= ~(uint32_t)(WAL_PS_BUF_F_RELEASE | WAL_PS_BUF_F_PSPOLL | WAL_PS_BUF_F_SP_END | WAL_PS_BUF_F_UAPSD_SP |
                             WAL_PS_BUF_RELEASED_MASK);
    if (wal_peer_tid_sum_queued(bp->peer)) bp->start_ms = now ? now : 1;
  }
  bp->last_ms = now;
}
int asleep_event(void* ctx, uint16_t event, uint16_t len, void* data) {
  auto* bp = static_cast<wal_ps_buf_peer*>(ctx);
  switch (event) {
    case WAL_PS_BUF_PEER_EV_PM:
      if (word0(len, data) == 0) {
        to(bp, WAL_PS_BUF_PEER_ST_AWAKE);
        wal_ps_ap_report_state(bp, 0);
      }
      return 1;
    case WAL_PS_BUF_PEER_EV_RELEASED:
      bp->flags &= ~(uint32_t)WAL_PS_BUF_F_RELEASE;
      if (bp->flags & WAL_PS_BUF_F_UAPSD_SP) {
        if (!(bp->flags & WAL_PS_BUF_F_SP_END)) {
          _wal_ps_buf_peer_send_uapsd_delivery_frames(bp);
          return 1;
        }
        sp_end(bp);
      }
      if (bp->flags & WAL_PS_BUF_F_PSPOLL) wal_ps_buf_peer_pspoll_continue(bp);
      return 1;
    case WAL_PS_BUF_PEER_EV_RX_MGMT: {
      uint32_t w[2] = {};
      if (data && len >= sizeof w) memcpy(w, data, sizeof w);
      pspoll(bp, w[0], w[1]);
      return 1;
    }
    case WAL_PS_BUF_PEER_EV_RX_DATA: {
      uint32_t w[3] = {};
      if (data && len >= sizeof w) memcpy(w, data, sizeof w);
      wal_ps_buf_peer_trigger(bp, w[0], w[1], w[2]);
      return 1;
    }
    case WAL_PS_BUF_PEER_EV_TRIGGER:
    case WAL_PS_BUF_PEER_EV_ABSORB:
      return 1;
    default:
      return 0;
  }
}

// ---- gone ----
void gone_entry(void* ctx) {
  auto* bp = static_cast<wal_ps_buf_peer*>(ctx);
  wal_ps_buf_peer_set_monitor(bp, WAL_PS_BUF_MONITOR_GONE);
  wal_core_connection_pause_enable(bp->peer, WAL_PS_PAUSE_MODULE, ALL_TIDS, 0);
}
int gone_event(void*, uint16_t, uint16_t, void*) { return 1; }

constexpr sm_state_row kStates[] = {
    {WAL_PS_BUF_PEER_ST_AWAKE, awake_entry, nullptr, awake_event},
    {WAL_PS_BUF_PEER_ST_ASLEEP, asleep_entry, nullptr, asleep_event},
    {WAL_PS_BUF_PEER_ST_GONE, gone_entry, nullptr, gone_event},
};
constexpr sm_desc kDesc = {WAL_PS_BUF_PEER_ST_AWAKE, 3, kStates};

void wal_ps_buf_peer_sm_trace(uint32_t, sm_trace_rec*) {}
void trace_ctx(void* ctx, sm_trace_rec* rec) {
  auto* bp = static_cast<wal_ps_buf_peer*>(ctx);
  if (!bp || !rec) return;
  rec->vdev_id = bp->vrec && bp->vrec->vdev ? bp->vrec->vdev->vdev_id : SM_VDEV_ID_NONE;
  rec->extra = bp->aid;
  rec->extra2 = bp->flags;
  rec->extra3 = bp->uapsd;
}
}  // namespace

sm_shared* wal_ps_buf_peer_sm_create(void) {
  return sm_shared_create_by_arena(8, WAL_PS_BUF_PEER_SM_PAYLOAD, WAL_PS_BUF_PEER_SM_ID, &kDesc,
                                   wal_ps_buf_peer_sm_trace, trace_ctx);
}

void wal_ps_buf_peer_sm_dispatch(wal_ps_buf_peer* bp, uint32_t event, const void* payload, uint32_t len) {
  if (!bp || !machine()) return;
  uint8_t data[WAL_PS_BUF_PEER_SM_PAYLOAD] = {};
  if (payload) memcpy(data, payload, len < sizeof data ? len : sizeof data);
  sm_dispatch(machine(), &bp->sm, bp, (uint16_t)event, (uint16_t)sizeof data, data);
}

int32_t wal_ps_buf_peer_next_tid(wal_ps_buf_peer* bp, uint32_t mask) {
  const uint32_t pos = (bp->flags & WAL_PS_BUF_TIDPOS_MASK) >> WAL_PS_BUF_TIDPOS_SHIFT;
  for (uint32_t i = 1; i <= TID_ORDER_LEN; ++i) {
    const uint32_t at = (pos + i) % TID_ORDER_LEN, tid = kTidOrder[at];
    if (!(mask & (1u << tid)) || !wal_peer_get_tid_ctxt(bp->peer, tid) || !tid_frames(bp->peer, tid)) continue;
    bp->flags = (bp->flags & ~(uint32_t)WAL_PS_BUF_TIDPOS_MASK) | at << WAL_PS_BUF_TIDPOS_SHIFT;
    return (int32_t)tid;
  }
  return -1;
}

void wal_ps_buf_peer_pspoll_continue(wal_ps_buf_peer* bp) {
  if (!(bp->flags & WAL_PS_BUF_F_RELEASE) && !(bp->vrec && (bp->vrec->state & WAL_PS_AP_VDEV_CAB))) release_one(bp);
}
