// The offloaded supplicant: its context, the operation tables the device
// initialisation fills, the handshake engine and the thread message that
// carries work onto the supplicant's thread ("WLAN BE").
#pragma once
#include <stdint.h>

#include "wlan/conn/suppl_if.h"

struct wlan_vdev;

enum : uint32_t {
  WLAN_THREAD_MSG_SUPPL = 53,
  SUPPL_THREAD = 1,                 // "WLAN BE"
  SUPPL_MSG_START = 0,
  SUPPL_MSG_STATUS = 1,
  SUPPL_START_MSG_BYTES = 236,
  SUPPL_START_COPY_MAX = 220,       // the request copy and its variable part
  SUPPL_AUTH_REQ_WIRE_BYTES = 48,   // the request copy as the device lays it out
  SUPPL_STATUS_MSG_BYTES = 24,
  SUPPL_HS_TIMEOUT_US = 30000000,
  SUPPL_CM_FIRST_US = 1800000000,
  SUPPL_CM_REARM_US = 60000000,
  SUPPL_MIC_FAILURE_WINDOW_MS = 59999,
  SUPPL_EAPOL_CLIENT = 8,
  SUPPL_PKT_FILTER_KIND = 3,
  SUPPL_WAKE_REASON_ROAM_HO = 24,
  SUPPL_ETHERTYPE_EAPOL = 0x888e,
  SUPPL_ETH_HDR_LEN = 14,
  SUPPL_WLAN_HDR_LEN = 32,
  SUPPL_BUF_FLAGS = 0x2000,
  SUPPL_UT_MODULE = 53,
};
// Progress codes and connection statuses posted to the MLME.
enum : uint32_t {
  SUPPL_CODE_M1_RCVD = 1,
  SUPPL_CODE_M2_FAIL = 2,
  SUPPL_CODE_M3_RCVD = 6,
  SUPPL_CODE_M4_FAIL = 7,
  SUPPL_STAT_INVALID_EAPOL = 4,
  SUPPL_STAT_HS_FAILED = 8,
};

// The start message (kind 0): the request copy's pointers refer to the
// copies in `var`.
struct suppl_start_msg {
  uint32_t kind;
  suppl_ctx* ctx;
  suppl_auth_req* req;
  wlan_peer* peer;
  suppl_auth_req copy;
  uint8_t var[SUPPL_START_COPY_MAX - SUPPL_AUTH_REQ_WIRE_BYTES];
};
struct suppl_status_msg {
  uint32_t kind;
  suppl_ctx* ctx;
  uint8_t peer_addr[6];
  uint32_t status;
  uint32_t arg;
};

// ---- context and tables (context-ops 0 to 6, 18) ----
void* suppl_mem_alloc(uint32_t size);
// Fills the three tables, creates the context through context-ops slot 0
// and registers the supplicant's records; returns the context.
void* wlan_suppl_module_init(wlan_dev* dev);
suppl_ctx* suppl_ctx_create(wlan_dev* dev, uint32_t zero, suppl_op_fn* table);
suppl_ctx* suppl_ctx_get(void);
// The tables as filled (null before the module init).
suppl_op_fn* suppl_frame_ops_table(void);
suppl_op_fn* suppl_auth_ops_table(void);
suppl_op_fn* suppl_ctx_ops_table(void);
// 0 posted, -1 refused (a copy over 220 bytes).
int suppl_auth_init_auth_mt(suppl_ctx* ctx, const suppl_auth_req* req, wlan_peer* peer);
void suppl_auth_status_change_evt_mt(uint32_t thread, const uint8_t* peer_addr, uint32_t status, uint32_t arg);
void suppl_status_event(suppl_ctx* ctx, const uint8_t* peer_addr, uint32_t status, uint32_t arg);
void suppl_set_pmk(suppl_ctx* ctx, const uint8_t* peer_addr, const uint8_t* pmk, uint32_t len);
void suppl_disconnect(suppl_ctx* ctx, const uint8_t* peer_addr);
void suppl_flush_and_disconnect(suppl_ctx* ctx, const uint8_t* peer_addr);
void suppl_thread_msg_handler(void* arg, void* buf, uint16_t len);
void suppl_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
// EAPOL receive offload of a vdev (on 1, off 0) and its hook.
void suppl_eapol_offload_reg(uint32_t vdev_id, uint32_t on);
uint32_t suppl_eapol_rx(void* ctx, uint8_t* frame, uint32_t len, uint32_t rx_flags);

// ---- the handshake engine ----
void _suppl_auth_init_auth(suppl_ctx* ctx, const suppl_auth_req* req, wlan_peer* peer);
uint32_t _suppl_auth_proc_recv_frm(suppl_ctx* ctx, const uint8_t* peer_addr, uint8_t* frame, uint16_t len,
                                   uint32_t event, uint32_t arg);
suppl_session* suppl_session_alloc(suppl_ctx* ctx);
suppl_session* suppl_session_find(suppl_ctx* ctx, const uint8_t* peer_addr);
void suppl_session_free(suppl_session* s);
void suppl_session_stop(suppl_session* s);
void suppl_dispatch(suppl_event* ev);
void suppl_st_init(suppl_event* ev);
void suppl_st_wait_m1(suppl_event* ev);
void suppl_st_m1_rcvd(suppl_event* ev);
void suppl_st_wait_m3(suppl_event* ev);
void suppl_st_wait_gtk(suppl_event* ev);
void suppl_st_done(suppl_event* ev);
void suppl_on_timeout(suppl_event* ev);
void suppl_on_pmk_ready(suppl_event* ev);
void suppl_on_m1(suppl_event* ev);
void suppl_on_m3_or_group(suppl_event* ev);
void suppl_send_m2(suppl_event* ev);
void suppl_random(uint8_t* buf, uint32_t len);
void suppl_install_keys(suppl_session* s);
void suppl_host_status(suppl_event* ev);
void suppl_arm_countermeasure(void);
int _suppl_get_buf(suppl_event* ev, wlan_buf_desc** buf, uint8_t** pos);
int _suppl_send_eapol(suppl_event* ev, wlan_buf_desc* buf, uint32_t eapol_len);
void suppl_store_key_material(suppl_session* s);
void suppl_commit_keys(suppl_session* s);
void suppl_tx_complete(suppl_session* s, wlan_buf_desc* buf, uint32_t unused, uint32_t status);
void suppl_status_cb(wlan_peer* peer, const uint8_t* peer_addr, void* key_block, uint32_t kind);
void suppl_dump_key(const char* title, uint32_t len, const uint8_t* buf);
void suppl_eth_header(suppl_session* s, uint8_t* hdr);
void _form_80211_header(suppl_session* s, uint8_t* hdr);

// ---- fast roaming (FT, CCKM; context-ops 7 to 13, auth-ops 22 and 23) ----
uint32_t _suppl_auth_init_ft(suppl_ctx* ctx, const void* req, wlan_peer* peer);
int suppl_ft_auth_resp(suppl_ctx* ctx, const uint8_t* ies, uint32_t len, const uint8_t* ric, uint32_t ric_len,
                       const uint8_t* peer_addr);
int _suppl_frmparse_reassoc_ftie(suppl_ctx* ctx, const uint8_t* ies, uint32_t len, const uint8_t* peer_addr);
const uint8_t* suppl_get_ft_ies(suppl_ctx* ctx, const uint8_t* peer_addr, uint32_t* len);
uint32_t _suppl_auth_init_cckm(suppl_ctx* ctx, const void* req, wlan_peer* peer);
int suppl_cckm_resp(suppl_ctx* ctx, const uint8_t* ies, uint32_t len, const uint8_t* peer_addr);
const uint8_t* suppl_get_cckm_ie(suppl_ctx* ctx, const uint8_t* peer_addr, uint32_t* len);
int suppl_ft_mde_ies(void* ft, const uint8_t* extra, uint32_t len);
int suppl_ft_check_mde(void* ft, const uint8_t* ies, uint32_t len);

// ---- FILS: the response's elements, association encryption, ERP attributes ----
// The session is the peer's; none is refused like a mismatch.
uint32_t suppl_frmparse_fils_session(const uint8_t* elem, const uint8_t* peer_addr);
uint32_t suppl_parse_fils_key_confirm_ie(const uint8_t* elem, const uint8_t* peer_addr);
// 0, 8192 (not a KDE) or 32768 (a length error).
uint32_t suppl_parse_fils_key_delivery_ie(const uint8_t* elem, uint32_t avail, uint32_t gk_len,
                                          const uint8_t* peer_addr);
// Encrypts the frame from `pos` to its end in place (it grows by 16); 0, or
// -1 (nothing changed, the frame must not be sent; also for a plaintext
// that would need more than 512 bytes).
int suppl_encrypt_reassoc_fils(uint8_t* frame, uint8_t* pos, uint32_t frame_len, const uint8_t* own_addr,
                               const uint8_t* ap_addr);
// Decrypts in place; 16 (the bytes the frame shrinks by) or -1 (the frame
// unchanged; also for more than 528 encrypted bytes).
int suppl_decrypt_reassoc_fils(uint8_t* frame, uint8_t* pos, uint32_t frame_len, const uint8_t* own_addr,
                               const uint8_t* ap_addr);
// 0 copied, else the stored key length (nothing copied).
uint32_t suppl_eap_get_key(uint8_t* buf, uint32_t len, const uint8_t* peer_addr);
struct erp_tlvs {
  const uint8_t* keyname;
  const uint8_t* domain;
  uint8_t keyname_len;
  uint8_t domain_len;
};
// 0, or a negative code naming the malformed attribute.
int erp_parse_tlvs(const uint8_t* pos, const uint8_t* end, erp_tlvs* out, int stop_at_keyname);
