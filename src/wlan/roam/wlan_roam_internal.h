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
