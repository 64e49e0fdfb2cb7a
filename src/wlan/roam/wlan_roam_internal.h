// Roam candidates: the per-vdev candidate cache (the beacon or probe
// response of up to 8 access points seen by roam scans, kept with the
// elements the handoff needs) and the candidate list (up to 8 candidates
// for the next handoff, ordered best first), with the element grades and
// RSSI categories that order them.
#pragma once
#include <stdint.h>

struct wlan_roam_vdev;

enum : uint32_t {
  WLAN_ROAM_CACHE_ENTRIES = 8,
  WLAN_ROAM_CACHE_BUF_BYTES = 1024,
  WLAN_ROAM_CANDIDATES = 8,
  WLAN_ROAM_RSSI_CATS = 15,
  WLAN_ROAM_RSSI_CAT_GAP_DEFAULT = 5,
  WLAN_ROAM_RSSI_CAT_BASE = 30,
  WLAN_ROAM_ORDER_NONE = 255,
  WLAN_ROAM_MGMT_HDR_BYTES = 24,
  WLAN_ROAM_FIXED_BYTES = 12,
};

// Cache entry flags.
enum : uint8_t { WLAN_ROAM_CACHE_F_FT = 1u << 0, WLAN_ROAM_CACHE_F_LISTED = 1u << 1 };
// Candidate flags.
enum : uint8_t {
  WLAN_ROAM_CND_F_FT = 1u << 0,
  WLAN_ROAM_CND_F_TRIED = 1u << 1,
  WLAN_ROAM_CND_F_CURRENT_AP = 1u << 2,
  WLAN_ROAM_CND_F_RESTART_USED = 1u << 3,
  WLAN_ROAM_CND_F_SAE_SINGLE_PMK = 1u << 5,
  WLAN_ROAM_CND_F_SSID_DIFFERS = 1u << 6,
};
// Handoff offload flags: bit 0 handoff enabled, bit 1 a 5 GHz selection margin is configured.
enum : uint32_t { WLAN_ROAM_HO_F_ENABLED = 1u << 0, WLAN_ROAM_HO_F_5G_MARGIN = 1u << 1 };

// A candidate's channel: frequency, centre frequencies, phy mode and the
// two power values the handoff fills later.
struct wlan_roam_chan_block {
  uint16_t freq;
  uint16_t cfreq1;
  uint16_t cfreq2;
  uint16_t unused;
  uint32_t phymode;
  uint32_t power[2];
};
static_assert(sizeof(wlan_roam_chan_block) == 20, "the 20 channel bytes");

// A scanned access point as the roam scan hands it over: its frame (24-byte
// header, 12 fixed bytes, elements), channel, RSSI (dB above -96 dBm) and
// what the scan's checks derived from it.
struct wlan_roam_scan_entry {
  uint8_t bssid[6];
  const uint8_t* frame;
  uint32_t frame_len;
  uint16_t freq;
  uint8_t rssi;
  uint8_t ft;                 // fast transition announced
  int32_t score;
  int32_t alt_score;
  uint8_t ssid_len;
  uint8_t ssid[32];
  uint8_t sae_single_pmk;
  uint8_t has_mdid;
  uint8_t mdid[2];
  uint8_t data_byte;
  uint32_t data_word[2];
  uint32_t action;            // the beacon action word (bit 4 of its low byte suppresses VHT)
};

struct wlan_roam_cache_entry {
  uint32_t len;               // stored bytes, at most 1024
  uint16_t cookie;            // scan that added it
  uint8_t* buf;               // element buffer of the module's pool, kept for the entry's life
  uint32_t score;
  uint8_t bssid[6];
  uint8_t flags;
  uint8_t cls;                // capability class
  wlan_roam_chan_block chan;
  uint32_t action;
  uint32_t added_ms;
};

struct wlan_roam_cnd_cache {
  uint32_t min_score;         // of the entry that goes first
  uint16_t min_cookie;
  uint16_t cur_cookie;        // advanced per roam scan
  uint8_t count;
  uint8_t first;              // index of the entry that goes first
  uint8_t list_in_use;
  wlan_roam_cache_entry e[WLAN_ROAM_CACHE_ENTRIES];
};

struct wlan_roam_candidate {
  uint8_t bssid[6];
  uint8_t flags;
  uint8_t rssi;               // magnitude, -dBm
  uint8_t pos;                // position in the order, 0 best
  uint8_t rssi_cat;           // 0-14
  uint8_t cls;
  uint8_t fail_reason;        // the supplicant's failure with it (21-27), 0 none
  wlan_roam_chan_block chan;
  uint32_t source;
  int32_t score;
  int32_t alt_score;
  uint8_t se_byte;
  uint32_t se_word[2];
  uint32_t option;            // bit 2 selects vdev parameter 117 during the handoff
  uint8_t mdid[2];
};

struct wlan_roam_cnd_list {
  uint8_t best_rssi;
  wlan_roam_candidate c[WLAN_ROAM_CANDIDATES];
  uint8_t next;
  uint8_t count;
  uint8_t order[WLAN_ROAM_CANDIDATES];
};

// The handoff offload configuration: flags and the RSSI categories.
struct wlan_roam_ho_cfg {
  uint32_t flags;
  uint8_t cat_gap;
  uint8_t sel_5g_margin;
  uint8_t thresh[WLAN_ROAM_RSSI_CATS];
  uint8_t cat[WLAN_ROAM_RSSI_CATS];
  uint32_t delay_rx_ms;
  uint32_t validity;
};

// What a parse of the elements learned.
struct wlan_roam_parse_ctx {
  uint8_t ssid_seen;
  uint8_t rates_seen;
  uint8_t is_11g;
};

uint32_t _wlan_roam_cnd_cache_add(wlan_roam_vdev* r, const wlan_roam_scan_entry* se, uint32_t score);
wlan_roam_cache_entry* _wlan_roam_cnd_cache_get_entry_bssid(wlan_roam_cnd_cache* cache, const uint8_t* bssid);
void wlan_roam_ho_cache_monitor(wlan_roam_cnd_cache* cache);
void wlan_roam_ho_cache_unmark(wlan_roam_cnd_cache* cache);
// Frees every entry's buffer back to the module's pool and clears the cache.
void wlan_roam_ho_cache_clear(wlan_roam_vdev* r);
// Removes the entry of `bssid` (the last entry takes its slot): 1, or 0 when absent.
uint32_t wlan_roam_ho_cache_delete_bssid(wlan_roam_vdev* r, const uint8_t* bssid);
void wlan_roam_cnd_list_delete_entry_bssid(wlan_roam_cnd_list* list, const uint8_t* bssid);
uint32_t _wlan_roam_save_candidate(wlan_roam_vdev* r, const wlan_roam_scan_entry* se, uint32_t source);
void _wlan_roam_sort_candidates(wlan_roam_vdev* r, uint32_t invoked_by_host);
wlan_roam_candidate* wlan_roam_ho_best_candidate(wlan_roam_cnd_list* list);
wlan_roam_candidate* wlan_roam_ho_next_candidate(wlan_roam_cnd_list* list);
void wlan_roam_ho_clear_candidates(wlan_roam_cnd_list* list);
bool _wlan_roam_is_better_cnd(const wlan_roam_vdev* r, const wlan_roam_cnd_list* list, uint32_t i, uint32_t j);
// Air-time percentage of an estimated-service-parameters element body
// (`len` bytes after the extension id); *status 0x8000 or 0x200 on a short one.
uint32_t wlan_roam_parse_esp(const uint8_t* body, uint32_t len, uint32_t* status, uint32_t* params);
// Grade 0-2 of one element (id, length, body), updating the parse context;
// *copy tells whether the element is kept.
uint32_t wlan_roam_parse_ie(const uint8_t* ie, uint32_t remaining, uint32_t margin_5g, uint32_t freq,
                            wlan_roam_parse_ctx* ctx, bool* copy);
uint32_t wlan_roam_parse_vendor_ie(const uint8_t* ie, uint32_t remaining, uint32_t margin_5g, bool* copy);
// RSSI categories of the handoff configuration: gap (0 takes 5) and 5 GHz margin.
void wlan_roam_ho_set_rssi_categories(wlan_roam_ho_cfg* cfg, uint32_t gap, uint32_t margin_5g);
// Category 0-14 of an RSSI magnitude (-dBm): stronger signals, higher categories.
uint32_t wlan_roam_rssi_category(const wlan_roam_ho_cfg* cfg, uint32_t magnitude);

// ---- roam-scan candidates: the record of one beacon or probe response,
// its checks and its score ----

// Eligibility codes of a candidate record.
enum : uint32_t {
  WLAN_ROAM_EC_ELIGIBLE = 1,
  WLAN_ROAM_EC_NOT_FORCED = 3,
  WLAN_ROAM_EC_BLOCKED = 4,
  WLAN_ROAM_EC_FILS_REALM = 5,
  WLAN_ROAM_EC_SSID_NOT_ALLOWED = 6,
  WLAN_ROAM_EC_SSID_DIFFERS = 7,
  WLAN_ROAM_EC_OWN_VDEV = 8,
  WLAN_ROAM_EC_KNOWN_PEER = 9,
  WLAN_ROAM_EC_PCL_DISALLOWED = 11,
  WLAN_ROAM_EC_CURRENT_AP = 13,
  WLAN_ROAM_EC_RSN_MISMATCH = 14,
  WLAN_ROAM_EC_ASSOC_DISALLOWED = 15,
  WLAN_ROAM_EC_CACHE_FULL = 33,
  WLAN_ROAM_EC_BTM_MIN_SCORE = 35,
};

// Built from one frame on the stack. Element pointers point at the element's
// id byte; every pointed element lies wholly inside the frame.
struct wlan_roam_cnd_rec {
  uint32_t code;
  uint8_t checked;
  uint32_t ie_len;
  const uint8_t* frame;
  uint32_t frame_len;
  uint8_t bssid[6];
  uint16_t rssi;                // RSSI units
  uint8_t chan;
  uint16_t freq;
  uint8_t is_beacon;
  uint16_t seq_ctrl;
  uint16_t cap_info;
  const uint8_t* ssid;
  const uint8_t* rsn;
  const uint8_t* wpa;
  const uint8_t* mde;
  const uint8_t* fils;
  const uint8_t* mbo;
  const uint8_t* owe;
  const uint8_t* qbss;
  const uint8_t* esp;
  const uint8_t* ht_cap;
  const uint8_t* ht_op;
  const uint8_t* vht_cap;
  const uint8_t* vht_op;
  uint8_t adaptive_ft;          // 00-40-96 type 0x2c, bit 0 of its seventh byte
  uint8_t ccx_v3;               // 00-40-96 type 3 present
  uint32_t cong_pcnt;
  uint32_t score;
  uint32_t rssi_score;
  uint32_t cong_score;
  uint32_t etp;
};

// What an RSN or WPA element offers, in the internal cipher and
// authentication bits. status 0 parsed, else why not.
struct wlan_roam_rsn_info {
  uint32_t status;
  uint32_t group_cipher;
  uint32_t pairwise;
  uint32_t akm;
  uint32_t mgmt_cipher;
  uint8_t mfp_capable, mfp_required;
};
enum : uint32_t {
  WLAN_ROAM_RSN_OK = 0, WLAN_ROAM_RSN_SHORT = 1, WLAN_ROAM_RSN_VERSION = 2, WLAN_ROAM_RSN_ABSENT = 3,
};

// 1 when the frame is a beacon or probe response from a nonzero BSSID with an
// SSID element on a known channel; the record is filled.
uint32_t wlan_roam_parse_candidate(wlan_roam_vdev* r, const uint8_t* frame, uint32_t len, uint32_t freq, uint32_t rssi,
                                   wlan_roam_cnd_rec* rec);
// RSN (id 48) or WPA (vendor 00-50-F2 type 1) element, id byte first.
void wlan_roam_parse_rsn_ie(const uint8_t* ie, wlan_roam_rsn_info* out);
void wlan_roam_parse_wpa_ie(const uint8_t* ie, wlan_roam_rsn_info* out);
// 1 when the AP's security meets the host's profile.
uint32_t wlan_roam_rsn_match(const wlan_roam_vdev* r, const wlan_roam_cnd_rec* rec);
// 1 when the FILS indication element (id byte first) lists `hash`, or lists
// no realm hashes; 0 when it lists others or its fields overrun it.
uint32_t wlan_roam_fils_realm_match(const uint8_t* ie, const uint8_t* hash);
// The OWE-transition element's SSID (vendor element, id byte first): 1 with
// *ssid and *ssid_len set, 0 when the element is short.
uint32_t wlan_roam_owe_ssid(const uint8_t* ie, const uint8_t** ssid, uint32_t* ssid_len, uint32_t* chan);
// 1 eligible, 0 not (code in the record); `add` puts it in the candidate cache.
uint32_t wlan_roam_check_candidate(wlan_roam_vdev* r, wlan_roam_cnd_rec* rec, uint32_t add);
// Signed adjustment of a 5 GHz candidate's RSSI (the 5 GHz preference).
int32_t wlan_roam_rssi_adjust(const wlan_roam_vdev* r, uint32_t rssi);

// Scoring (weights and thresholds from the score parameters).
enum : uint32_t {
  WLAN_ROAM_SP_PARAM = 0, WLAN_ROAM_SP_W_RSSI = 1, WLAN_ROAM_SP_W_HT = 2, WLAN_ROAM_SP_W_VHT = 3,
  WLAN_ROAM_SP_W_HE = 4, WLAN_ROAM_SP_W_WIDTH = 5, WLAN_ROAM_SP_W_BAND = 6, WLAN_ROAM_SP_W_NSS = 7,
  WLAN_ROAM_SP_W_CONG = 8, WLAN_ROAM_SP_W_BF = 9, WLAN_ROAM_SP_W_PCL = 10, WLAN_ROAM_SP_W_OCE = 11,
  WLAN_ROAM_SP_BEST = 12, WLAN_ROAM_SP_GOOD = 13, WLAN_ROAM_SP_BAD = 14, WLAN_ROAM_SP_GOOD_PCNT = 15,
  WLAN_ROAM_SP_BAD_PCNT = 16, WLAN_ROAM_SP_GOOD_BUCKET = 17, WLAN_ROAM_SP_BAD_BUCKET = 18,
  WLAN_ROAM_SP_5G_PREF = 19, WLAN_ROAM_SP_WIDTH_PCNT = 20, WLAN_ROAM_SP_BAND_PCNT = 21,
  WLAN_ROAM_SP_NSS_PCNT = 22, WLAN_ROAM_SP_CONG_SLOTS = 23, WLAN_ROAM_SP_CONG_PCNT = 24,
  WLAN_ROAM_SP_OCE_SLOTS = 28, WLAN_ROAM_SP_OCE_PCNT = 29, WLAN_ROAM_SP_DELTA_PCNT = 33,
  WLAN_ROAM_SP_DELTA_MAP = 34, WLAN_ROAM_SP_ALGO = 35, WLAN_ROAM_SP_CUR_BONUS = 36,
  WLAN_ROAM_SCORE_OFF = 0xffffffff,
};
uint32_t wlan_roam_calculate_roamable_ap_score(wlan_roam_vdev* r, wlan_roam_cnd_rec* rec);
uint32_t wlan_roam_rssi_cu_score(const wlan_roam_vdev* r, uint32_t rssi, uint32_t cong_pcnt, uint32_t freq,
                                 uint32_t is_current, wlan_roam_cnd_rec* rec);
// The one-term helpers of the two scores.
uint32_t wlan_roam_rssi_factor(int32_t dbm);
uint32_t wlan_roam_cong_factor(uint32_t freq, uint32_t pcnt);
uint32_t wlan_roam_rssi_bucket_score(const wlan_roam_vdev* r, int32_t dbm);
uint32_t wlan_roam_cong_slot_score(const wlan_roam_vdev* r, uint32_t load, uint32_t kind);
uint32_t wlan_roam_oce_wan_score(const wlan_roam_vdev* r, const uint8_t* mbo_ie);

// The candidate's channel width (from its VHT and HT operation and
// capabilities) and the streams it transmits (1-4).
enum : uint32_t {
  WLAN_ROAM_CW_20 = 0, WLAN_ROAM_CW_40 = 1, WLAN_ROAM_CW_80 = 2, WLAN_ROAM_CW_160 = 3, WLAN_ROAM_CW_80P80 = 4,
};
uint32_t wlan_roam_cand_width(const wlan_roam_cnd_rec* rec);
uint32_t wlan_roam_cand_nss(const wlan_roam_cnd_rec* rec);
// The channel's group (0 disallowed .. 4 most preferred) in the device's
// preferred channel list, WLAN_ROAM_PCL_NO_GROUP when it is in none.
enum : uint32_t { WLAN_ROAM_PCL_NO_GROUP = 0xff };
uint32_t wlan_roam_pcl_chan_group(uint32_t mhz);
// The PCL term: weight(PCL) x (100 - 10 x (4 - group)) for groups 2-4, else 0.
uint32_t wlan_roam_pcl_score(const wlan_roam_vdev* r, uint32_t mhz);
// The measured channel load: one frame's load (percent) on `mhz`, and the
// channel's average (50 while nothing was counted on it).
void wlan_roam_chan_load_add(wlan_roam_vdev* r, uint32_t mhz, uint32_t pcnt);
uint32_t wlan_roam_chan_load(const wlan_roam_vdev* r, uint32_t mhz);
// What the estimated throughput reads; zero PPDU duration and window take
// 5000 us and 32, a negative OCE code means no downlink capacity given.
enum : uint32_t { WLAN_ROAM_ETP_LEGACY = 0, WLAN_ROAM_ETP_HT = 1, WLAN_ROAM_ETP_VHT = 2 };
struct wlan_roam_etp_in {
  uint32_t phy, width, nss, mcs;  // mcs: the highest both sides support (7-9)
  uint32_t rssi;                  // RSSI units (dB above the noise floor)
  uint32_t atf;                   // air-time fraction 0-255
  uint32_t spacing_code;          // the AP's minimum MPDU start spacing (0-7)
  uint32_t amsdu_large;           // both sides take 7935-byte A-MSDUs
  uint32_t ppdu_max_us, ba_window;
  int32_t oce_code;
};
// ETP in Mbps.
uint32_t wlan_roam_etp_compute(const wlan_roam_etp_in* in);
// ETP of a candidate from its elements (`oce_code` the Reduced WAN
// Metrics' downlink capacity code, or -1).
uint32_t wlan_roam_calculate_etp(const wlan_roam_vdev* r, const wlan_roam_cnd_rec* rec, int32_t oce_code);
// The host's score parameters (0xb005 TLV 3, `count` words from word 1):
// slot counts above 15 become 15, the device-wide algorithm override
// (below 255) replaces the host's algorithm.
enum : uint32_t { WLAN_ROAM_SLOTS_MAX = 15, WLAN_ROAM_ALGO_HOST = 255 };
void wlan_roam_score_params_set(wlan_roam_vdev* r, const uint32_t* words, uint32_t count);
