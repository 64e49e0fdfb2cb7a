// Interim definitions of the lower MAC's local-frame, host-frame, beacon and
// crypto-engine paths: each records what it is given (interim_mgmt.h) and
// gives the frame's buffer back as the lower MAC's completion would.
#include "wal/core/interim_mgmt.h"

#include <string.h>

#include "os/cmnos_thread.h"
#include "os/wlan_data.h"
#include "wal/core/obj/wal_soc_dev.h"

WLAN_BSS interim_wal_mgmt_state interim_wal_mgmt;

namespace {
struct interim_wal_mgmt_hooks {
  wal_mgmt_txcomp_fn host[WAL_MAX_MACS];
  wal_local_txcomp_evt_fn local[WAL_MAX_MACS];
  wal_crypto_test_cb crypto;
  wal_vdev_beacon_state beacon[16];
};
WLAN_BSS interim_wal_mgmt_hooks interim_hooks;
WLAN_BSS cmnos_rmutex_t interim_lock;
WLAN_BSS uint32_t interim_lock_ready;

void lock() {
  if (!__atomic_exchange_n(&interim_lock_ready, 1, __ATOMIC_ACQ_REL)) cmnos_rmutex_init(&interim_lock);
  cmnos_rmutex_lock(&interim_lock);
}
void unlock() { cmnos_rmutex_unlock(&interim_lock); }

uint32_t pdev_index(const wal_pdev* p) { return p && p->pdev_id < WAL_MAX_MACS ? p->pdev_id : 0; }

// Records a send; true when the knob refuses it.
bool record(uint32_t how, wal_pdev* pdev, void* peer, uint32_t tid, uint32_t rate, uint32_t desc, uint32_t retries,
            const uint8_t* bytes, uint32_t len) {
  lock();
  interim_wal_mgmt_state& s = interim_wal_mgmt;
  if (s.refuse) {
    --s.refuse;
    unlock();
    return true;
  }
  interim_wal_frame& f = s.frames[s.sends % INTERIM_WAL_FRAMES];
  f.how = how;
  f.pdev_id = pdev_index(pdev);
  f.wal_peer = peer;
  f.tid = tid;
  f.rate = rate;
  f.desc = desc;
  f.retries = retries;
  f.len = len;
  memset(f.bytes, 0, sizeof f.bytes);
  if (bytes) memcpy(f.bytes, bytes, len < INTERIM_WAL_FRAME_BYTES ? len : INTERIM_WAL_FRAME_BYTES);
  ++s.sends;
  unlock();
  return false;
}

// The lower MAC is done with an accepted frame: a host-message buffer goes
// back to its HTC endpoint as a receive buffer, a management buffer to its list.
void give_back(wlan_buf_desc* b) {
  if (!b) return;
  const uint8_t kind = wlan_buf_block_kind(b->block);
  if (kind == WLAN_BUF_KIND_MGMT || kind == WLAN_BUF_KIND_SMALL) {
    wlan_buf_recycle_buffers(b);
  } else {
    b->data = b->block + WLAN_BUF_LARGE_DATA_OFFSET;
    b->length = WLAN_BUF_LARGE_CAPACITY;
    b->next = nullptr;
    wlan_buf_htc_return_buffers(wlan_buf_block_endpoint(b->block), b);
  }
}

}  // namespace

const interim_wal_frame* interim_wal_mgmt_frame(uint32_t n) {
  const interim_wal_mgmt_state& s = interim_wal_mgmt;
  if (n >= s.sends || s.sends - n > INTERIM_WAL_FRAMES) return nullptr;
  return &s.frames[n % INTERIM_WAL_FRAMES];
}

// Stands in for the pdev's completion slots.
void wal_pdev_set_mgmt_txcomp_handlers(wal_pdev* pdev, wal_mgmt_txcomp_fn host, wal_local_txcomp_evt_fn local) {
  const uint32_t i = pdev_index(pdev);
  interim_hooks.host[i] = host;
  interim_hooks.local[i] = local;
}
wal_mgmt_txcomp_fn wal_pdev_get_mgmt_txcomp_handler(wal_pdev* pdev) { return interim_hooks.host[pdev_index(pdev)]; }

void interim_wal_local_complete(uint32_t mac, const uint8_t* record64, wlan_buf_desc* frame) {
  if (mac < WAL_MAX_MACS && interim_hooks.local[mac]) interim_hooks.local[mac](record64, frame);
}

// Stand in for the per-MSDU records: the knob's mode, a record that carries the value.
uint32_t wal_mgmt_record_mode(wal_pdev*) { return interim_wal_mgmt.record_mode; }
const uint8_t* wal_mgmt_current_record(wal_pdev*, uint32_t value) {
  alignas(4) static WLAN_BSS uint8_t rec[64];
  memset(rec, 0, sizeof rec);
  const uint32_t hdr = 0x329u << 16 | 60;
  memcpy(rec, &hdr, 4);
  memcpy(rec + 4, &value, 4);
  return rec;
}

// Stand in for the beacon state and the buffer sends of host-managed vdevs.
wal_vdev_beacon_state* wal_vdev_beacon_state_of(wal_vdev* v) {
  return v && v->vdev_id < 16 ? &interim_hooks.beacon[v->vdev_id] : nullptr;
}
int wal_beacon_send(wal_vdev* v, wlan_buf_desc* buf) {
  if (record(INTERIM_WAL_SEND_BEACON, v ? v->pdev : nullptr, nullptr, 18, WAL_RATE_DEFAULT, 0, 0, buf->data,
             buf->length))
    return -1;
  give_back(buf);
  return 0;
}
// Stand in for rate control's chain masks: one chain.
uint32_t wal_rc_get_tx_chainmask(wal_pdev*, uint32_t) { return 1; }
uint32_t wal_rc_get_pdev_tx_chainmask_4_rc(wal_pdev*, uint32_t) { return 1; }

// Stand in for the crypto engine: the request is recorded and its data
// comes back unchanged through the completion callback.
void wal_crypto_test_set_callback(wal_crypto_test_cb cb) { interim_hooks.crypto = cb; }
uint32_t wal_crypto_engine_mode(wal_pdev*) { return interim_wal_mgmt.engine_mode; }
void wal_crypto_engine_prepare(wal_pdev*, uint32_t) {
  // The mode register and the engine memory (0x17000 to 0x18ffc, one word each).
  interim_wal_mgmt.engine_writes = 1 + (0x19000 - 0x17000) / 4;
}
int wal_crypto_test_post(wal_pdev*, uint32_t vdev_id, uint32_t, const uint8_t* key_entry, const uint8_t* frame,
                         uint32_t hdr_len, uint32_t data_len, uint64_t pn) {
  interim_wal_mgmt_state& s = interim_wal_mgmt;
  ++s.crypto_posts;
  memcpy(s.key_entry, key_entry, sizeof s.key_entry);
  s.hdr_len = hdr_len;
  s.data_len = data_len;
  s.pn = pn;
  if (interim_hooks.crypto) interim_hooks.crypto(vdev_id, frame + hdr_len, data_len);
  return 0;
}

// ---- the lower-MAC peer of key installation ----
WLAN_BSS interim_wal_key_peer interim_wal_key_peers[INTERIM_WAL_KEY_PEERS];

interim_wal_key_peer* interim_wal_key_peer_of(wal_peer* p) {
  if (!p) return nullptr;
  interim_wal_key_peer* free_rec = nullptr;
  for (interim_wal_key_peer& r : interim_wal_key_peers) {
    if (r.peer == p) return &r;
    if (!r.peer && !free_rec) free_rec = &r;
  }
  if (free_rec) {
    *free_rec = {};
    free_rec->peer = p;
  }
  return free_rec;
}
// Stand in for the lower-MAC peer's data-event notifiers.
int wal_peer_register_data_notif(wal_peer* p, uint32_t mask, wal_peer_data_notif_fn fn, void* ctx) {
  interim_wal_key_peer* r = interim_wal_key_peer_of(p);
  if (!r) return -1;
  r->fn = fn;
  r->ctx = ctx;
  r->mask = mask;
  return 0;
}
int wal_peer_unregister_data_notif(wal_peer* p, uint32_t, wal_peer_data_notif_fn fn, void* ctx) {
  interim_wal_key_peer* r = interim_wal_key_peer_of(p);
  if (!r || r->fn != fn || r->ctx != ctx) return -1;
  r->fn = nullptr;
  r->ctx = nullptr;
  r->mask = 0;
  return 0;
}
void wal_peer_deliver_data_event(wal_peer* p, uint32_t event, const void*) {
  interim_wal_key_peer* r = interim_wal_key_peer_of(p);
  if (!r) return;
  ++r->events;
  r->last_event = event;
  if (r->fn && (r->mask & event)) r->fn(p, event, r->ctx);
}
void interim_wal_peer_raise(wal_peer* p, uint32_t event) { wal_peer_deliver_data_event(p, event, nullptr); }
