// The offloaded supplicant's records and operation tables, as connection
// management sees them. The supplicant (src/wlan/suppl) owns and fills
// them; connection code reaches the supplicant only through the three tables
// whose pointers the device keeps (`wlan_dev`), never by a direct call.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_peer;
struct wlan_dev;
struct wlan_buf_desc;

// ---- cipher and AKM bits (shared with the RSN parser) ----------------------------------
enum : uint32_t {
  WPA_CIPHER_NONE = 0x1,
  WPA_CIPHER_WEP40 = 0x2,
  WPA_CIPHER_WEP104 = 0x4,
  WPA_CIPHER_TKIP = 0x8,
  WPA_CIPHER_CCMP = 0x10,
  WPA_CIPHER_AES_128_CMAC = 0x20,
  WPA_CIPHER_GCMP = 0x40,
  WPA_CIPHER_GCMP_256 = 0x100,
  WPA_CIPHER_CCMP_256 = 0x200,
  WPA_CIPHER_BIP_GMAC_128 = 0x800,
  WPA_CIPHER_BIP_GMAC_256 = 0x1000,
  WPA_CIPHER_BIP_CMAC_256 = 0x2000,
};
enum : uint32_t {
  WPA_KEY_MGMT_IEEE8021X = 0x1,
  WPA_KEY_MGMT_PSK = 0x2,
  WPA_KEY_MGMT_BIT3 = 0x8,  // tested by the PMK-cache rule; no suite sets it
  WPA_KEY_MGMT_FT_IEEE8021X = 0x20,
  WPA_KEY_MGMT_FT_PSK = 0x40,
  WPA_KEY_MGMT_IEEE8021X_SHA256 = 0x80,
  WPA_KEY_MGMT_PSK_SHA256 = 0x100,
  WPA_KEY_MGMT_SAE = 0x400,
  WPA_KEY_MGMT_FT_SAE = 0x800,
  WPA_KEY_MGMT_CCKM = 0x4000,
  WPA_KEY_MGMT_IEEE8021X_SUITE_B = 0x10000,
  WPA_KEY_MGMT_IEEE8021X_SUITE_B_192 = 0x20000,
  WPA_KEY_MGMT_FILS_SHA256 = 0x40000,
  WPA_KEY_MGMT_FILS_SHA384 = 0x80000,
  WPA_KEY_MGMT_FT_FILS_SHA256 = 0x100000,
  WPA_KEY_MGMT_FT_FILS_SHA384 = 0x200000,
  WPA_KEY_MGMT_FT_IEEE8021X_SHA384 = 0x1000000,
  WPA_KEY_MGMT_OWE = 0x2000000,
};
enum : uint8_t { SUPPL_PROTO_WPA = 1, SUPPL_PROTO_RSN = 2 };
enum : uint32_t { SUPPL_ROLE_SUPPLICANT = 1, SUPPL_ROLE_AUTHENTICATOR = 2 };
// Key bits of keys_in_frame, keys_pending and keys_installed.
enum : uint8_t { SUPPL_KEY_PTK = 0x1, SUPPL_KEY_GTK = 0x2, SUPPL_KEY_IGTK = 0x4 };

// ---- events and states ------------------------------------------------------------------
enum : uint32_t {
  SUPPL_EV_START = 0,
  SUPPL_EV_M1 = 176,
  SUPPL_EV_M2 = 177,
  SUPPL_EV_M3 = 178,
  SUPPL_EV_M4 = 179,
  SUPPL_EV_GTK_M1 = 180,
  SUPPL_EV_MIC_FAILURE = 182,
  SUPPL_EV_TIMEOUT = 183,
  SUPPL_EV_HOST_STATUS = 184,
  SUPPL_EV_PMK_READY = 185,
  SUPPL_EV_DISCONNECT = 186,
  SUPPL_EV_INVALID = 187,
  SUPPL_EV_TX_FAIL = 188,
  SUPPL_EV_NO_BUFFER = 189,
};
enum : uint8_t {
  SUPPL_ST_INIT = 160,
  SUPPL_ST_WAIT_M1 = 161,
  SUPPL_ST_M1_RCVD = 162,
  SUPPL_ST_WAIT_M3 = 163,
  SUPPL_ST_WAIT_GTK = 164,
  SUPPL_ST_DONE = 165,
  SUPPL_ST_AUTHENTICATOR = 224,
};

// ---- the session --------------------------------------------------------------------------
enum : uint32_t {
  SUPPL_PMK_MAX = 64,
  SUPPL_NONCE_LEN = 32,
  SUPPL_PTK_MAX = 128,  // KCK 24 + KEK 64 + TK 32, KCK2 24 and KEK2 32 fit
  SUPPL_RSN_IE_MAX = 64,
  SUPPL_SSID_MAX = 32,
};
// Session flags.
enum : uint8_t { SUPPL_FLAG_TIMER_INIT = 0x1, SUPPL_FLAG_CACHE_AT_M1 = 0x2 };
enum : uint8_t { SUPPL_DEL_ARMED = 0x1, SUPPL_DEL_INIT = 0x2 };

struct suppl_session;
typedef void (*suppl_hdr_fn)(suppl_session* s, uint8_t* hdr);
typedef void (*suppl_status_fn)(wlan_peer* peer, const uint8_t* peer_addr, void* key_block, uint32_t kind);

struct suppl_ft_area {
  uint8_t xxkey[64];
  uint32_t xxkey_len;
  uint8_t pmk_r0[48], pmk_r0_name[16], pmk_r1[48], pmk_r1_name[16];
  uint8_t mdid[2];
  uint8_t r0kh_id[48];
  uint32_t r0kh_id_len;
  uint8_t r1kh_id[6];
  uint8_t ft_capab;
  uint8_t ies[500];
  uint32_t ies_len;
  uint8_t resp_done;  // the authentication response was processed
};
struct suppl_fils_area {
  uint8_t fils_session[8];
  uint8_t key_auth[48];  // the AP's expected key authenticator
  uint32_t key_auth_len;
  uint8_t erp_key[64];
  uint32_t erp_key_len;
  uint8_t kck[48];  // 32 (SHA-256 AKMs) or 48 (SHA-384 AKMs) used
  uint32_t kck_len;
  uint8_t kek[64];
  uint32_t kek_len;
  uint8_t pmkid[16];
  uint8_t sta_key_auth[48];  // the station's, for the Key Confirmation element
  uint16_t erp_seq;          // the SEQ the authentication request used
  uint32_t next_erp_seq;     // the configuration's, noted at the PTK
};
struct suppl_cckm_area {
  uint8_t krk[16], btk[32];
  uint32_t rn;
  const uint8_t* assoc_ies;
  uint32_t assoc_ies_len;
  const uint8_t* ap_rsn_ie;
  uint32_t ap_rsn_ie_len;
  const uint8_t* ap_wpa_ie;
  uint32_t ap_wpa_ie_len;
  uint8_t req_ie[28];
  uint32_t req_ie_len;
  uint8_t done;
};

struct suppl_session {
  uint32_t role;
  uint32_t in_use;
  cmnos_timer hs_timer;
  uint8_t peer_addr[6];
  uint8_t keys_in_frame;
  uint8_t keys_pending;
  wlan_peer* peer;
  uint8_t eth_hdr_len;
  uint8_t wlan_hdr_len;
  suppl_hdr_fn build_eth_header;
  suppl_hdr_fn build_80211_header;
  suppl_status_fn status_cb;
  uint32_t last_mic_failure_ms;
  uint32_t countermeasures;
  uint8_t keys_installed;
  uint32_t pmk_ready;
  uint8_t flags;
  uint8_t pmk[SUPPL_PMK_MAX];
  uint32_t pmk_len;
  uint8_t own_ie[SUPPL_RSN_IE_MAX];  // identifier, length, body
  uint8_t snonce[SUPPL_NONCE_LEN];
  uint8_t anonce[SUPPL_NONCE_LEN];
  uint8_t state;
  uint8_t* ptk_base;
  uint8_t* kck;
  uint8_t* kek;
  uint8_t* tk;
  uint8_t* kck2;
  uint8_t* kek2;
  uint32_t kck_len, kek_len, tk_len, kck2_len, kek2_len;
  uint32_t ptk_len;
  uint8_t ptk[SUPPL_PTK_MAX];
  uint8_t gtk[32];
  uint8_t gtk_key_id;
  uint8_t gtk_installed[32];  // the group key last installed and its identifier
  uint8_t gtk_installed_id;
  uint8_t replay_counter[8];
  uint8_t igtk[32];
  uint16_t igtk_key_id;
  uint8_t igtk_pn[2][6];  // key identifiers 4 and 5
  uint8_t own_addr[6];
  uint8_t target_bssid[6];
  uint8_t ssid[SUPPL_SSID_MAX];
  uint32_t ssid_len;
  uint8_t protocol;
  uint32_t pairwise_cipher;
  uint32_t group_cipher;
  uint32_t group_mgmt_cipher;
  uint32_t akm;
  uint16_t rsn_capabilities;
  uint8_t own_rsnxe[16];
  uint8_t own_rsnxe_len;
  uint8_t ap_rsnxe[16];
  uint8_t ap_rsnxe_len;
  union {
    suppl_ft_area ft;
    suppl_fils_area fils;
    suppl_cckm_area cckm;
  } mode;
  uint8_t del_flags;
  cmnos_timer del_timer;
  uint32_t pass_through;
};

// ---- the PMK cache ---------------------------------------------------------------------------
enum : uint32_t { SUPPL_PMK_CACHE_ENTRIES = 16, SUPPL_PMKID_LEN = 16 };
struct suppl_pmk_cache_entry {
  uint16_t age;
  uint16_t pmk_len;
  uint16_t pmkid_len;
  uint16_t cache_id;
  uint16_t lookup_flags;
  uint8_t bssid[6];
  uint8_t pmk[SUPPL_PMK_MAX];  // masked
  uint8_t pmkid[SUPPL_PMKID_LEN];
  uint32_t ssid_len;
  uint8_t ssid[SUPPL_SSID_MAX];
};
struct suppl_pmk_cache {
  uint16_t add_counter;
  uint16_t min_age;
  uint8_t count;
  uint8_t replace_idx;
  suppl_pmk_cache_entry entry[SUPPL_PMK_CACHE_ENTRIES];
};

// The host's 148-byte record (WMI 0x402e element), little-endian.
enum : uint32_t {
  SUPPL_PMK_REC_BYTES = 148,
  SUPPL_PMK_REC_PMK_LEN = 4,
  SUPPL_PMK_REC_PMK = 8,
  SUPPL_PMK_REC_PMKID_LEN = 72,
  SUPPL_PMK_REC_PMKID = 76,
  SUPPL_PMK_REC_BSSID_LO = 92,
  SUPPL_PMK_REC_BSSID_HI = 96,
  SUPPL_PMK_REC_SSID_LEN = 100,
  SUPPL_PMK_REC_SSID = 104,
  SUPPL_PMK_REC_CACHE_ID = 136,
  SUPPL_PMK_REC_LOOKUP = 140,
  SUPPL_PMK_REC_OP = 144,
};
enum : uint32_t { SUPPL_PMK_LOOKUP_BSSID = 0x1, SUPPL_PMK_LOOKUP_SSID = 0x2 };
enum : uint32_t { SUPPL_PMK_OP_ADD = 0x1, SUPPL_PMK_OP_DEL = 0x2 };
struct suppl_pmk_cache_req {
  uint8_t b[SUPPL_PMK_REC_BYTES];
};

// ---- the context -----------------------------------------------------------------------------
struct suppl_ctx {
  wlan_dev* device;
  suppl_session session;
  suppl_pmk_cache cache;
  uint8_t* scratch;  // 512 bytes
};
enum : uint32_t { SUPPL_SCRATCH_BYTES = 512 };

// The start request of a session.
struct suppl_auth_req {
  uint32_t role;
  uint32_t protocol;
  uint32_t pairwise_cipher;
  uint32_t group_cipher;
  uint32_t group_mgmt_cipher;
  uint32_t akm;
  const uint8_t* peer_addr;
  const uint8_t* pmk;
  const uint8_t* block32;
  const uint8_t* own_ie;  // identifier, length, body
  uint8_t pmk_len;
  uint8_t use_pmk_cache;
  uint32_t pass_through;
};

// The FT start request (the MLME builds it from the roam candidate and the
// host's FT key material).
struct suppl_ft_req {
  uint32_t role;
  uint32_t pairwise_cipher;
  uint32_t group_cipher;
  uint32_t group_mgmt_cipher;
  uint32_t akm;
  const uint8_t* peer_addr;
  const uint8_t* target_bssid;
  const uint8_t* ssid;
  const uint8_t* xxkey;
  const uint8_t* mdid;
  const uint8_t* r0kh_id;
  uint8_t ssid_len;
  uint8_t xxkey_len;
  uint8_t r0kh_id_len;
  uint8_t ft_capab;
  uint16_t rsn_capabilities;
  const uint8_t* own_rsnxe;
  uint8_t own_rsnxe_len;
  const uint8_t* ap_rsnxe;
  uint8_t ap_rsnxe_len;
};
// The CCKM start request.
struct suppl_cckm_req {
  uint32_t role;
  uint8_t protocol;
  uint8_t pairwise_cipher;
  uint8_t group_cipher;
  uint8_t group_mgmt_cipher;
  uint16_t akm;
  const uint8_t* peer_addr;
  uint64_t timestamp;
  const uint8_t* bssid;
  const uint8_t* ssid;
  const uint8_t* own_ie;
  const uint8_t* ap_rsn_ie;
  const uint8_t* ap_wpa_ie;
  const uint8_t* krk;
  const uint8_t* btk;
  uint8_t ssid_len;
  uint8_t own_ie_len;
  uint8_t ap_rsn_ie_len;
  uint8_t ap_wpa_ie_len;
};

// A key handed to the MLME for installation (thread message 52, sub-type 1).
struct suppl_key_block {
  uint32_t key_index;
  uint32_t group;
  uint8_t seq[8];
  uint32_t cipher;
  uint8_t key_len;
  uint8_t key[32];
};
static_assert(sizeof(suppl_key_block) == 56, "the 56-byte key block");
enum : uint32_t { SUPPL_KEY_INDEX_IGTK_NONE = 255 };

// What every handler of the handshake engine is given.
struct suppl_event {
  suppl_ctx* ctx;
  suppl_session* session;
  uint32_t event;
  uint32_t arg;
  uint8_t* frame;
  uint16_t frame_len;
};

// ---- the three tables --------------------------------------------------------------------------
enum : uint32_t { SUPPL_FRAME_OPS = 9, SUPPL_AUTH_OPS = 29, SUPPL_CTX_OPS = 19 };
typedef void (*suppl_op_fn)(void);
// Each table is an array of these, cast to each slot's type by its caller.

// Context-ops slots connection code calls, with their types.
enum : uint32_t {
  SUPPL_CTX_CREATE = 0,
  SUPPL_CTX_INIT_AUTH_MT = 1,
  SUPPL_CTX_PROC_RECV = 2,
  SUPPL_CTX_STATUS_CHANGE_MT = 3,
  SUPPL_CTX_SET_PMK = 4,
  SUPPL_CTX_DISCONNECT = 5,
  SUPPL_CTX_FLUSH_DISCONNECT = 6,
  SUPPL_CTX_PMK_LOOKUP = 14,
  SUPPL_CTX_PMK_ADD = 15,
  SUPPL_CTX_PMK_DEL = 16,
  SUPPL_CTX_PMK_FLUSH = 17,
  SUPPL_CTX_GET = 18,
};
enum : uint32_t { SUPPL_AUTH_PMKID_CACHED = 25, SUPPL_AUTH_PMK_DEL_BSSID = 26 };

typedef suppl_ctx* (*suppl_ctx_create_fn)(wlan_dev* dev, uint32_t zero, suppl_op_fn* table);
typedef void (*suppl_init_auth_mt_fn)(suppl_ctx* ctx, const suppl_auth_req* req, wlan_peer* peer);
typedef uint32_t (*suppl_proc_recv_fn)(suppl_ctx* ctx, const uint8_t* peer_addr, uint8_t* frame, uint16_t len,
                                       uint32_t event, uint32_t arg);
typedef void (*suppl_status_change_fn)(uint32_t thread, const uint8_t* peer_addr, uint32_t status, uint32_t arg);
typedef void (*suppl_set_pmk_fn)(suppl_ctx* ctx, const uint8_t* peer_addr, const uint8_t* pmk, uint32_t len);
typedef void (*suppl_peer_fn)(suppl_ctx* ctx, const uint8_t* peer_addr);
typedef uint32_t (*suppl_pmk_rec_fn)(suppl_pmk_cache_req* rec);
typedef void (*suppl_pmk_flush_fn)(void);
typedef suppl_ctx* (*suppl_ctx_get_fn)(void);
typedef uint32_t (*suppl_bssid_fn)(const uint8_t* bssid);
