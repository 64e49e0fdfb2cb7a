// The supplicant's context, its operation tables and its thread message.
//
// The device initialisation fills the three tables and creates the context
// through context-ops slot 0. Callers on other threads reach the session
// through thread message 53 on "WLAN BE": kind 0 starts a session from a
// copy of the request, kind 1 carries a host status change. The EAPOL
// receive hook of the offload manager feeds received frames to the engine.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_frm_ops.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/m1_m4_frame.h"
#include "wlan/suppl/mywpa_common.h"
#include "wlan/suppl/suppl_auth.h"
#include "wlan/suppl/suppl_fils.h"
#include "wlan/suppl/suppl_pmk_cache.h"

CMNOS_ASSERT_FILE("suppl_thread");

namespace {
WLAN_BSS suppl_ctx* g_suppl_ctx;
WLAN_BSS suppl_op_fn* g_suppl_tables[3];
WLAN_BSS suppl_op_fn g_suppl_frame_ops[SUPPL_FRAME_OPS];
WLAN_BSS uint16_t g_suppl_log_seq;

enum : uint32_t { kLogStart = 0x9a9a8001, kLogStatus = 0x9a9a8002, kLogEapolRx = 0x891a8018, kLogWake = 0x891a8019 };

template <typename F>
suppl_op_fn op(F f) {
  return reinterpret_cast<suppl_op_fn>(f);
}

// The PMK-cache add of connection management: a host-format record.
int conn_pmk_cache_add(wlan_vdev*, const uint8_t* rec) {
  suppl_pmk_cache_req r;
  memcpy(r.b, rec, sizeof r.b);
  const uint32_t st = _suppl_pmk_cache_add(&r);
  memset(&r, 0, sizeof r);
  return st == 0 ? 0 : -1;
}
// The cache's identifier of FILS entries: the realm hash of the MLME's
// configuration.
uint16_t fils_cache_id(const wlan_vdev* v) {
  const wlan_mlme_ctx* m = v ? v->mlme : nullptr;
  return m ? (uint16_t)(m->cfg.fils_cache_id[0] << 8 | m->cfg.fils_cache_id[1]) : 0;
}
// A lookup record by BSSID (lookup flag 0) or by SSID and cache id.
uint32_t lookup(suppl_pmk_cache_req* r) { return suppl_ctx_get() ? suppl_pmk_cache_lookup_ctx(r) : 0; }

int conn_pmk_find_by_aa(wlan_vdev*, const uint8_t* aa, uint8_t pmkid[16], uint8_t pmk[48], uint32_t* pmk_len) {
  if (!aa || !pmkid || !pmk || !pmk_len) return -1;
  suppl_pmk_cache_req r = {};
  suppl_pmk_rec_put(&r, SUPPL_PMK_REC_LOOKUP, SUPPL_PMK_LOOKUP_BSSID);
  suppl_pmk_rec_set_bssid(&r, aa);
  int rc = -1;
  if (lookup(&r)) {
    const uint32_t n = suppl_pmk_rec_get(&r, SUPPL_PMK_REC_PMK_LEN);
    const uint32_t id_len = suppl_pmk_rec_get(&r, SUPPL_PMK_REC_PMKID_LEN);
    // The request's PMK is at most 48 bytes (Suite B 192); a longer one is
    // not this AKM's and is not used.
    if (n <= 48 && (n || id_len == SUPPL_PMKID_LEN)) {
      memset(pmkid, 0, SUPPL_PMKID_LEN);
      if (id_len == SUPPL_PMKID_LEN) memcpy(pmkid, r.b + SUPPL_PMK_REC_PMKID, SUPPL_PMKID_LEN);
      memcpy(pmk, r.b + SUPPL_PMK_REC_PMK, n);
      *pmk_len = n;
      rc = 0;
    }
  }
  memset(&r, 0, sizeof r);
  return rc;
}

int conn_pmk_find_by_ssid(wlan_vdev* v, const uint8_t* ssid, uint32_t ssid_len, uint8_t pmkid[16]) {
  if (!ssid || !pmkid || ssid_len > SUPPL_SSID_MAX) return -1;
  suppl_pmk_cache_req r = {};
  suppl_pmk_rec_put(&r, SUPPL_PMK_REC_LOOKUP, SUPPL_PMK_LOOKUP_SSID);
  suppl_pmk_rec_put(&r, SUPPL_PMK_REC_SSID_LEN, ssid_len);
  memcpy(r.b + SUPPL_PMK_REC_SSID, ssid, ssid_len);
  suppl_pmk_rec_put(&r, SUPPL_PMK_REC_CACHE_ID, fils_cache_id(v));
  int rc = -1;
  if (lookup(&r) && suppl_pmk_rec_get(&r, SUPPL_PMK_REC_PMKID_LEN) == SUPPL_PMKID_LEN) {
    memcpy(pmkid, r.b + SUPPL_PMK_REC_PMKID, SUPPL_PMKID_LEN);
    rc = 0;
  }
  memset(&r, 0, sizeof r);
  return rc;
}

void conn_update_ssid_pmk_cache(wlan_vdev* v, const uint8_t* peer, const uint8_t* ssid, uint32_t len) {
  suppl_update_ssid_pmk_cache(v, peer, ssid, len);
}

// The MLME's FT checks of an authentication response (with the session's
// RIC) and of a reassociation response.
int conn_ft_auth_check(wlan_vdev*, const uint8_t* peer, const uint8_t* ies, uint32_t len, const uint8_t* ric,
                       uint32_t ric_len) {
  suppl_ctx* ctx = suppl_ctx_get();
  return ctx ? suppl_ft_auth_resp(ctx, ies, len, ric_len ? ric : nullptr, ric_len, peer) : -1;
}
int conn_ft_reassoc_check(wlan_vdev*, const uint8_t* peer, const uint8_t* ies, uint32_t len) {
  suppl_ctx* ctx = suppl_ctx_get();
  return ctx ? _suppl_frmparse_reassoc_ftie(ctx, ies, len, peer) : -1;
}

// The FILS Session and Key Confirmation elements of the reassociation
// request; the station's key authenticator then passes the wipe hook (it
// stays for a retransmitted request).
uint8_t* conn_fils_assoc_ies(const uint8_t* peer, uint8_t* pos) {
  suppl_session* s = suppl_session_find(suppl_ctx_get(), peer);
  if (!s || !pos) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: no FILS session for the request's elements");
    return pos;
  }
  suppl_fils_area* f = &s->mode.fils;
  const uint32_t n = f->key_auth_len <= sizeof f->sta_key_auth ? f->key_auth_len : 0u;
  *pos++ = 255;
  *pos++ = 9;
  *pos++ = 4;
  memcpy(pos, f->fils_session, sizeof f->fils_session);
  pos += sizeof f->fils_session;
  *pos++ = 255;
  *pos++ = (uint8_t)(n + 1);
  *pos++ = 3;
  memcpy(pos, f->sta_key_auth, n);
  pos += n;
  suppl_key_wipe(f->sta_key_auth, n);
  return pos;
}

// The FILS elements of a (re)association response.
uint32_t conn_fils_rsp_elem(const uint8_t* peer, uint32_t ext, const uint8_t* elem, uint32_t avail, uint32_t gk_len) {
  switch (ext) {
    case 3: return suppl_parse_fils_key_confirm_ie(elem, peer);
    case 4: return suppl_frmparse_fils_session(elem, peer);
    case 7: return suppl_parse_fils_key_delivery_ie(elem, avail, gk_len, peer);
    default: return 0;
  }
}

wlan_conn_suppl_ops conn_suppl_ops(void) {
  wlan_conn_suppl_ops o;
  o.pmk_cache_add = conn_pmk_cache_add;
  o.pmk_find_by_ssid = conn_pmk_find_by_ssid;
  o.pmk_find_by_aa = conn_pmk_find_by_aa;
  o.update_ssid_pmk_cache = conn_update_ssid_pmk_cache;
  o.ft_auth_check = conn_ft_auth_check;
  o.ft_reassoc_check = conn_ft_reassoc_check;
  o.fils_auth_rx = suppl_fils_auth_rsp;
  o.fils_assoc_ies = conn_fils_assoc_ies;
  o.fils_rsp_elem = conn_fils_rsp_elem;
  o.fils_encrypt = suppl_encrypt_reassoc_fils;
  o.fils_decrypt = suppl_decrypt_reassoc_fils;
  o.fils_start = suppl_auth_init_fils;
  return o;
}
const wlan_conn_suppl_ops kConnSupplOps = conn_suppl_ops();
wlan_frm_suppl_ops frm_suppl_ops(void) {
  wlan_frm_suppl_ops o;
  o.get_auth_fils = suppl_frmgen_get_auth_fils;
  return o;
}
const wlan_frm_suppl_ops kFrmSupplOps = frm_suppl_ops();

uint32_t suppl_eapol_rx_hook(void* ctx, uint8_t* frame, uint32_t len, uint32_t rx_flags) {
  return suppl_eapol_rx(ctx, frame, len, rx_flags);
}
}  // namespace

void* suppl_mem_alloc(uint32_t size) {
  return cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, size);
}

suppl_op_fn* suppl_frame_ops_table(void) { return g_suppl_tables[0]; }
suppl_op_fn* suppl_auth_ops_table(void) { return g_suppl_tables[1]; }
suppl_op_fn* suppl_ctx_ops_table(void) { return g_suppl_tables[2]; }

void* wlan_suppl_module_init(wlan_dev* dev) {
  suppl_op_fn* frame_ops = g_suppl_frame_ops;
  auto* auth = static_cast<suppl_op_fn*>(suppl_mem_alloc(SUPPL_AUTH_OPS * sizeof(suppl_op_fn)));
  auto* ctxo = static_cast<suppl_op_fn*>(suppl_mem_alloc(SUPPL_CTX_OPS * sizeof(suppl_op_fn)));
  if (!auth || !ctxo) return nullptr;
  const suppl_op_fn f[SUPPL_FRAME_OPS] = {
      op(eapol_key_m1_process), op(eapol_key_m3_process),   op(eapol_key_mic_check),
      op(eapol_key_m2_build),   op(eapol_key_reply_build),  op(eapol_key_derive_ptk),
      op(suppl_key_wipe),       op(eapol_key_classify),     op(eapol_key_data_decrypt)};
  const suppl_op_fn a[SUPPL_AUTH_OPS] = {
      op(suppl_session_alloc), op(suppl_session_find),    op(suppl_on_timeout),
      op(suppl_session_free),  op(suppl_on_pmk_ready),    op(suppl_on_m1),
      op(suppl_st_m1_rcvd),    op(suppl_st_wait_m3),      op(suppl_st_wait_gtk),
      op(suppl_on_m3_or_group), op(suppl_dispatch),       op(suppl_st_init),
      op(suppl_st_wait_m1),    op(suppl_st_done),         op(suppl_random),
      op(suppl_install_keys),  op(suppl_host_status),     op(suppl_arm_countermeasure),
      op(_suppl_get_buf),      op(_suppl_send_eapol),     op(suppl_store_key_material),
      op(suppl_commit_keys),   op(suppl_ft_mde_ies),      op(suppl_ft_check_mde),
      op(suppl_send_m2),       op(suppl_pmkid_cached),    op(suppl_pmk_cache_del_bssid),
      op(suppl_ptk_layout),    op(suppl_dump_key)};
  const suppl_op_fn c[SUPPL_CTX_OPS] = {
      op(suppl_ctx_create),           op(suppl_auth_init_auth_mt),   op(_suppl_auth_proc_recv_frm),
      op(suppl_auth_status_change_evt_mt), op(suppl_set_pmk),        op(suppl_disconnect),
      op(suppl_flush_and_disconnect), op(_suppl_auth_init_ft),       op(suppl_ft_auth_resp),
      op(_suppl_frmparse_reassoc_ftie), op(suppl_get_ft_ies),        op(_suppl_auth_init_cckm),
      op(suppl_cckm_resp),            op(suppl_get_cckm_ie),         op(suppl_pmk_cache_lookup_ctx),
      op(_suppl_pmk_cache_add),       op(_suppl_pmk_cache_del),      op(suppl_pmk_cache_flush),
      op(suppl_ctx_get)};
  memcpy(frame_ops, f, sizeof f);
  memcpy(auth, a, sizeof a);
  memcpy(ctxo, c, sizeof c);
  g_suppl_tables[0] = frame_ops;
  g_suppl_tables[1] = auth;
  g_suppl_tables[2] = ctxo;
  if (dev) {
    dev->suppl_ops[0] = frame_ops;
    dev->suppl_ops[1] = auth;
    dev->suppl_ops[2] = ctxo;
  }
  suppl_ctx* ctx = reinterpret_cast<suppl_ctx_create_fn>(ctxo[SUPPL_CTX_CREATE])(dev, 0, ctxo);
  wlan_conn_suppl_register(&kConnSupplOps);
  wlan_frm_suppl_register(&kFrmSupplOps);
  if (wlan_unit_test_register(SUPPL_UT_MODULE, suppl_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: unit-test module %u not registered", SUPPL_UT_MODULE);
  return ctx;
}

suppl_ctx* suppl_ctx_create(wlan_dev* dev, uint32_t, suppl_op_fn*) {
  auto* ctx = static_cast<suppl_ctx*>(suppl_mem_alloc(sizeof(suppl_ctx)));
  if (!ctx) return nullptr;
  memset(ctx, 0, sizeof *ctx);
  g_suppl_ctx = ctx;
  ctx->device = dev;
  ctx->scratch = static_cast<uint8_t*>(suppl_mem_alloc(SUPPL_SCRATCH_BYTES));
  wlan_thread_msg_handler_register_var_len_buf(WLAN_THREAD_MSG_SUPPL, suppl_thread_msg_handler);
  return ctx;
}

suppl_ctx* suppl_ctx_get(void) { return g_suppl_ctx; }

void suppl_unit_test(uint32_t, const uint32_t*, uint8_t, uint32_t) {}

int suppl_auth_init_auth_mt(suppl_ctx* ctx, const suppl_auth_req* req, wlan_peer* peer) {
  A_ASSERT(req && peer && req->role == SUPPL_ROLE_SUPPLICANT);
  A_ASSERT(req->peer_addr);
  // The variable part: peer address, PMK, the 32-byte block, the element.
  const uint32_t pmk_len = req->pmk ? req->pmk_len : 0;
  const uint32_t ie_len = req->own_ie ? 2u + req->own_ie[1] : 0;
  const uint32_t var = 6 + pmk_len + (req->block32 ? 32 : 0) + ie_len;
  // The element and the PMK length come from the host's configuration: a
  // start that would not fit is refused, not asserted.
  if (SUPPL_AUTH_REQ_WIRE_BYTES + var > SUPPL_START_COPY_MAX || pmk_len > SUPPL_PMK_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: start of %u bytes refused (pmk %u element %u)",
             SUPPL_AUTH_REQ_WIRE_BYTES + var, pmk_len, ie_len);
    return -1;
  }
  auto* m = static_cast<suppl_start_msg*>(
      cmnos_thread_msg_buf_alloc(wlan_thread_get(SUPPL_THREAD), WLAN_THREAD_MSG_SUPPL, sizeof(suppl_start_msg)));
  if (!m) return -1;
  memset(m, 0, sizeof *m);
  m->kind = SUPPL_MSG_START;
  m->ctx = ctx;
  m->peer = peer;
  m->copy = *req;
  uint8_t* p = m->var;
  memcpy(p, req->peer_addr, 6);
  m->copy.peer_addr = p;
  p += 6;
  if (pmk_len) {
    memcpy(p, req->pmk, pmk_len);
    m->copy.pmk = p;
    p += pmk_len;
  } else {
    m->copy.pmk = nullptr;
  }
  if (req->block32) {
    memcpy(p, req->block32, 32);
    m->copy.block32 = p;
    p += 32;
  }
  if (ie_len) {
    memcpy(p, req->own_ie, ie_len);
    m->copy.own_ie = p;
  } else {
    m->copy.own_ie = nullptr;
  }
  m->req = &m->copy;
  WLAN_MSG(MSG_LEGACY_MED, "suppl: 0x%x seq %u akm 0x%x", (uint32_t)kLogStart, ++g_suppl_log_seq, req->akm);
  cmnos_thread_msg_buf_send(wlan_thread_get(SUPPL_THREAD));
  return 0;
}

void suppl_auth_status_change_evt_mt(uint32_t thread, const uint8_t* peer_addr, uint32_t status, uint32_t arg) {
  const int32_t self = cmnos_thread_self_id();
  // The caller names the thread that holds the supplicant's state; a status
  // with no peer, or one naming another thread it is not itself on (no
  // supplicant runs there), is refused.
  if (!peer_addr || (thread != SUPPL_THREAD && self != (int32_t)thread)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: status %u for thread %u from thread %d refused", status, thread, self);
    return;
  }
  WLAN_MSG(MSG_LEGACY_MED, "suppl: 0x%x seq %u peer ..%02x%02x", (uint32_t)kLogStatus, ++g_suppl_log_seq,
           peer_addr[4], peer_addr[5]);
  if (self != (int32_t)thread) {
    auto* m = static_cast<suppl_status_msg*>(
        cmnos_thread_msg_buf_alloc(wlan_thread_get(thread), WLAN_THREAD_MSG_SUPPL, sizeof(suppl_status_msg)));
    if (!m) return;
    memset(m, 0, sizeof *m);
    m->kind = SUPPL_MSG_STATUS;
    m->ctx = g_suppl_ctx;
    memcpy(m->peer_addr, peer_addr, 6);
    m->status = status;
    m->arg = arg;
    cmnos_thread_msg_buf_send(wlan_thread_get(thread));
    return;
  }
  suppl_status_event(g_suppl_ctx, peer_addr, status, arg);
}

void suppl_status_event(suppl_ctx* ctx, const uint8_t* peer_addr, uint32_t status, uint32_t arg) {
  if (!ctx) return;
  if (status == 0) {
    _suppl_auth_proc_recv_frm(ctx, peer_addr, nullptr, 0, SUPPL_EV_PMK_READY, arg);
    // A fast transition (FT, CCKM, FILS) ends its exchange with the keys
    // pending and no handshake to follow: the connection, once the new peer
    // exists, is when they are installed.
    suppl_session* s = suppl_session_find(ctx, peer_addr);
    const bool fils = s && (s->akm & (WPA_KEY_MGMT_FILS_SHA256 | WPA_KEY_MGMT_FILS_SHA384 |
                                      WPA_KEY_MGMT_FT_FILS_SHA256 | WPA_KEY_MGMT_FT_FILS_SHA384));
    if (s && (s->state == SUPPL_ST_DONE || fils) && s->keys_pending) {
      WLAN_MSG(MSG_LEGACY_MED, "suppl: connected: keys 0x%x of the fast transition committed", s->keys_pending);
      suppl_commit_keys(s);
    }
  } else if (status == 1)
    _suppl_auth_proc_recv_frm(ctx, peer_addr, nullptr, 0, SUPPL_EV_HOST_STATUS, arg);
}

void suppl_thread_msg_handler(void*, void* buf, uint16_t len) {
  if (!buf || len < sizeof(uint32_t)) return;
  uint32_t kind;
  memcpy(&kind, buf, sizeof kind);
  if (kind == SUPPL_MSG_START && len >= sizeof(suppl_start_msg)) {
    auto* m = static_cast<suppl_start_msg*>(buf);
    _suppl_auth_init_auth(m->ctx, &m->copy, m->peer);
    memset(m->var, 0, sizeof m->var);  // the PMK copy
  } else if (kind == SUPPL_MSG_STATUS && len >= sizeof(suppl_status_msg)) {
    auto* m = static_cast<suppl_status_msg*>(buf);
    suppl_status_event(m->ctx, m->peer_addr, m->status, m->arg);
  }
}

void suppl_set_pmk(suppl_ctx* ctx, const uint8_t* peer_addr, const uint8_t* pmk, uint32_t len) {
  suppl_session* s = ctx ? suppl_session_find(ctx, peer_addr) : nullptr;
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: PMK for a peer without a session");
    return;
  }
  if (len > SUPPL_PMK_MAX) len = SUPPL_PMK_MAX;
  memcpy(s->pmk, pmk, len);
  s->pmk_len = len;
}

void suppl_disconnect(suppl_ctx* ctx, const uint8_t* peer_addr) {
  _suppl_auth_proc_recv_frm(ctx, peer_addr, nullptr, 0, SUPPL_EV_DISCONNECT, 0);
}

void suppl_flush_and_disconnect(suppl_ctx* ctx, const uint8_t* peer_addr) {
  suppl_session* s = ctx ? suppl_session_find(ctx, peer_addr) : nullptr;
  if (s && s->keys_pending) suppl_commit_keys(s);
  suppl_disconnect(ctx, peer_addr);
}

void suppl_eapol_offload_reg(uint32_t vdev_id, uint32_t on) {
  if (on) {
    if (wlan_suppl_register_data(SUPPL_EAPOL_CLIENT, vdev_id, suppl_eapol_rx_hook, g_suppl_ctx) != 0)
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: EAPOL offload of vdev %u not registered", vdev_id);
    wlan_suppl_add_vdev_packet_filter(vdev_id, SUPPL_PKT_FILTER_KIND);
  } else {
    wlan_suppl_deregister_data(SUPPL_EAPOL_CLIENT, vdev_id);
    wlan_suppl_clear_vdev_packet_filter(vdev_id, SUPPL_PKT_FILTER_KIND);
  }
}

uint32_t suppl_eapol_rx(void* ctx, uint8_t* frame, uint32_t len, uint32_t rx_flags) {
  if (!frame || len < SUPPL_ETH_HDR_LEN) return 0;
  if (((uint32_t)frame[12] << 8 | frame[13]) != SUPPL_ETHERTYPE_EAPOL) return 0;
  WLAN_MSG(MSG_LEGACY_MED, "suppl: 0x%x seq %u len %u", (uint32_t)kLogEapolRx, ++g_suppl_log_seq, len);
  suppl_ctx* c = ctx ? static_cast<suppl_ctx*>(ctx) : g_suppl_ctx;
  if (!c) return 0;
  const uint32_t body = len - SUPPL_ETH_HDR_LEN;
  const uint32_t r = _suppl_auth_proc_recv_frm(c, frame + 6, frame + SUPPL_ETH_HDR_LEN,
                                               (uint16_t)(body > 0xffff ? 0xffff : body), 0, 0);
  if (r == 1) {
    if (!rx_flags) return 1;
    wlan_suppl_wakeup_host_rx_frame(SUPPL_WAKE_REASON_ROAM_HO, frame, len);
    return 4;
  }
  if (r == 2 || r == 4) {
    WLAN_MSG(MSG_LEGACY_MED, "suppl: 0x%x seq %u wake", (uint32_t)kLogWake, ++g_suppl_log_seq);
    wlan_suppl_wakeup_host_rx_frame(SUPPL_WAKE_REASON_ROAM_HO, frame, len);
  }
  return r;
}
