// Block-ack agreements.
//
// Each peer gets a block-ack context when its vdev announces it. Every TID
// 0-15 of the peer runs two machines over the context's state words:
//
//  originator (frames we send):  idle -start-> pausing (the TID's transmit
//    is blocked) -paused-> requested (ADDBA request handed to the upper
//    MAC's sender) -response-> established (transmit window set, TID
//    unblocked); a DELBA from the peer, or our own delivered DELBA, blocks
//    the TID again, flushes it and returns it to idle. Unanswered requests
//    are counted; past the vdev's maximum the TID is refused until the
//    retry timer returns it to idle.
//  recipient (frames we receive): idle -ADDBA request-> responded (the
//    receive window is set up, our response handed over) -response
//    delivered-> established; a DELBA either way tears the window down.
//
// All block-ack work runs on "WLAN BE", where the peer's data path and its
// received frames are handled. What arrives on another thread (the host's
// commands on "WLAN RT", transmit status, pause and flush completions, an
// enqueue start) is posted there as message 71 and checked against the
// peer id when it runs, so the context and its state words need no lock.
//
// Every field a peer sent is bounds-checked before it is read: a short
// BAR or action frame is logged and ignored.
#include "wal/datapath/datarx/blockack.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_core_ops.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"

CMNOS_ASSERT_FILE("blockack");

// One instance serves the whole SoC and holds the context and record pools, the frame sender, the
// back-off flags and both history rings. The back-off is therefore shared: when one peer's request
// cannot be handed over, new starts of other peers wait as well.
WLAN_BSS wal_ba_soc g_wal_ba;
// Set by unit-test command 1. Non-zero lets ADDBA responses on a channel below 3000 MHz carry the
// A-MSDU bit.
WLAN_BSS uint32_t ba_amsdu_2g;

namespace {

// Timer values are in microseconds, while the vdev keeps its response timeout in milliseconds,
// hence MS_TO_US. A mask and its bit count belong together: the state setters shift the new value
// in without masking it, so a state wider than its field would spill into the next TID.
enum : uint32_t {
  TX_STATE_BITS = 4,
  TX_STATE_MASK = 0xf,
  RX_STATE_BITS = 2,
  RX_STATE_MASK = 0x3,
  ATTEMPT_MASK = 0x3,
  ATTEMPT_MAX = 3,
  READY_BACKOFF_US = 2000000,
  RETRY_US = 1000000,
  MS_TO_US = 1000,
  BAR_STORM = 15,
  BAR_TIME_MASK = 0xfffff,
  MAX_WINDOW = 64,
  // 802.11 frames.
  FC_TYPE_MASK = 0xfc,
  FC_BAR = 0x84,
  FC_ACTION = 0xd0,
  FC1_PROTECTED = 0x40,
  HDR_LEN = 24,
  BAR_LEN = 20,
  BAR_CTL_OFF = 16,
  BAR_SSC_OFF = 18,
  BAR_CTL_COMPRESSED = 1u << 2,
  CAT_BLOCK_ACK = 3,
  ACT_ADDBA_REQ = 0,
  ACT_ADDBA_RSP = 1,
  ACT_DELBA = 2,
  ADDBA_LEN = 9,       // category, action, token, three 16-bit fields
  DELBA_LEN = 6,       // category, action, two 16-bit fields
  PS_AMSDU = 1u << 0,
  PS_POLICY = 1u << 1,
  PS_TID_SHIFT = 2,
  PS_TID_MASK = 0xf,
  PS_SIZE_SHIFT = 6,
  PS_REQ_SIZE_MASK = 0x7f,   // what a request's size is read as (7 bits)
  PS_RSP_SIZE_MASK = 0x3ff,  // the whole 10-bit field of a response
  DELBA_INITIATOR = 0x800,
  DELBA_TID_SHIFT = 12,
  ARG0_POLICY = 0x80,
  // Peer words.
  PEER_QOS = 1u << 31,            // param_word
  PEER_HT_BITS = 0x180,           // addr_flags bits 7-8
  PEER_HT_BIT7 = 0x80,
  PEER_HT_BIT8 = 0x100,
  PEER_PMF = 1u << 10,            // addr_flags
  AUTH_SHIFT = 8,
  AUTH_AUTHORISED = 2,
  VDEV_TYPE_6 = 6,
  CHAN_2G_MAX = 2999,
  // Message 71's value: bits 0-39 the event, 40-43 the TID, 44 recipient,
  // 45 a host command (then bits 0-39 its fields), 48-63 the peer id.
  WORK_TID_SHIFT = 40,
  NO_THREAD = 0xffffffffu,
  // Longest part of a frame that a data event record can hold from WAL_BA_RX_FRAME_OFFSET on. The
  // receive handler cuts the reported length to it before it parses.
  EV_RECORD_FRAME_MAX = WAL_PEER_DATA_EV_MAX_PAYLOAD + 4 - WAL_BA_RX_FRAME_OFFSET,
};
// Both flags lie above the TID bits and below the peer id, so the parts of a message value can be
// combined with a plain OR.
constexpr uint64_t WORK_F_RX = 1ull << 44;
constexpr uint64_t WORK_F_HOST = 1ull << 45;
constexpr uint32_t WORK_PEER_SHIFT = 48;

uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Until threads have been started there is nobody to post to, so the caller then counts as the
// block-ack thread and events run directly.
bool on_be() { return cmnos_thread_started_count() == 0 || cmnos_thread_self_id() == (int32_t)WLAN_THREAD_BE; }

wal_ba_peer_ctxt* ctx_of(const wal_peer* p) { return p ? static_cast<wal_ba_peer_ctxt*>(p->ba_ctxt) : nullptr; }

// Four bits per TID fill the 64-bit word for 16 TIDs: TID 3 is read from bits 12-15. The caller
// must have checked that the TID is below 16, because a larger one shifts past the word.
uint32_t tx_get(const wal_ba_peer_ctxt* c, uint32_t tid) {
  return (uint32_t)(c->tx_state >> (tid * TX_STATE_BITS)) & TX_STATE_MASK;
}
// Clears the TID's field first and then inserts the new state. The 64-bit casts matter, since TIDs
// 8 and up live in the upper half of the word.
void tx_set(wal_ba_peer_ctxt* c, uint32_t tid, uint32_t st) {
  const uint32_t sh = tid * TX_STATE_BITS;
  c->tx_state = (c->tx_state & ~((uint64_t)TX_STATE_MASK << sh)) | ((uint64_t)st << sh);
}
uint32_t rx_get(const wal_ba_peer_ctxt* c, uint32_t tid) { return (c->rx_state >> (tid * RX_STATE_BITS)) & RX_STATE_MASK; }
// The receive states need two bits per TID, so all 16 fit a 32-bit word: TID 5 uses bits 10-11.
void rx_set(wal_ba_peer_ctxt* c, uint32_t tid, uint32_t st) {
  const uint32_t sh = tid * RX_STATE_BITS;
  c->rx_state = (c->rx_state & ~(RX_STATE_MASK << sh)) | (st << sh);
}
uint32_t attempts(const wal_ba_peer_ctxt* c, uint32_t tid) { return (c->tx_attempts >> (tid * 2)) & ATTEMPT_MASK; }
// The count has two bits and is not masked here. The caller stops counting at ATTEMPT_MAX, because
// a 4 would carry into the neighbouring TID's count.
void attempts_set(wal_ba_peer_ctxt* c, uint32_t tid, uint32_t n) {
  c->tx_attempts = (c->tx_attempts & ~(ATTEMPT_MASK << (tid * 2))) | (n << (tid * 2));
}

uint32_t auth_state(const wal_peer* p) { return (__atomic_load_n(&p->peer_flags, __ATOMIC_RELAXED) & WAL_PEER_F_AUTH_STATE) >> AUTH_SHIFT; }
bool peer_qos(const wal_peer* p) { return (p->param_word & PEER_QOS) != 0; }
bool peer_ht(const wal_peer* p) { return (p->addr_flags & PEER_HT_BITS) != 0; }
// True when bit 7 is set and bit 8 is clear. For such a peer A-MSDU is switched off, both in what
// is offered and once a response is accepted.
bool peer_ht_bit7_only(const wal_peer* p) {
  return (p->addr_flags & PEER_HT_BIT7) && !(p->addr_flags & PEER_HT_BIT8);
}
uint32_t peer_pmf(const wal_peer* p) { return (p->addr_flags & PEER_PMF) ? 1 : 0; }

wal_ba_event make_ev(uint8_t event, uint8_t arg0 = 0, uint8_t arg1 = 0, uint16_t arg2 = 0) {
  wal_ba_event e;
  memset(&e, 0, sizeof e);
  e.event = event;
  e.arg0 = arg0;
  e.arg1 = arg1;
  e.arg2 = arg2;
  return e;
}

// The event number goes above the three arguments, in bits 32-39, and leaves bits 40 and up for
// the TID, the flags and the peer id. With arg0 = 64, arg1 = 1 and arg2 = 0 the low 32 bits are
// 0x140. unpack_ev must mirror this layout.
uint64_t pack_ev(const wal_ba_event& e) {
  return (uint64_t)e.arg0 | (uint64_t)e.arg1 << 8 | (uint64_t)e.arg2 << 16 | (uint64_t)e.event << 32;
}
wal_ba_event unpack_ev(uint64_t v) {
  return make_ev((uint8_t)(v >> 32), (uint8_t)v, (uint8_t)(v >> 8), (uint16_t)(v >> 16));
}

// Besides the pointer, the message carries the peer id as it is at posting time. The handler looks
// that id up again and drops the work if it no longer leads to the same peer.
void post_work(wal_peer* peer, uint64_t val) {
  cmnos_thread_ctxt* be = wlan_thread_get(WLAN_THREAD_BE);
  A_ASSERT(be);
  const int32_t self = cmnos_thread_self_id();
  val |= (uint64_t)peer->peer_id << WORK_PEER_SHIFT;
  cmnos_thread_msg_send_by_any(be, WAL_BA_WORK_MSG, self < 0 ? NO_THREAD : (uint32_t)self, val, peer, nullptr);
}

// Runs an event of either machine on "WLAN BE": at once when called there.
void dispatch(wal_peer* peer, uint32_t tid, bool rx, const wal_ba_event& e) {
  // Callers must expect both orders: on "WLAN BE" the state has already changed when this returns,
  // on another thread the event is still queued and the state is the old one.
  if (!peer) return;
  if (on_be()) {
    if (rx)
      wal_ba_rx_sm(peer, tid, &e);
    else
      wal_ba_tx_sm(peer, tid, &e);
    return;
  }
  post_work(peer, pack_ev(e) | (uint64_t)(tid & PS_TID_MASK) << WORK_TID_SHIFT | (rx ? WORK_F_RX : 0));
}

void hist_add(wal_ba_hist_ring* r, uint32_t state, uint32_t event, wal_peer* peer, uintptr_t what, uint32_t word,
              uintptr_t caller) {
  // A ring whose allocation failed has size 0 and records nothing. The index is masked with size -
  // 1, which addresses the whole ring only if the size is a power of two.
  if (!r->recs || !r->size) return;
  wal_ba_hist_rec& h = r->recs[r->next & (r->size - 1)];
  // The sequence number is shared by the transmit and receive rings, so records of both can be
  // merged into one timeline.
  h.seq = ++g_wal_ba.hist_seq;
  h.state = (uint8_t)state;
  h.event = (uint8_t)event;
  h.peer = peer;
  h.tid_or_ctx = what;
  h.word = word;
  h.caller = caller;
  if (++r->next >= r->size) r->next = 0;
}

wal_ba_tx_rec* rec_find(wal_ba_peer_ctxt* c, uint32_t tid, wal_ba_tx_rec*** link_out = nullptr) {
  // link follows one step behind r and points at the pointer that leads to r: the list head for
  // the first record, the previous record's next field otherwise. The caller can unlink r through
  // it without a special case for the head.
  wal_ba_tx_rec** link = &c->tx_recs;
  for (wal_ba_tx_rec* r = c->tx_recs; r; link = &r->next, r = r->next)
    if (r->tid == tid) {
      if (link_out) *link_out = link;
      return r;
    }
  return nullptr;
}

// The block is a request: its completion arrives through wal_ba_conn_pause_cb, which turns it into
// a PAUSED event for the machine. unblock passes no callback, as no state waits for it.
void block(wal_peer* peer, uint32_t tid) {
  wal_core_connection_block_enable(peer, WAL_BA_PAUSE_MODULE, 1u << tid, 1, wal_ba_conn_pause_cb, peer);
}
void unblock(wal_peer* peer, uint32_t tid) {
  wal_core_connection_block_disable(peer, WAL_BA_PAUSE_MODULE, 1u << tid, nullptr, nullptr);
}

// The probe TID's context goes when it holds no frame.
void probe_cleanup(wal_peer* peer, wal_ba_peer_ctxt* c, uint32_t tid) {
  // Does nothing unless this TID is the one the probe picked. The probe slot is released even when
  // frames are queued and the TID context stays, so that a later probe can run.
  if (c->probe_tid != tid) return;
  wal_peer_tid* t = wal_peer_get_tid_ctxt(peer, tid);
  if (t && t->queued == 0) wal_core_peer_tid_delete(peer, tid);
  c->probe_tid = WAL_BA_PROBE_NONE;
}

// The A-MSDU-supported bit of a request or a response.
uint32_t amsdu_bit(wal_peer* peer, wal_vdev* v, bool rsp) {
  // Also rewrites the vdev's current A-MSDU switch on each call: forced to 1 (off) for a peer with
  // only bit 7, else taken from the vdev's default. The bit offered to one peer thus never depends
  // on what the previous peer left behind.
  v->ba_amsdu_off = peer_ht_bit7_only(peer) ? 1 : v->ba_amsdu_off_default;
  uint32_t bit = v->ba_amsdu_off == 1 ? 0 : (v->ba_params[WAL_BA_VP_AMSDU] & PS_AMSDU);
  if (rsp) {
    // The vdev's channel is that of its pdev.
    const uint32_t chan = v->pdev ? v->pdev->cur_chan.mhz : 0;
    // Only responses are restricted by channel. At 2437 MHz the bit is dropped unless ba_amsdu_2g
    // is set; at 5180 MHz, or with no channel known (0), it stays as the vdev configured it.
    if (chan >= 1 && chan <= CHAN_2G_MAX) {
      if (!ba_amsdu_2g) bit = 0;
    } else {
      WLAN_MSG(MSG_LEGACY_LOW, "blockack: response on channel value %u", chan, 0, 0);
    }
  }
  return bit;
}

uint32_t send_frame(wal_peer* peer, uint32_t action, uint32_t token, const uint16_t* params) {
  // Returns 1 only when the upper MAC's sender took the frame, and 0 when there is no sender or
  // vdev. The peer's completion record goes along so that the transmit status comes back to
  // wal_ba_action_tx_done; without a context no status is asked for.
  if (!peer || !g_wal_ba.send || !peer->vdev) return 0;
  wal_ba_peer_ctxt* c = ctx_of(peer);
  return g_wal_ba.send(peer->upper, 0, action, token, params, c ? &c->compl_rec : nullptr) != 0 ? 1 : 0;
}

uint32_t send_delba(wal_peer* peer, uint32_t tid, bool originator, uint32_t reason) {
  // The TID goes into the top four bits, and the initiator bit tells which side of the agreement
  // we are. For TID 5 that gives 0x5800 as originator and 0x5000 as recipient.
  const uint16_t params[2] = {(uint16_t)(tid << DELBA_TID_SHIFT | (originator ? (uint32_t)DELBA_INITIATOR : 0u)),
                              (uint16_t)reason};
  return send_frame(peer, WAL_BA_ACT_DELBA, 0, params);
}

void rx_teardown_now(wal_peer* peer, wal_ba_peer_ctxt* c, uint32_t tid) {
  // The receive window and the state word are changed together, so an idle TID is one whose window
  // has been withdrawn.
  wal_rx_ba_agreement_update(peer, tid, 0, 1, 0);
  rx_set(c, tid, WAL_BA_RX_IDLE);
}

// Where the body of a block-ack action frame starts: after the header and,
// when protected, the security header of the peer's key; 0 when the frame
// is not an action frame of the expected protection or is too short.
uint32_t action_body(const wal_peer* peer, const uint8_t* f, uint32_t len, uint32_t* prot_out) {
  // Returning 0 for failure is unambiguous because a valid body starts at byte 24 or later. The
  // final check guarantees two readable bytes, category and action; the longer fields must be
  // checked by the caller for each action.
  if (len < HDR_LEN || (f[0] & FC_TYPE_MASK) != FC_ACTION) return 0;
  const uint32_t prot = (f[1] & FC1_PROTECTED) ? 1 : 0;
  if (prot_out) *prot_out = prot;
  uint32_t off = HDR_LEN;
  if (prot) {
    // Without a key the length of the security header is unknown, so the body of a protected frame
    // cannot be located.
    if (!peer->key) return 0;
    off += wal_key_get_sec_hdr_len(peer->key);
  }
  return off + 2 <= len ? off : 0;
}

// Frame kinds of the short-frame log.
enum : uint32_t { SF_FRAME, SF_BAR, SF_ACTION, SF_ADDBA_REQ, SF_ADDBA_RSP, SF_DELBA, SF_SENT };
void short_frame(uint32_t what, uint32_t len) {
  ++g_wal_ba.short_frames;
  WLAN_MSG(MSG_LEGACY_ERROR, "blockack: frame kind %u of %u bytes too short, ignored", what, len, 0);
}

void handle_request(wal_peer* peer, wal_ba_peer_ctxt* c, uint32_t tid, const wal_ba_event* ev) {
  if (auth_state(peer) == 0) {
    // Answered once the peer is authorised (peer data event 0x800).
    c->pending_req = *ev;
    // The TID is kept in the flag word beside the pending bit, and there is room for one request
    // per peer: a second early request, even for another TID, replaces the first.
    c->flags = (uint16_t)((c->flags & ~WAL_BA_F_PENDING_TID_MASK) | WAL_BA_F_PENDING |
                          (tid << WAL_BA_F_PENDING_TID_SHIFT));
    WLAN_MSG(MSG_LEGACY_MED, "blockack: ADDBA request on TID %u kept until the peer is authorised", tid, 0, 0);
    return;
  }
  c->flags &= (uint16_t)~WAL_BA_F_PENDING;
  wal_vdev* v = peer->vdev;
  uint32_t max = v ? (uint32_t)v->rx_max_ba_win : (uint32_t)MAX_WINDOW;
  if (max > MAX_WINDOW) max = MAX_WINDOW;
  // A size of 0 leaves the choice to us, and a size above our maximum is cut to it. With a maximum
  // of 64, a request for 32 gives 32, a request for 100 gives 64 and a request for 0 gives 64.
  const uint32_t theirs = ev->arg0 & PS_REQ_SIZE_MASK;
  const uint32_t size = theirs >= 1 && theirs <= max ? theirs : max;
  WLAN_PRINTF(MSG_LEGACY_MED, "blockack.c:wal_ba_rx_sm: their_buf_size:%d, our_buf_size:%d", theirs, size);
  if ((ev->arg0 & ARG0_POLICY) && peer_ht(peer) && !peer_qos(peer) && c->rsp_status == 0) {
    wal_ba_send_addba_rsp(peer, tid, size, ev->arg1, WAL_BA_STATUS_DECLINED);
    return;
  }
  // The window is set up before the response goes out, since the peer may send aggregates as soon
  // as it has the response. If the window cannot be set up the request is declined and the TID
  // stays idle.
  if (wal_rx_ba_agreement_update(peer, tid, ev->arg2, (uint8_t)size, 1) != 0) {
    wal_ba_send_addba_rsp(peer, tid, size, ev->arg1, WAL_BA_STATUS_DECLINED);
    return;
  }
  // When the sender does not take the response, no transmit status will follow to move the machine
  // on, so the window is withdrawn at once.
  if (wal_ba_send_addba_rsp(peer, tid, size, ev->arg1, c->rsp_status))
    rx_set(c, tid, WAL_BA_RX_RESPONDED);
  else
    rx_teardown_now(peer, c, tid);
}

void host_cmd_run(const wal_ba_host_cmd* cmd) {
  wal_peer* peer = cmd->peer;
  wal_ba_peer_ctxt* c = ctx_of(peer);
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "blockack: host command %u for a peer without context, ignored", cmd->command, 0, 0);
    return;
  }
  // Commands 1, 2 and 4 use the TID to index state fields or the transmit window, so it is checked
  // for them here. Commands 0 and 3 act on the whole peer and ignore it.
  if ((cmd->command == 1 || cmd->command == 2 || cmd->command == 4) && cmd->tid >= WAL_BA_TIDS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "blockack: host command %u for TID %u refused", cmd->command, cmd->tid, 0);
    return;
  }
  switch (cmd->command) {
    case 0:
      // While this flag is set, wal_ba_tx_try_start ignores the peer's traffic, and an agreement
      // as originator starts by command 1 instead. The stored response status goes back to 0,
      // which accepts requests.
      c->flags |= WAL_BA_F_HOST_MANAGED;
      c->rsp_status = 0;
      break;
    case 1: {
      wal_peer_tid* t = wal_peer_get_tid_ctxt(peer, cmd->tid);
      if (!t || t->cnt8 == 0) {
        const wal_ba_event e = make_ev(WAL_BA_TX_EV_START);
        wal_ba_tx_sm(peer, cmd->tid, &e);
      } else {
        c->flags &= (uint16_t)~WAL_BA_F_HOST_MANAGED;
      }
      break;
    }
    // The initiator field picks the machine: set for our role as sender, clear for our role as
    // receiver. arg0 = 1 marks the DELBA as our own wish, so an established agreement first sends
    // the frame and is taken down after delivery.
    case 2:
      if (cmd->initiator) {
        const wal_ba_event e = make_ev(WAL_BA_TX_EV_DELBA, 1, 0, cmd->reason);
        wal_ba_tx_sm(peer, cmd->tid, &e);
      } else {
        const wal_ba_event e = make_ev(WAL_BA_RX_EV_DELBA, 1, 0, cmd->reason);
        wal_ba_rx_sm(peer, cmd->tid, &e);
      }
      break;
    // Only stored here; handle_request puts it into later ADDBA responses.
    case 3: c->rsp_status = cmd->status; break;
    case 4: tx_send_set_tid_ba_window(peer, cmd->tid, 0, 2, 0, 1); break;
    default: break;
  }
}

void wal_ba_vdev_event_handler(void* obj, wal_pdev_event* ev, void*) {
  auto* v = static_cast<wal_vdev*>(obj);
  if (!v || !ev) return;
  // The event carries a peer id, not a pointer. The peer is looked up again and must still belong
  // to this vdev, because an id may meanwhile be unknown or belong to a peer elsewhere.
  wal_pdev_peer_event pe;
  memcpy(&pe, &ev->data[3], sizeof pe);
  wal_peer* p = wal_peer_get_by_id(pe.peer_id);
  if (!p || p->vdev != v) {
    WLAN_MSG(MSG_LEGACY_MED, "blockack: vdev event %#x for peer id %u not found", ev->type, pe.peer_id, 0);
    return;
  }
  if (ev->type == WAL_VDEV_EVT_PEER_CREATED) {
    // Special peers get no context. The other entry points treat a peer without one as having no
    // block ack, so nothing else needs to test for them.
    if (!(p->rx_flags & WAL_PEER_RX_F_SPECIAL)) wal_ba_event_vdev_peer_add(p);
  } else if (ev->type == WAL_VDEV_EVT_PEER_DELETED) {
    wal_ba_peer_delete(p);
  }
}

// The transmit enqueue's start check, registered with the transmit path.
const wal_tx_ba_ops ba_tx_ops = {.tx_try_start = wal_ba_tx_try_start};

}  // namespace

// ---- module, vdev, peer -------------------------------------------------------------------

void wal_ba_register_frame_send(wal_ba_frame_send_fn fn) { g_wal_ba.send = fn; }

wal_ba_peer_ctxt* wal_ba_peer_ctxt_of(const wal_peer* peer) { return ctx_of(peer); }

void wal_ba_module_init(wal_soc*, uint32_t count, uint32_t reserved) {
  // The sender may be registered before the module is initialised, so it is carried across the
  // clearing of the state.
  const wal_ba_frame_send_fn send = g_wal_ba.send;
  memset(&g_wal_ba, 0, sizeof g_wal_ba);
  g_wal_ba.send = send;
  // Reserved peers are subtracted without letting the unsigned result wrap. For 40 peers with 4
  // reserved there are 36 contexts and 32 request records; if nothing remains, no pool is made and
  // peers run without block ack.
  const uint32_t n = count > reserved ? count - reserved : 0;
  if (n) {
    g_wal_ba.ctx_pool = pool_init_proxy_base(sizeof(wal_ba_peer_ctxt), n, POOL_FLAG_CLEAR | POOL_FLAG_ARENA3_A);
    // A record is needed only from the start of a request until its outcome, not for an
    // established agreement, so 32 of them can serve more peers than that. When none is free the
    // start is skipped and a later enqueue tries again.
    g_wal_ba.rec_pool = pool_init_proxy_base(sizeof(wal_ba_tx_rec), n < 32 ? n : 32,
                                             POOL_FLAG_CLEAR | POOL_FLAG_ARENA3_A);
  }
  g_wal_ba.ba_ready = 1;
  g_wal_ba.ba_ready_armed = 0;
  cmnos_timer_setfn(&g_wal_ba.ready_timer, wal_ba_ready_timeout, nullptr);
  wal_ba_hist_ring* const rings[2] = {&g_wal_ba.tx_hist, &g_wal_ba.rx_hist};
  for (wal_ba_hist_ring* r : rings) {
    r->recs = static_cast<wal_ba_hist_rec*>(
        cmnos_allocram_base(CMNOS_ARENA_GENERAL, WAL_BA_HIST_SIZE * sizeof(wal_ba_hist_rec)));
    // A failed allocation only costs the history: size 0 makes hist_add return early.
    r->size = r->recs ? (uint16_t)WAL_BA_HIST_SIZE : (uint16_t)0;
    r->next = 0;
  }
  wal_ba_thread_msg_register();
  wal_tx_register_ba_ops(&ba_tx_ops);
  g_wal_ba.inited = 1;
}

void wal_ba_vdev_attach(wal_vdev* v) {
  if (!v) return;
  // Defaults of the vdev: 100 ms to wait for a response, three unanswered requests before the TID
  // is refused, and windows of 64 frames in both directions. A transmit buffer size of 0 would
  // keep traffic from starting agreements at all.
  v->ba_params[WAL_BA_VP_RSP_TIMEOUT] = 100;
  v->ba_params[WAL_BA_VP_RESERVED] = 64;
  v->ba_params[WAL_BA_VP_AMSDU] = 1;
  v->ba_params[WAL_BA_VP_MAX_ATTEMPTS] = 3;
  v->ba_params[WAL_BA_VP_TX_BUF_SIZE] = 64;
  v->rx_max_ba_win = 64;
  wal_vdev_register_event_handler(v, wal_ba_vdev_event_handler, nullptr, WAL_BA_VDEV_EVENTS);
}

void wal_ba_vdev_detach(wal_vdev* v) {
  if (!v) return;
  for (uint32_t i = WAL_BA_VP_RSP_TIMEOUT; i <= WAL_BA_VP_MAX_ATTEMPTS; ++i) v->ba_params[i] = 0;
  wal_vdev_unregister_event_handler(v, wal_ba_vdev_event_handler, nullptr);
}

void wal_ba_event_vdev_peer_add(wal_peer* peer) {
  // A second context would leak the first along with its armed timer, hence the assertion that the
  // peer has none yet.
  A_ASSERT(peer && !peer->ba_ctxt);
  auto* c = g_wal_ba.ctx_pool ? static_cast<wal_ba_peer_ctxt*>(_pool_alloc(g_wal_ba.ctx_pool)) : nullptr;
  if (!c) {
    // More peers than contexts: this peer runs without block ack.
    WLAN_MSG(MSG_LEGACY_ERROR, "blockack: no context for peer id %u, block ack off for it", peer->peer_id, 0, 0);
    return;
  }
  // The context is cleared before the fields whose empty value is not zero are set: the list tail,
  // the probe TID, the completion record and the timer's function.
  memset(c, 0, sizeof *c);
  c->tx_recs = nullptr;
  // The tail points at the pointer where the next record has to be hooked in. For an empty list
  // that is the list head itself, so appending needs no special case.
  c->tx_recs_tail = &c->tx_recs;
  c->probe_tid = WAL_BA_PROBE_NONE;
  c->compl_rec = {peer, wal_ba_action_tx_done};
  cmnos_timer_setfn(&c->retry_timer, wal_ba_retry_timeout, peer);
  peer->ba_ctxt = c;
  if (wal_register_data_event_notif(peer, nullptr, wal_ba_peer_data_event, WAL_BA_PEER_EVENTS) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "blockack: peer id %u: data events not registered", peer->peer_id, 0, 0);
}

void wal_ba_peer_delete(wal_peer* peer) {
  wal_ba_peer_ctxt* c = ctx_of(peer);
  if (!c) return;
  // Records go first because each has a response timer that refers back to the peer. After this
  // loop no armed timer of a request is left.
  for (uint32_t tid = 0; tid < WAL_BA_TIDS; ++tid) {
    wal_ba_tx_rec_delete(peer, tid);
    if (c->probe_tid == tid) probe_cleanup(peer, c, tid);
    if (rx_get(c, tid) == WAL_BA_RX_ESTABLISHED) rx_teardown_now(peer, c, tid);
  }
  // The context may go back to the pool only after its retry timer is stopped and the data events
  // are unregistered; either could otherwise reach memory already given to another peer.
  cmnos_timer_disarm(&c->retry_timer);
  cmnos_timer_done(&c->retry_timer);
  wal_unregister_data_event_notif(peer, nullptr, wal_ba_peer_data_event);
  peer->ba_ctxt = nullptr;
  _pool_free(g_wal_ba.ctx_pool, c);
}

void wal_ba_peer_data_event(wal_peer* peer, const uint32_t* record) {
  if (!ctx_of(peer) || !record) return;
  if (record[0] == WAL_BA_PEER_EV_AUTH)
    wal_ba_replay_pending_addba(peer);
  else if (record[0] == WAL_BA_PEER_EV_RX)
    wal_ba_event_peer_rx(peer, record);
}

void wal_ba_replay_pending_addba(wal_peer* peer) {
  wal_ba_peer_ctxt* c = ctx_of(peer);
  // An event that leaves the peer unauthorised keeps the request for a later one. Once past this
  // check the pending bit is cleared, so a request is replayed at most once.
  if (!c || !(c->flags & WAL_BA_F_PENDING) || auth_state(peer) == 0) return;
  const uint32_t tid = (c->flags & WAL_BA_F_PENDING_TID_MASK) >> WAL_BA_F_PENDING_TID_SHIFT;
  const uint32_t prot = (c->flags & WAL_BA_F_PENDING_PROTECTED) ? 1 : 0;
  c->flags &= (uint16_t)~WAL_BA_F_PENDING;
  // The request is answered only under the protection it came with. If it arrived unprotected and
  // management frame protection has since been switched on, the peer must ask again.
  if (prot != peer_pmf(peer)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "blockack: pending ADDBA of TID %u dropped: protection %u changed", tid, prot, 0);
    return;
  }
  // Worked on as a copy, because the machine may store a request into pending_req while it still
  // reads from the event.
  const wal_ba_event e = c->pending_req;
  wal_ba_rx_sm(peer, tid, &e);
}

void wal_ba_event_peer_rx(wal_peer* peer, const uint32_t* record) {
  if (!peer || !record) return;
  uint32_t len = record[1];
  const uint8_t* f = reinterpret_cast<const uint8_t*>(record) + WAL_BA_RX_FRAME_OFFSET;
  // The recorded length may exceed what the record holds. It is cut here, so the length checks
  // below also bound the reads within the record.
  if (len > EV_RECORD_FRAME_MAX) len = EV_RECORD_FRAME_MAX;
  if (len < 2) {
    short_frame(SF_FRAME, len);
    return;
  }
  const uint32_t type = f[0] & FC_TYPE_MASK;
  if (type == FC_BAR) {
    if (len < BAR_LEN) {
      short_frame(SF_BAR, len);
      return;
    }
    const uint16_t ctl = rd16(f + BAR_CTL_OFF);
    // Only compressed BARs carry their TID in the top four bits of the control field: 0x5005 has
    // bit 2 set and names TID 5. Other variants are ignored.
    if (!(ctl & BAR_CTL_COMPRESSED)) return;
    const uint32_t tid = ctl >> DELBA_TID_SHIFT;
    const uint32_t ssn = rd16(f + BAR_SSC_OFF) >> 4;
    // A BAR that repeats the last start number is dropped before it is counted, so plain
    // repetitions neither reach the reorder window nor add up to a storm.
    if (ssn == peer->rx_bar_last_ssn) return;
    if (peer->rx_bar_count == 0) peer->rx_bar_first_time = record[3] & BAR_TIME_MASK;
    ++peer->rx_bar_count;
    peer->rx_bar_last_ssn = (uint16_t)ssn;
    WLAN_MSG(MSG_LEGACY_LOW, "blockack: BAR tid %u ssn %u count %u", tid, ssn, peer->rx_bar_count);
    // The limit is exceeded at the 16th counted BAR. The counters restart from zero then, and this
    // BAR is not passed on; a peer already being deleted never triggers the reset.
    if (!(__atomic_load_n(&peer->peer_flags, __ATOMIC_RELAXED) & WAL_PEER_F_DELETING) && peer->rx_bar_count > BAR_STORM) {
      peer->rx_bar_count = 0;
      peer->rx_bar_first_time = 0;
      peer->rx_bar_last_ssn = 0;
      // Only an authorised peer may make us reset the MAC: anyone else's
      // BARs are counted afresh.
      if (auth_state(peer) != AUTH_AUTHORISED) {
        WLAN_MSG(MSG_LEGACY_ERROR, "blockack: BAR storm from unauthorised peer id %u, no reset", peer->peer_id, 0, 0);
        return;
      }
      WLAN_MSG(MSG_LEGACY_ERROR, "blockack: BAR storm from peer id %u, pdev reset", peer->peer_id, 0, 0);
      if (peer->pdev) wal_pdev_reset_request(peer->pdev, 0);
      return;
    }
    // The window is moved by the message's handler, not here. With no thread running or no buffer
    // free the BAR is given up and counted.
    cmnos_thread_ctxt* be = cmnos_thread_started_count() ? wlan_thread_get(WLAN_THREAD_BE) : nullptr;
    void* buf = be ? cmnos_thread_msg_buf_try_alloc(be, DATA_RX_BAR_MSG, sizeof(data_rx_bar_msg)) : nullptr;
    if (!buf) {
      ++g_wal_ba.bar_msg_drops;
      WLAN_MSG(MSG_LEGACY_ERROR, "blockack: BAR tid %u ssn %u dropped: no message buffer", tid, ssn, 0);
      return;
    }
    const data_rx_bar_msg m = {peer, ssn, tid};
    memcpy(buf, &m, sizeof m);
    cmnos_thread_msg_buf_send(be);
    return;
  }
  if (type != FC_ACTION) return;
  uint32_t prot = 0;
  // The frame's protection must match what was negotiated with the peer. An unprotected DELBA or
  // ADDBA from a peer with management frame protection ends here, before it can touch either
  // machine or the SoC's back-off.
  if (len >= HDR_LEN && ((f[1] & FC1_PROTECTED) ? 1u : 0u) != peer_pmf(peer)) return;
  const uint32_t off = action_body(peer, f, len, &prot);
  if (!off) {
    short_frame(SF_ACTION, len);
    return;
  }
  // Any action frame ends the SoC's back-off.
  g_wal_ba.ba_ready = 1;
  if (g_wal_ba.ba_ready_armed) {
    cmnos_timer_disarm(&g_wal_ba.ready_timer);
    g_wal_ba.ba_ready_armed = 0;
  }
  const uint8_t* b = f + off;
  const uint32_t blen = len - off;
  if (b[0] != CAT_BLOCK_ACK) return;
  wal_ba_peer_ctxt* c = ctx_of(peer);
  switch (b[1]) {
    case ACT_ADDBA_REQ: {
      if (blen < ADDBA_LEN) return short_frame(SF_ADDBA_REQ, len);
      const uint16_t ps = rd16(b + 3);
      // Noted before the machine runs, as the machine may set the request aside, and the replay
      // then compares this bit with the peer's protection at that time.
      if (c) c->flags = (uint16_t)((c->flags & ~WAL_BA_F_PENDING_PROTECTED) | (prot ? WAL_BA_F_PENDING_PROTECTED : 0));
      // arg0 packs the size into bits 0-6 and the policy into bit 7: size 64 with immediate policy
      // becomes 0xC0. arg1 is the token that the response must repeat, and arg2 the start number
      // without its four fragment bits.
      const wal_ba_event e =
          make_ev(WAL_BA_RX_EV_ADDBA, (uint8_t)(((ps >> PS_SIZE_SHIFT) & PS_REQ_SIZE_MASK) | ((ps & PS_POLICY) ? (uint32_t)ARG0_POLICY : 0u)),
                  b[2], (uint16_t)(rd16(b + 7) >> 4));
      wal_ba_rx_sm(peer, (ps >> PS_TID_SHIFT) & PS_TID_MASK, &e);
      break;
    }
    case ACT_ADDBA_RSP: {
      if (blen < ADDBA_LEN) return short_frame(SF_ADDBA_RSP, len);
      const uint16_t status = rd16(b + 3);
      const uint16_t ps = rd16(b + 5);
      const uint32_t tid = (ps >> PS_TID_SHIFT) & PS_TID_MASK;
      // The buffer size is the whole 10-bit field; the transmit window
      // covers at most 64 frames.
      const uint32_t size = (ps >> PS_SIZE_SHIFT) & PS_RSP_SIZE_MASK;
      // A successful status with a size of 0 or 1 counts as a refusal, since a window of one frame
      // gains nothing from aggregation. A size of 256 is accepted and used as 64.
      if (status == 0 && size >= 2) {
        const uint32_t win = size < MAX_WINDOW ? size : MAX_WINDOW;
        WLAN_PRINTF(MSG_LEGACY_MED, "blockack.c:wal_ba_event_peer_rx: amsdusupported=%d, buffersize=%d", ps & PS_AMSDU,
                    size);
        const wal_ba_event e = make_ev(WAL_BA_TX_EV_RSP_OK, (uint8_t)win, (uint8_t)(ps & PS_AMSDU));
        wal_ba_tx_sm(peer, tid, &e);
      } else {
        // arg0 = 1 tells an explicit refusal from a timeout, which uses 0. Only timeouts are
        // counted as attempts.
        const wal_ba_event e = make_ev(WAL_BA_TX_EV_RSP_FAILED, 1);
        wal_ba_tx_sm(peer, tid, &e);
      }
      break;
    }
    case ACT_DELBA: {
      if (blen < DELBA_LEN) return short_frame(SF_DELBA, len);
      const uint16_t ps = rd16(b + 2);
      const uint16_t reason = rd16(b + 4);
      const uint32_t tid = ps >> DELBA_TID_SHIFT;
      // In a received frame the initiator bit describes the peer: set means that the peer was
      // sending, so our recipient side ends; clear means that it ends the agreement on which we
      // send.
      if (ps & DELBA_INITIATOR) {
        const wal_ba_event e = make_ev(WAL_BA_RX_EV_DELBA, 0, 0, reason);
        wal_ba_rx_sm(peer, tid, &e);
      } else {
        const wal_ba_event e = make_ev(WAL_BA_TX_EV_DELBA, 0, 0, reason);
        wal_ba_tx_sm(peer, tid, &e);
      }
      break;
    }
    default: break;
  }
}

void wal_ba_tx_try_start(wal_peer* peer, uint32_t tid) {
  wal_ba_peer_ctxt* c = ctx_of(peer);
  // Without the upper MAC's frame sender no request could go out: the TID
  // is not blocked for nothing on every frame.
  if (!c || !g_wal_ba.send || tid > WAL_BA_TIDS || (c->flags & WAL_BA_F_HOST_MANAGED) || !peer->vdev ||
      !peer->vdev->ba_params[WAL_BA_VP_TX_BUF_SIZE])
    return;
  // Called for each enqueue start, so it must be harmless when repeated: the machine takes a START
  // only in idle and ignores it while a request runs or an agreement exists.
  dispatch(peer, tid, false, make_ev(WAL_BA_TX_EV_START));
}

// ---- records and frames --------------------------------------------------------------------

wal_ba_tx_rec* wal_ba_tx_rec_create(wal_peer* peer, uint32_t tid) {
  wal_ba_peer_ctxt* c = ctx_of(peer);
  if (!c || !g_wal_ba.rec_pool) return nullptr;
  auto* r = static_cast<wal_ba_tx_rec*>(_pool_alloc(g_wal_ba.rec_pool));
  if (!r) return nullptr;
  memset(r, 0, sizeof *r);
  r->tid = (uint8_t)tid;
  r->peer = peer;
  cmnos_timer_setfn(&r->response_timer, wal_ba_tx_rec_timeout, r);
  *c->tx_recs_tail = r;
  // The tail now points into the new record, which is why wal_ba_tx_rec_delete has to move it back
  // when the last record goes.
  c->tx_recs_tail = &r->next;
  return r;
}

void wal_ba_tx_rec_delete(wal_peer* peer, uint32_t tid) {
  wal_ba_peer_ctxt* c = ctx_of(peer);
  if (!c) return;
  wal_ba_tx_rec** link = nullptr;
  wal_ba_tx_rec* r = rec_find(c, tid, &link);
  if (!r) return;
  // The timer holds the record as its argument, so it must be stopped before the record returns to
  // the pool. A TID without a record is no error, and callers need not test first.
  cmnos_timer_disarm(&r->response_timer);
  cmnos_timer_done(&r->response_timer);
  *link = r->next;
  // Deleting the last record would leave the tail inside freed memory. For a list A, B the tail
  // moves from B's next field to A's; for a single record it moves back to the list head.
  if (c->tx_recs_tail == &r->next) c->tx_recs_tail = link;
  _pool_free(g_wal_ba.rec_pool, r);
}

uint32_t wal_ba_send_addba_req(wal_peer* peer, uint32_t tid, uint16_t ssn, uint32_t buf_size) {
  if (!peer || !g_wal_ba.send || !peer->vdev) return 0;
  const uint32_t amsdu = amsdu_bit(peer, peer->vdev, false);
  // For TID 5, a size of 64 and A-MSDU allowed the first word is 0x14 | 0x1000 | 0x2 | 0x1 =
  // 0x1017. The start number is shifted past the four fragment bits: 0x123 becomes 0x1230.
  const uint16_t params[3] = {(uint16_t)(tid << PS_TID_SHIFT | buf_size << PS_SIZE_SHIFT | PS_POLICY | amsdu),
                              (uint16_t)(ssn << 4), 0};
  return send_frame(peer, WAL_BA_ACT_ADDBA_REQ, 1, params);
}

uint32_t wal_ba_send_addba_rsp(wal_peer* peer, uint32_t tid, uint32_t buf_size, uint32_t token, uint32_t status) {
  if (!peer || !g_wal_ba.send || !peer->vdev) return 0;
  wal_vdev* v = peer->vdev;
  uint32_t amsdu = amsdu_bit(peer, v, true);
  if (wal_ba_peer_ctxt* c = ctx_of(peer)) {
    const uint32_t l = c->rx_buf_limit, m = v->rx_max_ba_win;
    // A limit of 0 means that none was set and the size stays. With a limit of 16 and a request
    // for 64 the response offers 16 without A-MSDU. If the limit or the vdev's window is 1, the
    // response becomes a decline whatever status the caller passed.
    if (l > 1 && m > 1) {
      if (l < buf_size) buf_size = l;
      amsdu = 0;
    } else if (l == 1 || m == 1) {
      status = WAL_BA_STATUS_DECLINED;
      buf_size = 1;
      amsdu = 0;
    }
  }
  WLAN_PRINTF(MSG_LEGACY_MED, "blockack.c:wal_ba_send_addba_rsp: amsdusupported=%d, buffersize=%d", amsdu, buf_size);
  const uint16_t params[2] = {(uint16_t)(tid << PS_TID_SHIFT | buf_size << PS_SIZE_SHIFT | PS_POLICY | amsdu),
                              (uint16_t)status};
  return send_frame(peer, WAL_BA_ACT_ADDBA_RSP, token, params);
}

void wal_ba_action_tx_done(void*, wal_peer* peer, const uint8_t* frame, uint32_t len, uint32_t status) {
  if (!peer || !frame) return;
  // The fields are read back from the frame that was sent, because the completion has only one
  // record per peer and does not say which TID or action it belongs to.
  const uint32_t off = action_body(peer, frame, len, nullptr);
  if (!off) return short_frame(SF_SENT, len);
  const uint8_t* b = frame + off;
  const uint32_t blen = len - off;
  if (b[0] != CAT_BLOCK_ACK) return;
  const bool ok = status == 0;
  switch (b[1]) {
    case ACT_DELBA: {
      if (blen < DELBA_LEN) return short_frame(SF_SENT, len);
      const uint16_t ps = rd16(b + 2);
      // A DELBA that was not delivered changes nothing: the agreement stays established on both
      // sides and can be torn down again later.
      if (!ok) return;
      const uint32_t tid = ps >> DELBA_TID_SHIFT;
      // In our own frame the initiator bit describes us, so the choice of machine is the reverse
      // of that for a received DELBA. arg0 = 2 marks the delivered frame as a DELBA, where 1
      // stands for the ADDBA exchange.
      if (ps & DELBA_INITIATOR)
        dispatch(peer, tid, false, make_ev(WAL_BA_TX_EV_SENT, 2));
      else
        dispatch(peer, tid, true, make_ev(WAL_BA_RX_EV_SENT, 2));
      break;
    }
    case ACT_ADDBA_RSP: {
      if (blen < ADDBA_LEN) return short_frame(SF_SENT, len);
      const uint32_t tid = (rd16(b + 5) >> PS_TID_SHIFT) & PS_TID_MASK;
      dispatch(peer, tid, true, make_ev(ok ? WAL_BA_RX_EV_SENT : WAL_BA_RX_EV_RSP_FAILED, 1));
      break;
    }
    case ACT_ADDBA_REQ: {
      if (blen < ADDBA_LEN) return short_frame(SF_SENT, len);
      const uint32_t tid = (rd16(b + 3) >> PS_TID_SHIFT) & PS_TID_MASK;
      // Delivery only starts the wait for the peer's answer. A failed request is reported at once
      // and not left to a timeout, as no answer can come.
      dispatch(peer, tid, false, ok ? make_ev(WAL_BA_TX_EV_SENT, 1) : make_ev(WAL_BA_TX_EV_REQ_FAILED));
      break;
    }
    default: break;
  }
}

void wal_ba_conn_pause_cb(const wal_pause_rsp* rsp) {
  // Other kinds of pause completions are ignored. One completion can cover several TIDs, so each
  // bit of its mask is matched against the peer's active TIDs and gives an event of its own.
  if (!rsp || rsp->kind != WAL_PAUSE_REQ_PEER_BLOCK) return;
  auto* peer = static_cast<wal_peer*>(rsp->arg);
  const uint32_t mask = rsp->w6;
  if (!ctx_of(peer) || mask == 0) return;
  for (wal_peer_tid* t = peer->active_head; t; t = t->next) {
    const uint32_t tid = wal_peer_tid_num(t);
    if (tid >= WAL_BA_TIDS || !(mask & (1u << tid))) continue;
    dispatch(peer, tid, false, make_ev(WAL_BA_TX_EV_PAUSED));
  }
}

void wal_ba_flush_cb(void*, const wal_tx_flush_compl* c, uint32_t) {
  auto* t = c ? static_cast<wal_peer_tid*>(c->obj) : nullptr;
  // The flush was asked for with the TID as its object, so the completion leads back to both peer
  // and TID. The teardown cannot finish without it: the TID stays blocked until this event runs.
  A_ASSERT(t);
  A_ASSERT(t->peer);
  dispatch(t->peer, wal_peer_tid_num(t), false, make_ev(WAL_BA_TX_EV_FLUSHED));
}

// ---- originator machine ----------------------------------------------------------------------

uint32_t wal_ba_tx_state(const wal_peer* peer, uint32_t tid) {
  const wal_ba_peer_ctxt* c = ctx_of(peer);
  return c && tid < WAL_BA_TIDS ? tx_get(c, tid) : 0;
}
uint32_t wal_ba_rx_state(const wal_peer* peer, uint32_t tid) {
  const wal_ba_peer_ctxt* c = ctx_of(peer);
  return c && tid < WAL_BA_TIDS ? rx_get(c, tid) : 0;
}

// Events that do not fit the current state are dropped, which makes late or repeated completions
// harmless. A peer being deleted or a TID without a context takes no event at all.
void wal_ba_tx_sm(wal_peer* peer, uint32_t tid, const wal_ba_event* ev) {
  wal_ba_peer_ctxt* c = ctx_of(peer);
  if (!c || !ev || tid >= WAL_BA_TIDS || (__atomic_load_n(&peer->peer_flags, __ATOMIC_RELAXED) & WAL_PEER_F_DELETING)) return;
  const uint32_t st = tx_get(c, tid);
  wal_peer_tid* t = wal_peer_get_tid_ctxt(peer, tid);
  if (!t) return;
  // The TID's scheduler flags belong to the pdev's transmit thread; the
  // machine also runs on the enqueuing and the receiving threads (it takes
  // no lock), where the record holds 0 instead of a word being written.
  const bool own = peer->pdev && cmnos_thread_self_id() == (int32_t)peer->pdev->pause_thread;
  hist_add(&g_wal_ba.tx_hist, st, ev->event, peer, (uintptr_t)t, own ? t->sched_flags : 0u,
           (uintptr_t)__builtin_return_address(0));
  WLAN_MSG(MSG_LEGACY_LOW, "wal_ba_tx_sm: tid %u state %u event %u", tid, st, ev->event);
  wal_vdev* v = peer->vdev;
  switch (st) {
    case WAL_BA_TX_IDLE:
      if (ev->event != WAL_BA_TX_EV_START) return;
      // All three are needed: a peer with QoS, with HT and fully authorised. The TID stays idle
      // and unblocked otherwise, and the next enqueue asks again.
      if (!peer_qos(peer) || !peer_ht(peer) || auth_state(peer) != AUTH_AUTHORISED) {
        WLAN_MSG(MSG_LEGACY_LOW, "wal_ba_tx_sm: no start: qos %u ht %u auth %u", peer_qos(peer), peer_ht(peer),
                 auth_state(peer));
        return;
      }
      if (!g_wal_ba.ba_ready) {
        // The back-off timer is armed by the first start that meets the back-off, not by the
        // failure itself. The armed flag keeps further starts from pushing the two seconds out
        // again and again.
        if (!g_wal_ba.ba_ready_armed) {
          g_wal_ba.ba_ready_armed = 1;
          cmnos_timer_arm(&g_wal_ba.ready_timer, READY_BACKOFF_US, 0);
        }
        return;
      }
      // The record is taken before the TID is blocked, so running out of records leaves the
      // traffic flowing.
      if (!wal_ba_tx_rec_create(peer, tid)) return;
      // The state changes before the block is requested: a PAUSED event that arrived while the TID
      // was still idle would be dropped and leave it blocked.
      tx_set(c, tid, WAL_BA_TX_PAUSING);
      block(peer, tid);
      return;
    case WAL_BA_TX_PAUSING: {
      if (ev->event != WAL_BA_TX_EV_PAUSED) return;
      wal_ba_tx_rec* r = rec_find(c, tid);
      A_ASSERT(r);
      // The window is the transmit completion's, written under the TID's lock.
      cmnos_rmutex_lock(&t->lock);
      // Read only now that the TID is paused. While frames were still being sent, the window start
      // could move on and the request would name a stale number.
      r->ssn = t->win_start;
      cmnos_rmutex_unlock(&t->lock);
      if (v && wal_ba_send_addba_req(peer, tid, r->ssn, v->ba_params[WAL_BA_VP_TX_BUF_SIZE])) {
        tx_set(c, tid, WAL_BA_TX_REQUESTED);
        return;
      }
      // The request never left, so everything taken since the start is given back: the record, the
      // probe TID and the block. The attempt count is untouched, as the peer was never asked.
      wal_ba_tx_rec_delete(peer, tid);
      probe_cleanup(peer, c, tid);
      tx_set(c, tid, WAL_BA_TX_IDLE);
      unblock(peer, tid);
      // The SoC backs off until the ready timer or the next action frame.
      g_wal_ba.ba_ready = 0;
      return;
    }
    case WAL_BA_TX_REQUESTED: {
      if (ev->event == WAL_BA_TX_EV_SENT) {
        // Only the delivered ADDBA request counts here, marked by bit 0; a delivered DELBA has bit
        // 1 instead.
        if (!(ev->arg0 & 1)) return;
        wal_ba_tx_rec* r = rec_find(c, tid);
        if (r && v) {
          // The wait runs from delivery, so time spent in the transmit queue is not held against
          // the peer. With the default of 100 ms the timer gets 100000 microseconds.
          cmnos_timer_disarm(&r->response_timer);
          cmnos_timer_arm(&r->response_timer, (uint64_t)v->ba_params[WAL_BA_VP_RSP_TIMEOUT] * MS_TO_US, 0);
        }
        return;
      }
      if (ev->event == WAL_BA_TX_EV_RSP_OK) {
        if (peer_ht_bit7_only(peer) && v) v->ba_amsdu_off = 1;
        wal_ba_tx_rec* r = rec_find(c, tid);
        A_ASSERT(r);
        if (wal_tid_pause_state(t) != WAL_PAUSE_ST_BLOCKED)
          WLAN_MSG(MSG_LEGACY_ERROR, "wal_ba_tx_sm: tid %u established while not blocked (%u)", tid,
                   wal_tid_pause_state(t), 0);
        // The window is set while the TID is still blocked and starts at the number named in the
        // request, so the first frame after the unblock already falls under the agreement. The
        // record holds that number and may be deleted only afterwards.
        tx_send_set_tid_ba_window(peer, tid, r->ssn, ev->arg0, 1, ev->arg1);
        wal_ba_tx_rec_delete(peer, tid);
        tx_set(c, tid, WAL_BA_TX_ESTABLISHED);
        unblock(peer, tid);
        // An agreement made only to probe has served its purpose. With no frame queued it is torn
        // down straight away, which works because the state is already established; with traffic
        // waiting it is kept as an ordinary one.
        if (c->probe_tid == tid) {
          if (v) v->ba_probe_done = 1;
          if (t->queued == 0)
            wal_ba_tx_teardown(peer, tid);
          else
            c->probe_tid = WAL_BA_PROBE_NONE;
        }
        return;
      }
      const bool timed_out = ev->event == WAL_BA_TX_EV_RSP_FAILED && ev->arg0 == 0;
      const bool refused = ev->event == WAL_BA_TX_EV_RSP_FAILED && ev->arg0 == 1;
      if (timed_out) {
        // Counts timeouts and stops at 3, the most the field can hold. With the default maximum of
        // 3, the first two return the TID to idle for another try and the third refuses it.
        const uint32_t n = attempts(c, tid);
        attempts_set(c, tid, n < ATTEMPT_MAX ? n + 1 : ATTEMPT_MAX);
      }
      if (!timed_out && !refused && ev->event != WAL_BA_TX_EV_REQ_FAILED && ev->event != WAL_BA_TX_EV_DELBA) return;
      wal_ba_tx_rec_delete(peer, tid);
      probe_cleanup(peer, c, tid);
      if (refused) {
        tx_set(c, tid, WAL_BA_TX_REFUSED);
      } else if (v && attempts(c, tid) < v->ba_params[WAL_BA_VP_MAX_ATTEMPTS]) {
        tx_set(c, tid, WAL_BA_TX_IDLE);
      } else {
        tx_set(c, tid, WAL_BA_TX_REFUSED);
        // arg0 is 0 for a timeout, a failed request or the peer's DELBA, and 1 when we end the
        // request ourselves. Arming anew restarts the second, and since one timer serves the peer,
        // its expiry frees all refused TIDs together.
        if (ev->arg0 == 0) {
          cmnos_timer_disarm(&c->retry_timer);
          cmnos_timer_arm(&c->retry_timer, RETRY_US, 0);
        }
      }
      // Each way out of a request lifts the block, including refusal: the TID then goes on sending
      // without aggregation.
      unblock(peer, tid);
      return;
    }
    // Nothing but the retry timer or wal_ba_clear_tid_state leads out of this state, so enqueues
    // do not ask the peer again meanwhile.
    case WAL_BA_TX_REFUSED: return;
    case WAL_BA_TX_ESTABLISHED:
      // Our own wish to end sends the DELBA and keeps the agreement running. The state changes
      // when the transmit status reports delivery, as a SENT event with bit 1.
      if (ev->event == WAL_BA_TX_EV_DELBA && (ev->arg0 & 1)) {
        send_delba(peer, tid, true, ev->arg2);
        return;
      }
      if ((ev->event == WAL_BA_TX_EV_DELBA && !(ev->arg0 & 1)) || (ev->event == WAL_BA_TX_EV_SENT && (ev->arg0 & 2))) {
        // As at the start, the state is set before the block, so the PAUSED event is read as part
        // of the teardown and not of a new request.
        tx_set(c, tid, WAL_BA_TX_TEARDOWN);
        block(peer, tid);
      }
      return;
    case WAL_BA_TX_TEARDOWN:
      if (ev->event == WAL_BA_TX_EV_PAUSED) {
        // Frames already handed on under the old window must be out of the way before the window
        // is removed, so the flush waits for the pause and the window for the flush.
        tx_send_flush_tid(peer->pdev, t, 1, 0, wal_ba_flush_cb, t);
        return;
      }
      if (ev->event == WAL_BA_TX_EV_FLUSHED) {
        if (wal_tid_pause_state(t) != WAL_PAUSE_ST_BLOCKED)
          WLAN_MSG(MSG_LEGACY_ERROR, "wal_ba_tx_sm: tid %u flushed while not blocked (%u)", tid, wal_tid_pause_state(t), 0);
        // The window is withdrawn while the TID is still blocked. Lifting the block first would
        // let frames go out under an agreement the peer has already ended.
        tx_send_set_tid_ba_window(peer, tid, 0, 2, 0, 0);
        tx_set(c, tid, WAL_BA_TX_IDLE);
        unblock(peer, tid);
        probe_cleanup(peer, c, tid);
      }
      return;
    default: return;
  }
}

// ---- recipient machine ----------------------------------------------------------------------

void wal_ba_rx_sm(wal_peer* peer, uint32_t tid, const wal_ba_event* ev) {
  wal_ba_peer_ctxt* c = ctx_of(peer);
  if (!c || !ev || tid >= WAL_BA_TIDS) return;
  const uint32_t st = rx_get(c, tid);
  // Recorded before the state is examined, so ignored events appear in the history as well.
  hist_add(&g_wal_ba.rx_hist, st, ev->event, peer, tid, (uint32_t)(uintptr_t)__builtin_return_address(0), 0);
  WLAN_MSG(MSG_LEGACY_LOW, "wal_ba_rx_sm: tid %u state %u event %u", tid, st, ev->event);
  switch (st) {
    case WAL_BA_RX_IDLE:
      if (ev->event == WAL_BA_RX_EV_ADDBA) handle_request(peer, c, tid, ev);
      return;
    case WAL_BA_RX_RESPONDED:
      switch (ev->event) {
        case WAL_BA_RX_EV_SENT:
          // Only the delivered response, marked by bit 0, completes the agreement.
          if (ev->arg0 & 1) rx_set(c, tid, WAL_BA_RX_ESTABLISHED);
          return;
        case WAL_BA_RX_EV_RSP_FAILED:
          // The window was set up for a response that the peer did not acknowledge. It is
          // withdrawn, and the DELBA covers the case that the response arrived and only its
          // acknowledgement was lost.
          rx_teardown_now(peer, c, tid);
          send_delba(peer, tid, false, WAL_BA_STATUS_DECLINED);
          return;
        case WAL_BA_RX_EV_DELBA:
          rx_teardown_now(peer, c, tid);
          if (ev->arg0 & 1) send_delba(peer, tid, false, WAL_BA_STATUS_DECLINED);
          return;
        case WAL_BA_RX_EV_ADDBA:
          // A new request means that the peer has given up the earlier agreement. The old window
          // goes first, so the new one starts at the new number and a decline leaves the TID idle.
          rx_teardown_now(peer, c, tid);
          handle_request(peer, c, tid, ev);
          return;
        default: return;
      }
    case WAL_BA_RX_ESTABLISHED:
      switch (ev->event) {
        case WAL_BA_RX_EV_ADDBA:
          rx_teardown_now(peer, c, tid);
          handle_request(peer, c, tid, ev);
          return;
        case WAL_BA_RX_EV_SENT: rx_teardown_now(peer, c, tid); return;
        case WAL_BA_RX_EV_DELBA:
          // With bit 0 the wish is ours: the window stays until the DELBA is delivered, since the
          // peer may still send aggregates, and the SENT event then removes it. The peer's own
          // DELBA ends it at once.
          if (ev->arg0 & 1)
            send_delba(peer, tid, false, ev->arg2);
          else
            rx_teardown_now(peer, c, tid);
          return;
        default: return;
      }
    default: return;
  }
}

// Resets the originator side without any exchange: no DELBA is sent, and neither the window nor
// the block of the TID is changed.
void wal_ba_clear_tid_state(wal_peer* peer, uint32_t tid) {
  wal_ba_peer_ctxt* c = ctx_of(peer);
  if (!c || tid >= WAL_BA_TIDS) return;
  // A request in progress ends with the TID: its record (and response
  // timer) would otherwise stay taken until the peer goes.
  wal_ba_tx_rec_delete(peer, tid);
  tx_set(c, tid, WAL_BA_TX_IDLE);
}

// Does not wait for the end: for an established agreement it only sets off the DELBA, and the TID
// reaches idle after delivery, pause and flush.
void wal_ba_tx_teardown(wal_peer* peer, uint32_t tid) {
  if (wal_ba_tx_state(peer, tid) != WAL_BA_TX_IDLE)
    dispatch(peer, tid, false, make_ev(WAL_BA_TX_EV_DELBA, 1, 0, WAL_BA_STATUS_DECLINED));
}

void wal_ba_rx_teardown(wal_peer* peer, uint32_t tid) {
  if (wal_ba_rx_state(peer, tid) != WAL_BA_RX_IDLE)
    dispatch(peer, tid, true, make_ev(WAL_BA_RX_EV_DELBA, 1, 0, WAL_BA_STATUS_DECLINED));
}

// The context is looked up anew for each TID, so the loop ends if it goes away meanwhile; a null
// peer does nothing.
void wal_ba_tx_teardown_all(wal_peer* peer) {
  for (uint32_t tid = 0; tid < WAL_BA_TIDS && ctx_of(peer); ++tid) wal_ba_tx_teardown(peer, tid);
}

// ---- timers ---------------------------------------------------------------------------------

void wal_ba_ready_timeout(cmnos_timer*, void*) {
  g_wal_ba.ba_ready = 1;
  g_wal_ba.ba_ready_armed = 0;
}

void wal_ba_retry_timeout(cmnos_timer*, void* arg) {
  // Sweeps all TIDs, because the timer does not say which one armed it. Clearing the count along
  // with the state gives the TID its full number of attempts again.
  wal_ba_peer_ctxt* c = ctx_of(static_cast<wal_peer*>(arg));
  if (!c) return;
  for (uint32_t tid = 0; tid < WAL_BA_TIDS; ++tid)
    if (tx_get(c, tid) == WAL_BA_TX_REFUSED) {
      tx_set(c, tid, WAL_BA_TX_IDLE);
      attempts_set(c, tid, 0);
    }
}

void wal_ba_tx_rec_timeout(cmnos_timer*, void* arg) {
  auto* r = static_cast<wal_ba_tx_rec*>(arg);
  if (!r) return;
  // Built with arg0 = 0, which the machine reads as a timeout. The machine deletes this very
  // record while handling the event, so r must not be used after the call.
  const wal_ba_event e = make_ev(WAL_BA_TX_EV_RSP_FAILED, 0);
  wal_ba_tx_sm(r->peer, r->tid, &e);
}

// ---- host commands, unit test, thread messages -----------------------------------------------

void wal_ba_handle_host_cmd(const wal_ba_host_cmd* cmd) {
  if (!cmd || !cmd->peer) return;
  if (cmd->command > 4) return;
  // The command is only borrowed: run at once on "WLAN BE", or copied field by field into the
  // message value, so the caller may reuse it on return.
  if (on_be()) return host_cmd_run(cmd);
  // Command 2 for TID 5 with reason 1 and the initiator set packs to 0x01010502 below the host
  // flag. wal_ba_work_msg_handler must unpack the same positions.
  const uint64_t val = WORK_F_HOST | (uint64_t)cmd->command | (uint64_t)cmd->tid << 8 | (uint64_t)cmd->reason << 16 |
                       (uint64_t)cmd->initiator << 24 | (uint64_t)cmd->status << 32;
  post_work(cmd->peer, val);
}

void wal_ba_unit_test(uint32_t command, uint32_t argc, const uint32_t* args) {
  if (command == 1) {
    ba_amsdu_2g = argc >= 1 && args && args[0] != 0 ? 1 : 0;
    return;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "blockack: unit test command %u unknown", command, 0, 0);
}

void wal_ba_post_probe(wal_vdev* vdev) {
  cmnos_thread_ctxt* be = wlan_thread_get(WLAN_THREAD_BE);
  if (!vdev || !be) return;
  const int32_t self = cmnos_thread_self_id();
  cmnos_thread_msg_send_by_any(be, WAL_BA_PROBE_MSG, self < 0 ? NO_THREAD : (uint32_t)self, 0, vdev, nullptr);
}

void wal_ba_post_rx_limit(wal_peer* peer, uint32_t limit) {
  cmnos_thread_ctxt* be = wlan_thread_get(WLAN_THREAD_BE);
  if (!peer || !be) return;
  const int32_t self = cmnos_thread_self_id();
  cmnos_thread_msg_send_by_any(be, WAL_BA_RX_LIMIT_MSG, self < 0 ? NO_THREAD : (uint32_t)self, limit, peer, nullptr);
}

void wal_ba_probe_msg_handler(void*, uint32_t, uint64_t, void* p1, void*) {
  auto* v = static_cast<wal_vdev*>(p1);
  wal_peer* peer = v ? v->bss_peer : nullptr;
  wal_ba_peer_ctxt* c = ctx_of(peer);
  // One probe per peer at a time. The slot is freed by probe_cleanup, or when the agreement is
  // kept because traffic was waiting.
  if (!c || c->probe_tid != WAL_BA_PROBE_NONE) return;
  uint32_t tid = 0;
  while (tid < WAL_BA_TIDS && tx_get(c, tid) != WAL_BA_TX_IDLE) ++tid;
  if (tid == WAL_BA_TIDS) return;
  // The machine ignores a TID without a context, so the probe creates one where no traffic has
  // done so yet. probe_cleanup deletes the context again if it is empty at the end.
  if (!wal_peer_get_tid_ctxt(peer, tid)) {
    wal_peer_tid* t = nullptr;
    if (wal_core_peer_alloc_tid(peer, tid, &t, 0) != 0 || !t) return;
    WLAN_MSG(MSG_LEGACY_MED, "WAL_DBGID_TX_ARP Allocated new TID for tid_num:%d %x", tid, (uint32_t)(uintptr_t)t, 0);
  }
  c->flags &= (uint16_t)~WAL_BA_F_HOST_MANAGED;
  // Set before the start, as the machine compares the TID with it on success and on each failure
  // to decide whether the context is to be cleaned up.
  c->probe_tid = tid;
  v->ba_probe_done = 0;
  if (peer->vdev && peer->vdev->ba_params[WAL_BA_VP_TX_BUF_SIZE]) {
    const wal_ba_event e = make_ev(WAL_BA_TX_EV_START);
    wal_ba_tx_sm(peer, tid, &e);
  }
}

void wal_ba_rx_limit_msg_handler(void*, uint32_t, uint64_t val, void* p1, void*) {
  auto* peer = static_cast<wal_peer*>(p1);
  wal_ba_peer_ctxt* c = ctx_of(peer);
  if (!c) return;
  // Stored before the agreements are ended, so a request that the peer sends in reply to the DELBA
  // is already answered with the new limit.
  c->rx_buf_limit = (uint8_t)val;
  for (uint32_t tid = 0; tid < WAL_BA_TIDS; ++tid)
    if (rx_get(c, tid) != WAL_BA_RX_IDLE) {
      // The size of a running agreement cannot be changed, so each one is ended as our own wish
      // and the peer has to ask again.
      const wal_ba_event e = make_ev(WAL_BA_RX_EV_DELBA, 1, 0, WAL_BA_REASON_TIMEOUT);
      wal_ba_rx_sm(peer, tid, &e);
    }
}

void wal_ba_limit_msg_handler(void* arg, uint32_t id, uint64_t val, void* p1, void* p2) {
  // The limit handler covers only the receive side, so the transmit agreements are ended here
  // first and the same message is then passed on unchanged.
  wal_ba_tx_teardown_all(static_cast<wal_peer*>(p1));
  wal_ba_rx_limit_msg_handler(arg, id, val, p1, p2);
}

void wal_ba_work_msg_handler(void*, uint32_t, uint64_t val, void* p1, void*) {
  auto* peer = static_cast<wal_peer*>(p1);
  // The peer may have gone while the work was queued.
  if (!peer || wal_peer_get_by_id((uint32_t)(val >> WORK_PEER_SHIFT)) != peer || !ctx_of(peer)) {
    ++g_wal_ba.stale_work;
    return;
  }
  // The host flag decides how bits 0-39 are read, so it is tested before the value is taken apart
  // as an event.
  if (val & WORK_F_HOST) {
    wal_ba_host_cmd cmd = {peer, (uint32_t)(val & 0xff), (uint8_t)(val >> 8), (uint8_t)(val >> 16),
                           (uint8_t)(val >> 24), (uint8_t)(val >> 32)};
    host_cmd_run(&cmd);
    return;
  }
  const uint32_t tid = (uint32_t)(val >> WORK_TID_SHIFT) & PS_TID_MASK;
  const wal_ba_event e = unpack_ev(val);
  if (val & WORK_F_RX)
    wal_ba_rx_sm(peer, tid, &e);
  else
    wal_ba_tx_sm(peer, tid, &e);
}

// Called from wal_ba_module_init. All four handlers take one value and two pointers, and work
// posted before the registration would find no handler.
void wal_ba_thread_msg_register(void) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_BA_PROBE_MSG, wal_ba_probe_msg_handler);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_BA_RX_LIMIT_MSG, wal_ba_rx_limit_msg_handler);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_BA_LIMIT_MSG, wal_ba_limit_msg_handler);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_BA_WORK_MSG, wal_ba_work_msg_handler);
}
