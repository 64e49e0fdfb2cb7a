// The MLME: the station-side connection engine. One context per device
// holds the host's connection configuration and a table of four per-peer
// sessions (the host's association, or a roam candidate the firmware
// authenticates and reassociates with itself).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wal/core/wal_local_frame.h"
#include "wlan/conn/frm/wlan_frameparse.h"

struct wlan_dev;
struct wlan_vdev;
struct wlan_mlme_ctx;
struct wlan_mlme_session;
struct wlan_mlme_host_seq_step;

enum : uint32_t {
  WLAN_MLME_SESSIONS = 4,
  WLAN_MLME_CFG_BYTES = 908,  // the configuration part of the context, cleared by a reset
  WLAN_MLME_SESSION_BYTES = 2096,
  // Defaults of the exchange.
  WLAN_MLME_RSP_TIMEOUT_MS = 200,
  WLAN_MLME_TXFAIL_RETRY_MS = 5,
  WLAN_MLME_MAX_RETRIES = 5,
  // The management-frame client of the offload manager.
  WLAN_MLME_OFFLDMGR_CLIENT = 15,
  // Frame-class bits of the listen masks.
  WLAN_MLME_FC_ASSOC_RSP = 1u << 4,
  WLAN_MLME_FC_REASSOC_RSP = 1u << 6,
  WLAN_MLME_FC_DISASSOC = 1u << 11,
  WLAN_MLME_FC_AUTH = 1u << 12,
  WLAN_MLME_FC_DEAUTH = 1u << 13,
  WLAN_MLME_LISTEN_HOST = 0x2800,  // deauthentication and disassociation
  WLAN_MLME_LISTEN_ROAM = 0x3850,  // both responses, disassociation, authentication, deauthentication
  // Diag events of a received frame.
  WLAN_MLME_DIAG_RX_FRAME = 3157,
  WLAN_MLME_DIAG_RX_SSID = 3159,
  WLAN_MLME_DIAG_RX_FRAME_BYTES = 28,
  WLAN_MLME_DIAG_RX_SSID_BYTES = 35,
};

// Session states.
enum : uint32_t {
  WLAN_MLME_ST_ROAM_AUTH = 1,
  WLAN_MLME_ST_AUTHENTICATED = 2,
  WLAN_MLME_ST_ASSOCIATED = 3,
  WLAN_MLME_ST_KEYS_DONE = 4,  // no state: sets session flag bit 0
  WLAN_MLME_ST_PMK_CACHED = 5,
  WLAN_MLME_ST_KEYS_INSTALLED = 6,
  WLAN_MLME_ST_LOST_EARLY = 7,
  WLAN_MLME_ST_LOST = 8,
  WLAN_MLME_ST_HOST_SYNCED = 9,
  WLAN_MLME_ST_HOST_OWNED = 10,
};
// Exchange phases.
enum : uint32_t {
  WLAN_MLME_PH_FREE = 0,
  WLAN_MLME_PH_AUTHENTICATING = 1,
  WLAN_MLME_PH_REASSOCIATING = 2,
  WLAN_MLME_PH_REASSOCIATED = 4,
  WLAN_MLME_PH_CONNECTED = 5,
};
// Configuration flag word.
enum : uint16_t {
  WLAN_MLME_CFG_APPLIED = 0x0002,
  WLAN_MLME_CFG_PMK_FLAG0 = 0x0010,
  WLAN_MLME_CFG_PMK = 0x0020,
  WLAN_MLME_CFG_FT = 0x0040,
  WLAN_MLME_CFG_CCKM = 0x0080,
  WLAN_MLME_CFG_FILS = 0x0100,
  WLAN_MLME_CFG_FT_ADAPTIVE = 0x0200,
  WLAN_MLME_CFG_OWE = 0x0400,
  WLAN_MLME_CFG_SAE = 0x0800,
  WLAN_MLME_CFG_SPMK = 0x1000,
  WLAN_MLME_CFG_SUITE_B = 0x2000,
  WLAN_MLME_CFG_FT_OPTION = 0x4000,
  WLAN_MLME_CFG_KEEP = 0xd20f,  // bits a new configuration keeps before its blocks set them again
};
// Capability word of a session (24 bits).
enum : uint32_t {
  WLAN_MLME_CAP_QOS_RSP = 1u << 0,
  WLAN_MLME_CAP_WMM = 1u << 1,
  WLAN_MLME_CAP_EDCA = 1u << 2,
  WLAN_MLME_CAP_FT = 1u << 4,
  WLAN_MLME_CAP_CCKM = 1u << 5,
  WLAN_MLME_CAP_FILS = 1u << 6,
  WLAN_MLME_CAP_FT_ADAPTIVE = 1u << 7,
  WLAN_MLME_CAP_OWE = 1u << 8,
  WLAN_MLME_CAP_SAE = 1u << 9,
  WLAN_MLME_CAP_SUITE_B = 1u << 10,
  WLAN_MLME_CAP_MBO_AP = 1u << 11,
  WLAN_MLME_CAP_OCE_AP = 1u << 12,
  WLAN_MLME_CAP_OCE_BIT3 = 1u << 13,
  WLAN_MLME_CAP_MBO_OCE_OFF = 1u << 14,
  WLAN_MLME_CAP_SYNC_AT_ASSOC = 1u << 15,
  WLAN_MLME_CAP_SAE_PMK_REUSE = 1u << 16,
  WLAN_MLME_CAP_FT_INITIAL = 1u << 17,
};
// Auth-mode bitmap (roam parameter 12).
enum : uint32_t {
  WLAN_MLME_AUTH_FT_ANY = 0x3c3000,
  WLAN_MLME_AUTH_CCKM = 0xc00,
  WLAN_MLME_AUTH_PMK_ANY = 0x3c0c0f8,
  WLAN_MLME_AUTH_PMK_HANDSHAKE = 0x3c08058,
  WLAN_MLME_AUTH_FILS = 0x30000,
  WLAN_MLME_AUTH_OWE = 0x400000,
  WLAN_MLME_AUTH_SAE = 0x800000,
  WLAN_MLME_AUTH_OWE_SAE = 0xc00000,
  WLAN_MLME_AUTH_SUITE_B_ANY = 0x3000000,
  WLAN_MLME_AUTH_SUITE_B_192 = 0x2000000,
  WLAN_MLME_AUTH_SAE_GROUP = 0x3800000,
  WLAN_MLME_ROAM_PARAM_AUTHMODE = 12,
};

// The FILS re-authentication block as the host gives it (420 bytes).
struct wlan_mlme_fils_cfg {
  uint8_t username[16];
  uint32_t username_len;
  uint32_t next_erp_seq;
  uint8_t rrk[64];
  uint32_t rrk_len;
  uint8_t rik[64];
  uint32_t rik_len;
  uint8_t realm[256];
  uint32_t realm_len;
};
static_assert(sizeof(wlan_mlme_fils_cfg) == 420 && offsetof(wlan_mlme_fils_cfg, realm) == 160,
              "the FILS block is 420 bytes, the realm at 160");

// The connection configuration: the leading part of the context.
struct wlan_mlme_cfg_fields {
  uint32_t reset_pending;
  uint32_t conn_cfg;
  uint16_t cap_info;
  uint8_t configured;
  uint16_t host_w6;
  uint8_t host_w7;
  uint8_t host_bytes56[16];
  uint16_t host_w8;
  uint32_t host_w9;
  uint8_t host_w10;
  uint16_t fixed_0101;
  uint8_t host_b48, one, host_b52;
  uint16_t flags;
  uint8_t vdev_value;
  uint16_t rsp_timeout_ms;
  uint16_t txfail_retry_ms;
  uint8_t max_retries;
  uint8_t pmk[48];
  uint8_t pmk_len;
  uint8_t krk[16];
  uint8_t btk[32];
  uint8_t ft_keys[64];
  uint8_t ft_keys_len;
  uint16_t mdid;
  uint8_t ft_ie[48];
  uint8_t ft_ie_len;
  wlan_mlme_fils_cfg fils;
  uint32_t blob_value;
  uint32_t blob_len;
  uint8_t* blob_buf;
  uint32_t dhcp_xid;
  uint8_t blob_head[4];
  uint16_t pmf_cfg;
  uint8_t spmk[32];
  uint8_t fils_cache_id[2];  // the FILS realm's two-byte hash: the PMK cache's identifier of FILS entries
};
struct wlan_mlme_cfg : wlan_mlme_cfg_fields {
  uint8_t reserved[WLAN_MLME_CFG_BYTES - sizeof(wlan_mlme_cfg_fields)];
};
static_assert(sizeof(wlan_mlme_cfg) >= WLAN_MLME_CFG_BYTES && sizeof(wlan_mlme_cfg) < WLAN_MLME_CFG_BYTES + alignof(wlan_mlme_cfg),
              "the configuration part is 908 bytes, rounded to its alignment");

// A received management frame's handler of a session: 4 leaves the frame
// to the host, anything else consumes it.
typedef uint32_t (*wlan_mlme_rx_fn)(wlan_mlme_ctx* ctx, wlan_mlme_session* s, const uint8_t* frame, uint32_t len,
                                    uint32_t rx_mhz, uint32_t rssi);
enum : uint32_t { WLAN_MLME_RX_NOT_CONSUMED = 4 };

struct wlan_mlme_ctx {
  wlan_mlme_cfg cfg;
  wlan_mlme_session* sessions;
  uint32_t session_count;
  wlan_mlme_rx_fn rx_auth;
  wlan_mlme_rx_fn rx_assoc_rsp;
  wlan_mlme_rx_fn rx_disassoc;
  wlan_mlme_rx_fn rx_deauth;
  uint32_t listen_mask;
  uint32_t spare;
  uint8_t* sync_buf[5];
  uint16_t sync_len[5];   // 0: the beacon/probe copy, 1: the reassociation-request copy
  uint32_t sync_words[3]; // 0: the candidate's frame kind
  wlan_dev* dev;
};

// The channel block of a session.
struct wlan_mlme_chan {
  uint16_t mhz;
  uint16_t center1;
  uint16_t center2;
  uint16_t pad;
  uint32_t phy_mode;
  uint32_t reg_word[2];
};
static_assert(sizeof(wlan_mlme_chan) == 20, "the channel block is 20 bytes");

// A WMM access category of the BSS.
struct wlan_mlme_wmm_ac {
  uint8_t acm;
  uint8_t aifsn;
  uint8_t ecw_min;
  uint8_t ecw_max;
  uint16_t txop_limit;
};
// VHT carried in a vendor element.
struct wlan_mlme_vendor_vht {
  uint8_t present;
  uint8_t oui[3];
  uint8_t type;
  uint8_t subtype;
};

typedef void (*wlan_mlme_cb)(void* rec, void* arg);
// The authentication outcome: (pointer to the status, argument, status).
typedef void (*wlan_mlme_auth_cb)(const uint16_t* status, void* arg, uint32_t code);
// The reassociation outcome.
struct wlan_mlme_reassoc_result {
  uint16_t status;
  uint8_t delta_rssi;   // an OCE rejection's
  uint8_t retry_delay;
  const uint8_t* timeout_ie;
};
typedef void (*wlan_mlme_reassoc_cb)(const wlan_mlme_reassoc_result* res, void* arg);
// A transmit completion as the local send hands it on: (argument, status).
typedef wal_local_txcomp_ctx wlan_mlme_txcomp_ctx;
// A sequence's completion: (argument, status).
typedef void (*wlan_mlme_seq_cb)(void* arg, uint32_t status);

struct wlan_mlme_session {
  // Identity: what initialisation keeps.
  wlan_vdev* vdev;
  wlan_mlme_ctx* ctx;
  wlan_mlme_ctx* ctx2;
  uint32_t roam_reason;
  // Cleared by initialisation from here on.
  uint32_t in_use;
  uint32_t host_synced;
  uint8_t index;
  uint8_t internal_setup;
  uint8_t internal_peer;
  uint8_t own_addr[6];
  uint8_t peer_addr[6];
  uint8_t bssid[6];
  // BSS description.
  wlan_frmparse_rsn_set rsn_cur;
  wlan_frmparse_rsn_set rsn_alt;  // a WPA element's
  uint16_t akm_mode;
  uint32_t tsf_lo, tsf_hi;
  uint16_t beacon_interval;
  uint16_t bss_cap;
  uint16_t aid;
  wlan_frmparse_ssid ssid;
  wlan_frmparse_rates rates;
  uint8_t lowest_rate;  // the smallest rate & 0x7f of the rates elements, 0 before one
  uint8_t chan_num;
  wlan_frmparse_one_byte qos_info;
  wlan_frmparse_edca edca;
  wlan_frmparse_one_byte erp;
  wlan_frmparse_ht_cap ht_cap;
  wlan_frmparse_ht_op ht_op;
  wlan_frmparse_vht_cap vht_cap;
  wlan_frmparse_vht_op vht_op;
  wlan_frmparse_mde mde;
  wlan_frmparse_ext_cap ext_cap;
  wlan_frmparse_rsnxe rsnxe;
  wlan_mlme_wmm_ac wmm_ac[4];
  wlan_mlme_vendor_vht vendor_vht;
  uint8_t cckm_v3_seen;  // the vendor element 00-40-96 type 3
  uint8_t cckm_own_ie[WLAN_RSN_RAW_MAX];  // the own RSN or WPA element the CCKM MICs cover
  uint8_t cckm_own_ie_len;
  wlan_mlme_chan chan;
  uint32_t tsf_local_us;
  uint32_t group_mgmt_cipher;
  // Exchange.
  wlan_mlme_auth_cb auth_cb;
  void* auth_arg;
  wlan_mlme_reassoc_cb reassoc_cb;
  void* reassoc_arg;
  wlan_mlme_cb deauth_cb;
  void* deauth_arg;
  uint32_t phase;
  uint32_t state;
  uint8_t retries_left;
  uint8_t mgmt_rate;
  uint8_t caps[3];  // the 24-bit capability word, low byte first
  uint16_t listen_interval;
  uint16_t cap_info;
  uint8_t extra_ies_len;
  uint8_t extra_ies[255];
  uint8_t auth_fixed[6];  // algorithm, transaction sequence, status
  uint8_t assoc_flags;    // bit 1: an association request rather than a reassociation request
  uint8_t cur_opclass;    // the current operating class
  // The security selection the request carries (kind 1 WPA, 2 RSN).
  uint32_t sel_kind, sel_akm, sel_pairwise, sel_group, sel_group_mgmt;
  uint16_t sel_rsn_caps;  // the local RSN capabilities
  uint8_t sel_pmkid_count;
  uint8_t sel_pmkid[2][16];
  uint8_t no_rsn_ie;      // set when the request carried no RSN or WPA element
  // The connection profile the request reads.
  uint8_t prof_qos;       // QoS enabled
  uint8_t prof_qos_info;  // the QoS information byte
  uint8_t prof_pmk_cache; // PMK-cache use allowed
  // The capabilities the reassociation request carries (negotiated by the send).
  wlan_frmparse_ht_cap neg_ht;
  wlan_frmparse_vht_cap neg_vht;
  // TSPEC slots of the response: valid, RDE flag, RDE id, descriptor count, RDE status, the TSPEC.
  struct {
    uint8_t valid, rde, rde_id, rd_count;
    uint16_t rde_status;
    wlan_frmparse_tspec ts;
  } ts_slot[2];
  uint8_t ric_len;
  uint8_t ric[200];
  uint16_t tx_seq;        // sequence number of the frame in flight
  wlan_mlme_txcomp_ctx tx_done;
  cmnos_timer retry_timer;
  cmnos_timer sync_timer;
  // Keys.
  uint8_t key_valid, kck_len, kek_len, pmk_len;
  uint8_t kck[24];
  uint8_t kek[64];
  uint8_t pmk[64];
  uint8_t replay[8];
  uint8_t pmkid[16];
  uint32_t next_erp_seq;
  uint8_t key_install_bits;
  uint8_t tspec[2][64];
  // Host sequence.
  wlan_mlme_seq_cb update_cb;
  void* update_arg;
  wlan_mlme_seq_cb delete_cb;
  void* delete_arg;
  uint32_t seq_kind;
  void (*seq_done)(wlan_mlme_session* owner, uint32_t status, int32_t step);
  wlan_mlme_session* seq_owner;
  int8_t seq_step;
  uint32_t seq_flags;
  uint32_t seq_count;
  const struct wlan_mlme_host_seq_step* seq_table;
  cmnos_timer seq_timer;
  // Own capabilities.
  uint8_t smps;
  uint8_t chwidth;
  uint8_t own_ht_cap[28];
  uint8_t own_vht_cap[14];
  uint32_t cand_flags;
  uint16_t dtim[3];
  uint8_t session_flags;
  uint16_t pmf_cfg;
  uint8_t cand_byte;
  uint32_t listen_mask;
  uint32_t suppl_thread;
  uint8_t reported;  // copied into the sync event
  // What the session-start rules add.
  uint8_t phase_start;
  uint8_t vdev_value;
  uint32_t conn_cfg;
};
static_assert(offsetof(wlan_mlme_session, in_use) == 3 * sizeof(void*) + 4, "initialisation keeps the identity words");

enum : uint8_t {
  WLAN_MLME_SF_KEYS_BY_FW = 0x1,  // keys completed by the firmware handshake
  WLAN_MLME_SF_SYNC_SPLIT = 0x2,
};

inline uint32_t wlan_mlme_session_caps(const wlan_mlme_session* s) {
  return s->caps[0] | (uint32_t)s->caps[1] << 8 | (uint32_t)s->caps[2] << 16;
}
inline void wlan_mlme_session_set_caps(wlan_mlme_session* s, uint32_t caps) {
  s->caps[0] = (uint8_t)caps, s->caps[1] = (uint8_t)(caps >> 8), s->caps[2] = (uint8_t)(caps >> 16);
}

// FT is in use when configured and the connection is not the first
// association in the mobility domain.
inline bool wlan_mlme_ft_in_use(uint32_t caps) {
  return (caps & WLAN_MLME_CAP_FT) && !(caps & WLAN_MLME_CAP_FT_INITIAL);
}
// A session's timers: a cleared session's timer was never prepared, and a
// timer not armed has nothing to stop (it may belong to another thread:
// the hand-over timer is the MAC thread's, the step timer "WLAN RT"'s).
inline void wlan_mlme_timer_stop(cmnos_timer* t) {
  if ((t->flags & CMNOS_TIMER_FLAG_PREPARED) && t->next != CMNOS_TIMER_NOT_ARMED) cmnos_timer_disarm(t);
}
// The retry timer of an exchange, (re)armed for `ms`.
inline void wlan_mlme_retry_arm(wlan_mlme_session* s, uint32_t ms) {
  wlan_mlme_timer_stop(&s->retry_timer);
  cmnos_timer_arm(&s->retry_timer, (uint64_t)ms * 1000, 0);
}
// The exchanges' time-outs and attempts: the host's once it configured
// the connection, the defaults while the configuration is cleared (a
// reset after a vdev stopped leaves zeros, which would end the next
// exchange, a roam's handoff among them, the moment it is sent).
inline bool wlan_mlme_cfg_cleared(const wlan_mlme_session* s) {
  return !s->ctx || (!s->ctx->cfg.configured && !s->ctx->cfg.rsp_timeout_ms);
}
inline uint8_t wlan_mlme_max_retries(const wlan_mlme_session* s) {
  return wlan_mlme_cfg_cleared(s) ? (uint8_t)WLAN_MLME_MAX_RETRIES : s->ctx->cfg.max_retries;
}
inline uint32_t wlan_mlme_rsp_timeout_ms(const wlan_mlme_session* s) {
  return wlan_mlme_cfg_cleared(s) ? (uint32_t)WLAN_MLME_RSP_TIMEOUT_MS : s->ctx->cfg.rsp_timeout_ms;
}
inline uint32_t wlan_mlme_txfail_retry_ms(const wlan_mlme_session* s) {
  return wlan_mlme_cfg_cleared(s) ? (uint32_t)WLAN_MLME_TXFAIL_RETRY_MS : s->ctx->cfg.txfail_retry_ms;
}

// ---- context and sessions ----------------------------------------------------
// Allocates the device's context and its four sessions (0 or -1 when the
// arena has no room), installs the frame handlers.
int wlan_mlme_init(wlan_dev* dev);
wlan_mlme_session* wlan_mlme_session_find(wlan_vdev* vdev, const uint8_t* peer, wlan_mlme_ctx* ctx, uint32_t count);
uint32_t wlan_mlme_session_slot_of_mac(const uint8_t* peer, wlan_mlme_ctx* ctx, uint32_t count);
wlan_mlme_session* wlan_mlme_session_alloc(wlan_mlme_ctx* ctx, uint32_t count, const uint8_t* peer);
wlan_mlme_session* wlan_mlme_session_init(wlan_mlme_session* s, const uint8_t* own, const uint8_t* peer,
                                          uint32_t is_roam);
void wlan_mlme_session_free(wlan_mlme_session* s);
void wlan_mlme_session_set_state(wlan_mlme_session* s, uint32_t status);
wlan_mlme_session* wlan_mlme_find_live_session(wlan_mlme_ctx* ctx, uint32_t count);
wlan_mlme_session* wlan_mlme_get_connected_session(wlan_vdev* vdev);
wlan_mlme_session* wlan_mlme_session_by_index(wlan_mlme_ctx* ctx, uint32_t index);
void wlan_mlme_vdev_ctx_reset(wlan_vdev* vdev);
void wlan_mlme_session_listen(wlan_mlme_session* s, uint32_t mask);
// The offload manager's client-15 handler: 1 consumed, 0 not.
int wlan_mlme_mgmt_rx_handler(void* ctx, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi);

// ---- configuration and capability word -------------------------------------------
// The host's connection configuration: pointers to its five blocks, each may be absent.
struct wlan_mlme_cfg_rec {
  const uint8_t* conn;  // connection block (at least 84 bytes)
  const uint8_t* pmk;   // PMK block
  const uint8_t* ft;    // FT block
  const uint8_t* cckm;  // CCKM block
  const uint8_t* fils;  // FILS block: 8 header bytes, then the 420-byte block
};
enum : uint32_t {
  WLAN_MLME_CONN_BLOCK_BYTES = 84,
  WLAN_MLME_PMK_BLOCK_BYTES = 60,
  WLAN_MLME_FT_BLOCK_BYTES = 2 + 2 + 48 + 4 + 32 + 4 + 4 + 32 + 4 + 4,
  WLAN_MLME_CCKM_BLOCK_BYTES = 52,
  WLAN_MLME_FILS_BLOCK_BYTES = 8 + 420,
  WLAN_MLME_NAI_MAX = 253,
};
// Applies the configuration; 0, or -1 when nothing was applied (missing
// vdev, record, context or connection block) or a block was refused.
int _wlan_mlme_init_cfg(wlan_vdev* vdev, const wlan_mlme_cfg_rec* rec);
void wlan_mlme_session_init_caps(wlan_mlme_session* s);
uint32_t wlan_mlme_session_cap_test(wlan_vdev* vdev, const uint8_t* peer, uint32_t mode);
uint32_t wlan_mlme_session_cap_bit6(wlan_vdev* vdev, const uint8_t* peer);
uint32_t wlan_mlme_session_cap_bit5(wlan_vdev* vdev, const uint8_t* peer);
uint32_t wlan_mlme_session_cap_bit4(wlan_vdev* vdev, const uint8_t* peer);
uint32_t wlan_mlme_session_cap_test_ext(wlan_vdev* vdev, const uint8_t* peer, uint32_t mode);
uint32_t wlan_mlme_session_cap_bit8(wlan_vdev* vdev, const uint8_t* peer);
uint32_t wlan_mlme_session_cap_bit9(wlan_vdev* vdev, const uint8_t* peer);
uint32_t wlan_mlme_session_cap_bit10(wlan_vdev* vdev, const uint8_t* peer);
uint32_t wlan_mlme_cfg_flag9_is_set(wlan_vdev* vdev);

// ---- interface operations of the host's association ------------------------------
enum : uint32_t {
  WLAN_MLME_OK = 0,
  WLAN_MLME_STARTED = 1,
  WLAN_MLME_NO_ARG = 4,
  WLAN_MLME_NO_SESSION_FREE = 5,
  WLAN_MLME_NO_VDEV = 7,
  WLAN_MLME_NO_SESSION = 8,
  WLAN_MLME_REFUSED = 9,
  WLAN_MLME_SEND_REFUSED = 10,
  WLAN_MLME_NOT_APPLICABLE = 18,
};
// A roam candidate as roaming hands it over.
struct wlan_mlme_roam_cand {
  const uint8_t* peer;
  uint8_t frame_kind;
  const wlan_mlme_chan* chan;
  uint32_t frame_len;
  const uint8_t* frame;  // beacon or probe response, 24-byte header first
  uint32_t tsf_local_us;
  uint8_t cand_byte;
  uint8_t smps;
  uint32_t cand_flags;   // bit 0 one spatial stream, bit 4 no VHT
  uint32_t roam_reason;
  uint8_t sync_flags;    // bit 0 host sync at state 3, bit 1 session flag bit 1
  uint8_t reported;
};
enum : uint32_t {
  WLAN_MLME_ROAM_NO_SESSION_FREE = 13,
  WLAN_MLME_CAND_FRAME_MAX = 512,
  WLAN_MLME_AUTH_WPA_ANY = 0x8c0,  // the auth-mode bits of the WPA modes
  WLAN_MLME_DELETE_NOW = 0x1,      // delete flag: no teardown sequence
};
// A roam candidate's session: 0, 4 (missing argument), 9 (its elements do
// not parse: no session; or a frame above 512 bytes: the session stays
// until deleted) or 13 (no free session).
uint32_t wlan_mlme_roam_create_session(wlan_vdev* vdev, const wlan_mlme_roam_cand* cand);
// The update sequence of the internal vdev/peer set-up: 1 started, 0 one
// runs already, 4, 8, 9 (a delete runs).
uint32_t wlan_mlme_session_host_update(wlan_vdev* vdev, const uint8_t* peer, wlan_mlme_seq_cb cb, void* arg);
// Deletes a session, through the teardown sequence unless `flags` has
// bit 0: 1 started (the callback comes at its end), 0 done, 4, 8.
uint32_t wlan_mlme_session_delete(wlan_vdev* vdev, const uint8_t* peer, uint32_t flags, wlan_mlme_seq_cb cb,
                                  void* arg);
// Keeps a candidate's beacon or probe response (at most 512 bytes) for the host synchronisation.
void _wlan_mlme_add_bcn_prb_for_host_sync_cnd(wlan_mlme_ctx* ctx, uint32_t len, const uint8_t* frame, uint32_t kind);

// Keeps the reassociation request (at most 1024 bytes) for the host synchronisation.
void _wlan_mlme_add_reassoc_req_for_host_sync_cnd(wlan_mlme_ctx* ctx, uint32_t len, const uint8_t* frame);
// The host wakes: roaming hears abort from the first session under way, the
// live session sends its host synchronisation (state 9). 0, or 4 without a device.
uint32_t wlan_mlme_wow_host_sync(wlan_dev* dev);
// Posts the internal GTK-offload command of a session whose keys are valid.
void wlan_mlme_set_gtk_offload(wlan_vdev* vdev, const uint8_t* peer, uint32_t enable);
// Posts the internal peer-unmap response (0) when the device answers unmaps, else 18.
uint32_t wlan_mlme_peer_unmap_resp(uint32_t count, const uint16_t* peer_ids);

// ---- what the internal sequences, host synchronisation and beacon tracking give ------
// The host synchronisation (wlan_mlme_sync.cpp). At a successful
// (re)association response: decide full or split and lay the frames out;
// a split whose response does not fit its frame event leaves nothing to
// send (logged).
void wlan_mlme_store_assoc_rsp_for_host_sync(wlan_mlme_session* s, const uint8_t* rsp, uint32_t len);
// Sends the host synchronisation of a live session that is not yet
// synchronised (kind 1 at reassociation, 2 after the keys): state 9, then
// 0xb003 whole, or the two 0xb004 and a partial 0xb003; on success the
// session is host-synchronised and the 6 s hand-over timer runs. `keys` is
// the session's key block (&s->key_valid).
void _wlan_mlme_send_host_sync_event(wlan_mlme_session* s, uint32_t kind, uint32_t roam_reason,
                                     const wlan_mlme_chan* chan, const void* keys);
// Build and send 0xb003 with (full) or without (partial) the frames: 0, or
// -1 (no event buffer, frames that disagree, the send refused; logged).
int wlan_mlme_send_host_full_sync_event(wlan_mlme_session* s, uint32_t kind, uint32_t roam_reason,
                                        const wlan_mlme_chan* chan, const void* keys);
int wlan_mlme_send_host_partial_sync_event(wlan_mlme_session* s, uint32_t kind, uint32_t roam_reason,
                                           const wlan_mlme_chan* chan, const void* keys);
// Sends the two 0xb004 events laid out at the response: 0 or -1.
int wlan_mlme_send_host_frame_events(wlan_mlme_session* s);
enum : uint32_t {
  WLAN_MLME_SYNC_SPLIT_ABOVE = 2035,  // the full event's size rule
  WLAN_MLME_SYNC_FIXED_BYTES = 676,
  WLAN_MLME_SYNC_TIMEOUT_US = 6000000,
  WLAN_MLME_REASSOC_REQ_MAX = 1024,
  // The sync event area and its frame-event areas.
  WLAN_MLME_SYNC_AREA_BASE = 3380,
  WLAN_MLME_SYNC_AREA_PER_VDEV = 12,
  WLAN_MLME_SYNC_FRAME_AREA_1 = 1592,
  WLAN_MLME_SYNC_FRAME_AREA_2 = 1080,
};
// ctx->sync_buf / sync_len / sync_words slots.
enum : uint32_t {
  WLAN_MLME_SYNC_BCN = 0,        // buf, len: the beacon/probe copy
  WLAN_MLME_SYNC_REQ = 1,        // buf, len: the reassociation-request copy
  WLAN_MLME_SYNC_EVT = 2,        // buf: the sync event area; len: the next event's beacon/probe length
  WLAN_MLME_SYNC_FRM1 = 3,       // buf: frame-event area 1; len: the next event's response length
  WLAN_MLME_SYNC_FRM2 = 4,       // buf: frame-event area 2; len: the next event's request length
  WLAN_MLME_SYNC_W_CAND_KIND = 0,  // words: the candidate's frame kind
  WLAN_MLME_SYNC_W_EVT_KIND = 1,   // the next event's frame kind
  WLAN_MLME_SYNC_W_SPLIT = 2,      // the next event goes split
};
void wlan_mlme_gtk_offload_cmd(wlan_mlme_session* s, uint32_t enable);
void wlan_mlme_send_peer_unmap_resp_cmd(uint32_t count, const uint16_t* peer_ids);
// ---- the internal WMI sequences (wlan_mlme_seq.cpp) -------------------------------
// A host sequence runs the device's own WMI handlers with commands the MLME
// builds, one step after another, in the thread that owns the session's
// vdev; a step whose command has a completion event waits for it, and the
// event is caught before it reaches the host.
enum : uint32_t {
  WLAN_MLME_SEQ_KIND_NONE = 0, WLAN_MLME_SEQ_KIND_UPDATE = 1, WLAN_MLME_SEQ_KIND_DELETE = 2,
  WLAN_MLME_SEQ_UPDATE_STEPS = 13, WLAN_MLME_SEQ_DELETE_STEPS = 4,
  // seq_flags
  WLAN_MLME_SEQ_F_FILTER = 0x1,     // the WMI-event filter is registered
  WLAN_MLME_SEQ_F_ABORT = 0x2,      // abort requested
  WLAN_MLME_SEQ_F_COMPLETED = 0x4,  // the current step completed
  WLAN_MLME_SEQ_F_ACTIVE = 0x8,     // the runner is active
  // Builder and completion results.
  WLAN_MLME_SEQ_STEP_DONE = 3, WLAN_MLME_SEQ_EVENT_MATCH = 2,
  // The event hook's result when a sequence swallowed the event.
  WLAN_MLME_SEQ_EVENT_CONSUMED = 28,
  WLAN_MLME_SEQ_STATUS_OK = 0, WLAN_MLME_SEQ_STATUS_ABORTED = 9,
  WLAN_MLME_SEQ_TRACE_ENTRIES = 32,
};
struct wlan_mlme_host_seq_step {
  uint32_t cmd_id;
  uint32_t event_id;  // 0: none
  uint32_t (*build)(wlan_mlme_session* s);
  uint32_t (*complete)(wlan_mlme_session* s, uint32_t event_id, const uint8_t* buf, uint32_t len);
};
extern const wlan_mlme_host_seq_step wlan_mlme_update_steps[WLAN_MLME_SEQ_UPDATE_STEPS];
extern const wlan_mlme_host_seq_step wlan_mlme_delete_steps[WLAN_MLME_SEQ_DELETE_STEPS];
inline bool wlan_mlme_seq_runs(const wlan_mlme_session* s, uint32_t kind) { return s->seq_kind == kind; }
// Begin the update or the delete sequence (a sequence already running is a fatal assert).
void _wlan_mlme_update_session_host_seq(wlan_mlme_session* s);
void _wlan_mlme_del_session_host_seq(wlan_mlme_session* s);
void wlan_mlme_host_seq_kick(wlan_mlme_session* s);
void wlan_mlme_host_seq_run(wlan_mlme_session* s);
// The WMI-event hook: 28 when a sequence swallowed the event, else 0.
uint32_t wlan_mlme_host_seq_event_filter(uint32_t event_id, const uint8_t* buf, uint32_t len);
uint32_t wlan_mlme_host_seq_event(wlan_mlme_session* s, uint32_t event_id, const uint8_t* buf, uint32_t len);
// Aborts a running sequence: it ends with status 9.
void wlan_mlme_host_seq_abort(wlan_mlme_session* s);
void wlan_mlme_wmi_request_complete(wlan_mlme_session* s, uint32_t status, int32_t step);
// Posts the internal peer-delete command of the session's peer.
void wlan_mlme_post_internal_peer_delete(wlan_mlme_session* s);
// The builders' trace: session index, step, command id, kind.
struct wlan_mlme_seq_trace_ent {
  uint8_t session;
  int8_t step;
  uint16_t kind;
  uint32_t cmd_id;
  uint32_t vdev_id;
  uint32_t result;
};
struct wlan_mlme_seq_trace {
  uint32_t next;
  wlan_mlme_seq_trace_ent ent[WLAN_MLME_SEQ_TRACE_ENTRIES];
};
extern wlan_mlme_seq_trace g_wlan_mlme_seq_trace;
// The vdev's modulated-DTIM count, maximum listen interval of modulated DTIM and dynamic-DTIM count.
void wlan_beacon_get_dtim_values(const wlan_vdev* vdev, uint16_t out[3]);

// Adds or deletes a vdev TSPEC slot from the host's record (add flag, then
// the TSPEC; at least 66 bytes, else refused with a log).
enum : uint32_t { WLAN_MLME_TSPEC_REQ_BYTES = 66 };
void wlan_mlme_update_tspec(wlan_vdev* vdev, const uint8_t* req, uint32_t len);
// Re-admits the session's accepted TSPECs on the vdev (an FT session's).
void wlan_mlme_readd_tspecs(wlan_vdev* vdev, wlan_mlme_session* s);

// Stops listening for the session's frames; no session: logged.
void wlan_mlme_session_stop_listen(wlan_vdev* vdev, const uint8_t* peer);
// The connection passes to the host: state 10, listen mask 0x2800.
void wlan_mlme_session_host_handover(wlan_vdev* vdev, const uint8_t* peer);

// ---- the authentication exchange -------------------------------------------------------
// Stores the callback and sends the authentication frame; on success the
// response timer runs. 0, 4, 5 (no frame), 7 (vdev not usable), 8, 10 (send refused).
uint32_t wlan_mlme_auth_start(wlan_vdev* vdev, const uint8_t* peer, wlan_mlme_auth_cb cb, void* arg);
uint32_t wlan_mlme_auth_send(wlan_mlme_session* s);
// The lower MAC's completion of the authentication frame.
void wlan_mlme_auth_tx_done(wlan_mlme_session* s, uint32_t status);
// Stores the callback and the extra elements (at most 255 bytes) and sends
// the reassociation request; on success the response timer runs.
uint32_t wlan_mlme_reassoc_start(wlan_vdev* vdev, const uint8_t* peer, wlan_mlme_reassoc_cb cb, void* arg,
                                 const uint8_t* extra, uint32_t extra_len);
// Deauthentication (non-zero `deauth`) or disassociation of the session's
// peer with `reason`: 0, 4, 5 (no frame), 7 (vdev not active, or the
// candidate's channel is not the serving MAC's), 10 (send refused).
uint32_t wlan_mlme_deauth_disassoc_send(wlan_mlme_session* s, uint32_t deauth, uint16_t reason);
// Stores the callback and sends a deauthentication with `reason`.
uint32_t wlan_mlme_send_deauth(wlan_vdev* vdev, const uint8_t* peer, uint16_t reason, wlan_mlme_cb cb, void* arg);
// The completion of a deauthentication sent to the current access point.
void wlan_mlme_deauth_tx_done(void* arg, uint32_t status);
// Builds and sends the reassociation request with the negotiated
// capabilities: 0, 4, 5 (no frame), 7, 9 (FILS), 10.
uint32_t _wlan_mlme_reassoc_send(wlan_mlme_session* s, const uint8_t* extra, uint32_t extra_len);
// The frame builder's record of the sessions' authentication fields (registered by wlan_mlme_init).
void wlan_mlme_frm_register(void);

// ---- what the exchange's own modules give (their timers and frame handlers) ----------
void wlan_mlme_retry_timeout(cmnos_timer* t, void* arg);
void wlan_mlme_sync_timeout(cmnos_timer* t, void* arg);
void wlan_mlme_seq_step_timeout(cmnos_timer* t, void* arg);
uint32_t wlan_mlme_rx_auth(wlan_mlme_ctx* ctx, wlan_mlme_session* s, const uint8_t* frame, uint32_t len,
                           uint32_t rx_mhz, uint32_t rssi);
uint32_t wlan_mlme_rx_assoc_rsp(wlan_mlme_ctx* ctx, wlan_mlme_session* s, const uint8_t* frame, uint32_t len,
                                uint32_t rx_mhz, uint32_t rssi);
uint32_t wlan_mlme_rx_disassoc(wlan_mlme_ctx* ctx, wlan_mlme_session* s, const uint8_t* frame, uint32_t len,
                               uint32_t rx_mhz, uint32_t rssi);
uint32_t wlan_mlme_rx_deauth(wlan_mlme_ctx* ctx, wlan_mlme_session* s, const uint8_t* frame, uint32_t len,
                             uint32_t rx_mhz, uint32_t rssi);
