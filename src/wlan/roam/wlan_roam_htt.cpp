// The HTT hold of a handoff: a notification client of the handoff that
// turns the offload manager's HTT hook 0 on while a vdev roams, keeps its
// messages and releases them when the host has taken the new AP over.
#include "wlan/roam/wlan_roam_htt.h"

#include <string.h>

#include "hostif/htt/htt_api.h"
#include "hostif/htt/htt_wire.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_thread.h"
#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/roam/wlan_roam.h"
#include "wlan/roam/wlan_roam_thread.h"

namespace {
// HTT target-to-host types the hold looks at.
enum : uint8_t {
  T_RX_IND = 2, T_PEER_MAP = 3, T_PEER_UNMAP = 4, T_ADDBA = 6, T_RX_FRAG = 10, T_SEC_IND = 11, T_RX_PN = 16,
  T_RX_IN_ORD = 18, T_FLOW_MAP = 24, T_FLOW_UNMAP = 25,
};
enum : uint32_t {
  FLOW_WORDS_BYTES = 16,       // word 0 and the three identifying words
  FLOW_INFO_VDEVS = 16,
  DATA_PASS_BITS = 0xc0,       // bits 6 and 7 of word 1's second byte
  SUB_IN_ORD = 18,
};

struct lock_guard {
  cmnos_rmutex_t* m;
  explicit lock_guard(cmnos_rmutex_t* l) : m(l) { cmnos_rmutex_lock(m); }
  ~lock_guard() { cmnos_rmutex_unlock(m); }
};

bool is_ctrl(uint8_t t) {
  return t == T_PEER_MAP || t == T_PEER_UNMAP || t == T_ADDBA || t == T_SEC_IND || t == T_FLOW_MAP ||
         t == T_FLOW_UNMAP;
}
bool is_data(uint8_t t) { return t == T_RX_IND || t == T_RX_FRAG || t == T_RX_PN || t == T_RX_IN_ORD; }
uint16_t peer_of(const uint8_t* copy) { return wlan_get_le16(copy + 2); }

wlan_roam_htt_module* module_htt() {
  wlan_roam_module* m = wlan_roam_module_get();
  return m ? m->htt : nullptr;
}

void node_free(wlan_roam_htt_node* n) {
  n->used = 0;
  n->next = nullptr;
}

// Unlinks `n` (preceded by `prev`, none for the head) from a control list.
void unlink(wlan_roam_htt_node** head, wlan_roam_htt_node** tail, wlan_roam_htt_node* prev, wlan_roam_htt_node* n) {
  if (prev)
    prev->next = n->next;
  else
    *head = n->next;
  if (tail && *tail == n) *tail = prev;
  n->next = nullptr;
}

// A held peer map of `peer` in a list, with its predecessor.
wlan_roam_htt_node* find_map(wlan_roam_htt_node* head, uint16_t peer, wlan_roam_htt_node** prev_out) {
  wlan_roam_htt_node* prev = nullptr;
  for (wlan_roam_htt_node* n = head; n; prev = n, n = n->next)
    if (n->type == T_PEER_MAP && peer_of(n->copy) == peer) {
      if (prev_out) *prev_out = prev;
      return n;
    }
  return nullptr;
}

bool flow_words_equal(const uint8_t* a, const uint8_t* b) { return memcmp(a + 4, b + 4, 12) == 0; }

// A copy goes to the host on its endpoint; a missing block loses it (logged).
void send_copy(wlan_roam_htt_module* m, const uint8_t* copy, uint32_t len, uint32_t tag) {
  if (!htt_tgt_hif_svc_is_endpoint_valid(tag)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam HTT: endpoint %u gone, held type %u lost", tag, copy[0]);
    ++m->lost;
    return;
  }
  uint8_t* block = htt_tgt_hif_svc_msg_alloc(HTT_T2H_RESERVE + len, tag);
  if (!block) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam HTT: no block for held type %u (%u bytes), lost", copy[0], len);
    ++m->lost;
    return;
  }
  memcpy(htt_tgt_blk_msg(block), copy, len);
  ++m->released;
  htt_tgt_hif_svc_msg_to_host(block, htt_tgt_blk_msg(block), len, tag);
}

void filter_update(wlan_roam_htt_module* m) {
  htt_tgt_hif_svc_t2h_filter_enable(m->hooks ? 1 : 0, WLAN_ROAM_HTT_FILTER_BIT);
}

void hook_on(wlan_roam_htt_vdev* r) {
  wlan_roam_htt_module* m = r->module;
  if (r->hook_active) return;
  if (!offldmgr_get_ctx()) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam HTT: no offload manager, vdev %u not held", r->vdev_id);
    return;
  }
  (void)_offldmgr_register_htt_offload(WLAN_ROAM_HTT_HOOK_ID, wlan_roam_htt_hook, m);
  ++m->hooks;
  r->hook_active = 1;
  filter_update(m);
}

void hook_off(wlan_roam_htt_vdev* r) {
  wlan_roam_htt_module* m = r->module;
  if (!r->hook_active) return;
  r->hook_active = 0;
  if (m->hooks) --m->hooks;
  filter_update(m);
  _offldmgr_deregister_htt_offload(WLAN_ROAM_HTT_HOOK_ID);
}

void clear_counters(wlan_roam_htt_vdev* r) {
  r->matched = r->matched_not18 = 0;
  r->reported = 0;
  r->heap_exhausted = 0;
}

void drop_list(wlan_roam_htt_module* m, wlan_roam_htt_node** head) {
  for (wlan_roam_htt_node* n = *head; n;) {
    wlan_roam_htt_node* next = n->next;
    node_free(n);
    ++m->dropped;
    n = next;
  }
  *head = nullptr;
}

// The heap is a bump area: it starts over once no record holds data.
void heap_maybe_reset(wlan_roam_htt_module* m) {
  for (uint32_t i = 0; i < m->rec_count; ++i)
    if (m->recs[i].data_count) return;
  m->heap_used = 0;
}

void drop_data(wlan_roam_htt_vdev* r) {
  r->module->dropped += r->data_count;
  r->data_head = r->data_tail = nullptr;
  r->data_count = 0;
  r->heap_left = WLAN_ROAM_HTT_HEAP_BYTES;
  heap_maybe_reset(r->module);
}

void rec_free(wlan_roam_htt_vdev* r) {
  hook_off(r);
  drop_list(r->module, &r->ctrl_head);
  r->ctrl_tail = nullptr;
  drop_list(r->module, &r->await_unmap);
  drop_data(r);
  r->vdev_id = WLAN_ROAM_HTT_FREE;
  r->roamed = r->after_failure = 0;
  clear_counters(r);
}

void release_type(wlan_roam_htt_vdev* r, uint8_t type) {
  wlan_roam_htt_node* prev = nullptr;
  for (wlan_roam_htt_node* n = r->ctrl_head; n;) {
    wlan_roam_htt_node* next = n->next;
    if (n->type == type) {
      unlink(&r->ctrl_head, &r->ctrl_tail, prev, n);
      send_copy(r->module, n->copy, n->len, n->tag);
      node_free(n);
    } else {
      prev = n;
    }
    n = next;
  }
}

void release_data(wlan_roam_htt_vdev* r) {
  if (!r->data_count) return;
  if (g_wlan_dev && wlan_wow_get_state(g_wlan_dev) == 1) _wow_wakeup_host(0, WLAN_ROAM_HTT_WAKE_REASON, r->vdev_id);
  wlan_roam_htt_blk* b = r->data_head;
  r->data_head = r->data_tail = nullptr;
  r->data_count = 0;
  r->heap_left = WLAN_ROAM_HTT_HEAP_BYTES;
  for (; b; b = b->next) send_copy(r->module, reinterpret_cast<uint8_t*>(b) + WLAN_ROAM_HTT_BLK_HDR, b->len, b->tag);
  heap_maybe_reset(r->module);
}

// The end of a hold: `kind` is the notification (8 ended, 64 synchronised,
// 128 synchronisation failed).
void finish(wlan_roam_htt_vdev* r, uint32_t kind) {
  r->roamed = 0;
  hook_off(r);
  release_type(r, T_FLOW_UNMAP);
  release_type(r, T_PEER_UNMAP);
  if (kind == WLAN_ROAM_NOTIF_SYNC_DONE) {
    release_type(r, T_PEER_MAP);
    release_type(r, T_FLOW_MAP);
    release_type(r, T_SEC_IND);
    release_type(r, T_ADDBA);
    r->after_failure = 0;
  } else {
    r->after_failure = 1;
  }
  release_data(r);
  if (!r->after_failure) {
    rec_free(r);
    return;
  }
  // The new AP's peer maps wait for the unmaps the failed handoff brings;
  // the rest concerned peers the host never gets.
  wlan_roam_htt_node* prev = nullptr;
  for (wlan_roam_htt_node* n = r->ctrl_head; n;) {
    wlan_roam_htt_node* next = n->next;
    unlink(&r->ctrl_head, &r->ctrl_tail, prev, n);
    if (n->type == T_PEER_MAP) {
      n->next = r->await_unmap;
      r->await_unmap = n;
    } else {
      WLAN_MSG(MSG_LEGACY_MED, "roam HTT: vdev %u handoff failed, held type %u dropped", r->vdev_id, n->type);
      node_free(n);
      ++r->module->dropped;
    }
    n = next;
  }
  if (!r->await_unmap) {
    rec_free(r);
    return;
  }
  WLAN_MSG(MSG_LEGACY_MED, "roam HTT: vdev %u keeps held peer maps until their unmap", r->vdev_id);
  hook_on(r);
}

wlan_roam_htt_vdev* rec_take(wlan_roam_htt_module* m, uint32_t vdev_id) {
  if (wlan_roam_htt_vdev* r = wlan_roam_htt_find(m, vdev_id)) return r;
  for (uint32_t i = 0; i < m->rec_count; ++i) {
    wlan_roam_htt_vdev* r = &m->recs[i];
    if (r->vdev_id != WLAN_ROAM_HTT_FREE) continue;
    r->vdev_id = (uint8_t)vdev_id;
    return r;
  }
  return nullptr;
}

// A peer map left the held lists: the MLME hears of the unmap once no other
// held map of the peer is left.
void map_gone(wlan_roam_htt_vdev* r, uint16_t peer) {
  if (find_map(r->ctrl_head, peer, nullptr) || find_map(r->await_unmap, peer, nullptr)) return;
  (void)wlan_mlme_peer_unmap_resp(1, &peer);
}

int ctrl_rules(wlan_roam_htt_vdev* r, uint8_t type, const uint8_t* msg, uint32_t len, uint32_t tag) {
  if ((type == T_PEER_MAP || type == T_PEER_UNMAP || type == T_SEC_IND) && msg[1] != r->vdev_id) return 0;
  const uint16_t peer = peer_of(msg);
  switch (type) {
    case T_PEER_MAP:
      return wlan_roam_htt_ctrl_msg_save(r, type, msg, len, tag) == 0 ? (int)WLAN_ROAM_HTT_HELD : 0;
    case T_PEER_UNMAP: {
      wlan_roam_htt_node* prev = nullptr;
      if (wlan_roam_htt_node* n = find_map(r->await_unmap, peer, &prev)) {
        unlink(&r->await_unmap, nullptr, prev, n);
        node_free(n);
        ++r->module->dropped;
        map_gone(r, peer);
        if (r->after_failure && !r->await_unmap) rec_free(r);
        return WLAN_ROAM_HTT_HELD;
      }
      if (r->after_failure) return 0;
      if (wlan_roam_htt_node* n = find_map(r->ctrl_head, peer, &prev)) {
        unlink(&r->ctrl_head, &r->ctrl_tail, prev, n);
        node_free(n);
        ++r->module->dropped;
        // The peer's security indications go with it.
        wlan_roam_htt_node* p = nullptr;
        for (wlan_roam_htt_node* s = r->ctrl_head; s;) {
          wlan_roam_htt_node* next = s->next;
          if (s->type == T_SEC_IND && peer_of(s->copy) == peer) {
            unlink(&r->ctrl_head, &r->ctrl_tail, p, s);
            node_free(s);
            ++r->module->dropped;
          } else {
            p = s;
          }
          s = next;
        }
        map_gone(r, peer);
        return WLAN_ROAM_HTT_HELD;
      }
      return wlan_roam_htt_ctrl_msg_save(r, type, msg, len, tag) == 0 ? (int)WLAN_ROAM_HTT_HELD : 0;
    }
    case T_SEC_IND:
      if (!find_map(r->ctrl_head, peer, nullptr)) return 0;
      return wlan_roam_htt_ctrl_msg_save(r, type, msg, len, tag) == 0 ? (int)WLAN_ROAM_HTT_HELD : 0;
    case T_ADDBA:
      return wlan_roam_htt_ctrl_msg_save(r, type, msg, len, tag) == 0 ? (int)WLAN_ROAM_HTT_HELD : 0;
    case T_FLOW_MAP: {
      if (len < FLOW_WORDS_BYTES || r->vdev_id >= FLOW_INFO_VDEVS) return 0;
      uint32_t w[3] = {};
      if (!wal_tx_flow_ctrl_get_flow_info(r->vdev_id, &w[0], &w[1], &w[2])) {
        WLAN_MSG(MSG_LEGACY_ERROR, "roam HTT: vdev %u has no transmit flow, flow map passes", r->vdev_id);
        return 0;
      }
      if (wlan_get_le32(msg + 4) != w[0] || wlan_get_le32(msg + 8) != w[1] || wlan_get_le32(msg + 12) != w[2])
        return 0;
      return wlan_roam_htt_ctrl_msg_save(r, type, msg, len, tag) == 0 ? (int)WLAN_ROAM_HTT_HELD : 0;
    }
    case T_FLOW_UNMAP: {
      if (len < FLOW_WORDS_BYTES) return 0;
      wlan_roam_htt_node* prev = nullptr;
      for (wlan_roam_htt_node* n = r->ctrl_head; n; prev = n, n = n->next)
        if (n->type == T_FLOW_MAP && flow_words_equal(n->copy, msg)) {
          unlink(&r->ctrl_head, &r->ctrl_tail, prev, n);
          node_free(n);
          r->module->dropped += 2;
          return WLAN_ROAM_HTT_HELD;
        }
      return wlan_roam_htt_ctrl_msg_save(r, type, msg, len, tag) == 0 ? (int)WLAN_ROAM_HTT_HELD : 0;
    }
    default:
      return 0;
  }
}

void check_conditions(wlan_roam_htt_vdev* r) {
  uint32_t cond = 0;
  if (r->heap_exhausted)
    cond = WLAN_ROAM_HTT_COND_HEAP;
  else if (r->matched_not18 > WLAN_ROAM_HTT_MATCH_LIMIT)
    cond = WLAN_ROAM_HTT_COND_MATCHES;
  else if (r->matched)
    cond = WLAN_ROAM_HTT_COND_MATCH;
  if (!cond || (r->reported & (1u << cond))) return;
  r->reported |= (uint8_t)(1u << cond);
  wlan_roam_post_htt_condition(r->vdev_id, cond);
}

int data_rules(wlan_roam_htt_vdev* r, uint8_t type, const uint8_t* msg, uint32_t len, uint32_t tag) {
  const uint16_t peer = (type == T_RX_IN_ORD || type == T_RX_FRAG) ? wlan_get_le16(msg + 2)
                                                                  : (uint16_t)(msg[1] | (msg[2] << 8));
  if (!find_map(r->ctrl_head, peer, nullptr)) return 0;
  ++r->matched;
  const uint32_t sub = type == T_RX_IN_ORD ? (msg[1] & 0x1fu) : 0;
  if (sub != SUB_IN_ORD) ++r->matched_not18;
  int result = 0;
  if (!(len >= 8 && (msg[5] & DATA_PASS_BITS) == DATA_PASS_BITS)) {
    wlan_roam_htt_module* m = r->module;
    const uint32_t need = len + WLAN_ROAM_HTT_BLK_HDR;
    const uint32_t need_aligned = (need + 7u) & ~7u;
    if (need > r->heap_left || m->heap_used + need_aligned > WLAN_ROAM_HTT_HEAP_BYTES) {
      if (!r->heap_exhausted)
        WLAN_MSG(MSG_LEGACY_ERROR, "roam HTT: vdev %u heap exhausted, type %u of %u bytes passes", r->vdev_id,
                 type, len);
      r->heap_exhausted = 1;
    } else {
      auto* b = reinterpret_cast<wlan_roam_htt_blk*>(m->heap + m->heap_used);
      m->heap_used += need_aligned;
      r->heap_left -= need;
      b->next = nullptr;
      b->tag = (uint8_t)tag;
      b->type = type;
      b->len = (uint16_t)len;
      memcpy(reinterpret_cast<uint8_t*>(b) + WLAN_ROAM_HTT_BLK_HDR, msg, len);
      if (r->data_tail)
        r->data_tail->next = b;
      else
        r->data_head = b;
      r->data_tail = b;
      ++r->data_count;
      result = WLAN_ROAM_HTT_HELD;
    }
  }
  check_conditions(r);
  return result;
}
}  // namespace

wlan_roam_htt_module* wlan_roam_htt_init(uint32_t vdev_slots) {
  if (!vdev_slots) return nullptr;
  // The pool and the heap go to the large arena: the general one is sized for the host's configuration.
  auto* m = static_cast<wlan_roam_htt_module*>(
      cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wlan_roam_htt_module)));
  auto* heap = static_cast<uint8_t*>(
      cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT, WLAN_ROAM_HTT_HEAP_BYTES + 8));
  auto* recs = static_cast<wlan_roam_htt_vdev*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, vdev_slots * sizeof(wlan_roam_htt_vdev)));
  if (!m || !heap || !recs) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam HTT: no memory for %u records, handoffs are not held", vdev_slots);
    return nullptr;
  }
  memset(m, 0, sizeof *m);
  m->heap = reinterpret_cast<uint8_t*>(((uintptr_t)heap + 7u) & ~(uintptr_t)7u);
  m->recs = recs;
  m->rec_count = vdev_slots;
  for (uint32_t i = 0; i < vdev_slots; ++i) {
    memset(&recs[i], 0, sizeof recs[i]);
    recs[i].vdev_id = WLAN_ROAM_HTT_FREE;
    recs[i].module = m;
    recs[i].heap_left = WLAN_ROAM_HTT_HEAP_BYTES;
  }
  cmnos_rmutex_init(&m->lock);
  return m;
}

void wlan_roam_htt_vdev_attach(wlan_roam_htt_module* m) {
  if (!m) return;
  lock_guard g(&m->lock);
  if (m->reg_count++ == 0)
    wlan_roam_notify_register(WLAN_ROAM_HTT_MODULE, WLAN_ROAM_HTT_NOTIF_MASK, WLAN_THREAD_BE,
                              _wlan_roam_htt_roam_evt_handler, m);
}

void wlan_roam_htt_vdev_detach(wlan_roam_htt_module* m, uint32_t vdev_id) {
  if (!m) return;
  lock_guard g(&m->lock);
  // A vdev that goes takes what it held with it.
  if (wlan_roam_htt_vdev* r = wlan_roam_htt_find(m, vdev_id)) rec_free(r);
  if (m->reg_count && --m->reg_count == 0)
    wlan_roam_notify_deregister(WLAN_ROAM_HTT_MODULE, _wlan_roam_htt_roam_evt_handler);
}

wlan_roam_htt_vdev* wlan_roam_htt_find(wlan_roam_htt_module* m, uint32_t vdev_id) {
  if (!m || vdev_id >= WLAN_ROAM_HTT_FREE) return nullptr;
  for (uint32_t i = 0; i < m->rec_count; ++i)
    if (m->recs[i].vdev_id == vdev_id) return &m->recs[i];
  return nullptr;
}

int wlan_roam_htt_ctrl_msg_save(wlan_roam_htt_vdev* r, uint32_t type, const uint8_t* msg, uint32_t len,
                                uint32_t tag) {
  if (!r || !msg) return -1;
  if (len > WLAN_ROAM_HTT_COPY_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam HTT: type %u of %u bytes too long to hold, passes", type, len);
    return -1;
  }
  wlan_roam_htt_node* n = nullptr;
  for (wlan_roam_htt_node& c : r->module->nodes)
    if (!c.used) {
      n = &c;
      break;
    }
  if (!n) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam HTT: no node left, type %u of vdev %u passes", type, r->vdev_id);
    return -1;
  }
  n->used = 1;
  n->next = nullptr;
  n->tag = (uint8_t)tag;
  n->type = (uint8_t)type;
  n->len = (uint8_t)len;
  memcpy(n->copy, msg, len);
  if (r->ctrl_tail)
    r->ctrl_tail->next = n;
  else
    r->ctrl_head = n;
  r->ctrl_tail = n;
  return 0;
}

uint32_t _wlan_roam_htt_roam_evt_handler(void* ctx, const uint8_t* record) {
  auto* m = static_cast<wlan_roam_htt_module*>(ctx);
  if (!m || !record) return 0;
  const uint32_t type = wlan_get_le32(record), vdev_id = wlan_get_le32(record + 4);
  lock_guard g(&m->lock);
  wlan_roam_htt_vdev* r = rec_take(m, vdev_id);
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam HTT: no record left for vdev %u (notification %u)", vdev_id, type);
    return 0;
  }
  switch (type) {
    case WLAN_ROAM_NOTIF_ROAMED:
      r->roamed = 1;
      break;
    case WLAN_ROAM_NOTIF_HO_START:
      // A roamed vdev whose host never synchronised still holds data: it goes up first.
      if (r->data_count) {
        WLAN_MSG(MSG_LEGACY_ERROR, "roam HTT: vdev %u starts a handoff with %u held data messages, released",
                 r->vdev_id, r->data_count);
        hook_off(r);  // not held again on the way up
        release_data(r);
      }
      drop_list(m, &r->ctrl_head);
      r->ctrl_tail = nullptr;
      // A new handoff holds again; maps of the failed one still wait for their unmap.
      r->after_failure = 0;
      [[fallthrough]];
    case WLAN_ROAM_NOTIF_HO_RESTART:
      if (!r->hook_active) hook_on(r);
      clear_counters(r);
      break;
    case WLAN_ROAM_NOTIF_HO_END:
      if (!r->roamed || wlan_get_le32(record + 8)) finish(r, type);
      break;
    case WLAN_ROAM_NOTIF_SYNC_DONE:
    case WLAN_ROAM_NOTIF_SYNC_FAIL:
      finish(r, type);
      break;
    default:
      break;
  }
  // A record the notification left without anything to do goes back.
  if (r->vdev_id != WLAN_ROAM_HTT_FREE && !r->hook_active && !r->roamed && !r->ctrl_head && !r->await_unmap &&
      !r->data_count)
    rec_free(r);
  return 0;
}

int wlan_roam_htt_hook(uint8_t* msg, uint32_t len, uint32_t tag) {
  wlan_roam_htt_module* m = module_htt();
  if (!m || !msg || len < 4) return 0;
  const uint8_t type = msg[0];
  if (!is_ctrl(type) && !is_data(type)) return 0;
  lock_guard g(&m->lock);
  for (uint32_t i = 0; i < m->rec_count; ++i) {
    wlan_roam_htt_vdev* r = &m->recs[i];
    if (r->vdev_id == WLAN_ROAM_HTT_FREE || !r->hook_active) continue;
    int res = 0;
    if (r->after_failure)
      res = type == T_PEER_UNMAP ? ctrl_rules(r, type, msg, len, tag) : 0;
    else if (is_ctrl(type))
      res = ctrl_rules(r, type, msg, len, tag);
    else
      res = data_rules(r, type, msg, len, tag);
    if (res == WLAN_ROAM_HTT_HELD) return res;
  }
  return 0;
}
