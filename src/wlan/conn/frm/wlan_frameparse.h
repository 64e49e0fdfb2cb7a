// The frame parser: element search over received management frames, the
// payload and status fields of (possibly protected) frames, global
// operating classes, the element parsers into the system's fixed
// structures, the spatial-stream and PHY-mode queries, and the RSN and WPA
// security elements. None of them copies or changes the frame, and none
// reads past the length it is given.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct wlan_peer;
struct wlan_vdev;

// ---- status words ---------------------------------------------------------------
// 0 parsed; the warning bits below ORed where several apply; bit 31 set for
// errors.
enum : uint32_t {
  WLAN_FRMPARSE_OK = 0,
  WLAN_FRMPARSE_TRUNCATED = 0x200,       // longer than the bytes available
  WLAN_FRMPARSE_BAD_RATE = 0x400,        // a rate not recognised and skipped
  WLAN_FRMPARSE_IE_OVERRUN = 0x800,      // (whole-BSS parse) an element ran past the end
  WLAN_FRMPARSE_WPA_PREAUTH = 0x2000,    // a WPA element announced pre-authentication
  WLAN_FRMPARSE_BAD_FIXED_LEN = 0x4000,  // wrong fixed length (BSS Load)
  WLAN_FRMPARSE_BAD_LEN = 0x8000,        // shorter than its minimum or longer than its maximum
  WLAN_FRMPARSE_NO_RATE = 0x10000,       // no usable rate in a rates element
  WLAN_FRMPARSE_EXT_RATES_MAX = 0x80000, // more than 8 extended rates
  WLAN_FRMPARSE_BAD_OUI = 0x100000,      // a suite with an unknown OUI
  WLAN_FRMPARSE_BAD_TYPE = 0x200000,     // a suite with an unknown type
  WLAN_FRMPARSE_ERR_NULL = 0x80000005,   // null element
  WLAN_FRMPARSE_ERR_WALK = 0x80000007,   // (element walk) an element does not fit
  WLAN_FRMPARSE_ERR_RSN = 0x80000009,    // RSN: bad version or a type-0 group suite
  WLAN_FRMPARSE_ERR_RSN_SHORT = 0x80100004,
};

// ---- element ids and management subtypes -----------------------------------
enum : uint32_t {
  WLAN_EID_SSID = 0,
  WLAN_EID_RATES = 1,
  WLAN_EID_DS_PARAMS = 3,
  WLAN_EID_BSS_LOAD = 11,
  WLAN_EID_EDCA = 12,
  WLAN_EID_TSPEC = 13,
  WLAN_EID_HT_CAP = 45,
  WLAN_EID_QOS_CAP = 46,
  WLAN_EID_RSN = 48,
  WLAN_EID_EXT_RATES = 50,
  WLAN_EID_MDE = 54,
  WLAN_EID_TIMEOUT = 56,
  WLAN_EID_HT_OP = 61,
  WLAN_EID_EXT_CAP = 127,
  WLAN_EID_VHT_CAP = 191,
  WLAN_EID_VHT_OP = 192,
  WLAN_EID_CHAN_SWITCH_WRAPPER = 196,
  WLAN_EID_VENDOR = 221,
  WLAN_EID_RSNXE = 244,
  WLAN_EID_EXTENSION = 255,
  // Frame-control byte 0 of management frames (low nibble clear).
  WLAN_FC0_ASSOC_REQ = 0x00,
  WLAN_FC0_ASSOC_RESP = 0x10,
  WLAN_FC0_REASSOC_REQ = 0x20,
  WLAN_FC0_REASSOC_RESP = 0x30,
  WLAN_FC0_PROBE_REQ = 0x40,
  WLAN_FC0_PROBE_RESP = 0x50,
  WLAN_FC0_BEACON = 0x80,
  WLAN_FC0_DISASSOC = 0xa0,
  WLAN_FC0_AUTH = 0xb0,
  WLAN_FC0_DEAUTH = 0xc0,
  // Kinds of wlan_frmparse_get_status_or_reason.
  WLAN_FRMPARSE_REASON_CODE = 7,
  WLAN_FRMPARSE_STATUS_CODE = 9,
  // The MBO-OCE vendor element's OUI and type as a little-endian word.
  WLAN_MBO_OCE_OUI_TYPE = 0x169a6f50,
  WLAN_OCE_ATTR_CAP_IND = 101,
  WLAN_OCE_ATTR_RSSI_ASSOC_REJ = 102,
  WLAN_OCE_ATTR_REDUCED_WAN = 103,
};

// ---- element search (frames given from their 802.11 header) -------------------
// The element `id`, or null.
const uint8_t* wlan_frmparse_find_ie(const uint8_t* frame, uint32_t frame_type, uint32_t len, uint32_t id);
// The first vendor element whose first four body bytes, as a little-endian
// word, are `oui_type`, or null (element 196 is not entered).
const uint8_t* wlan_frmparse_find_vendor_ie(const uint8_t* frame, uint32_t frame_type, uint32_t len,
                                            uint32_t oui_type);
// The first extension element (255) with extension id `ext_id`, or null.
const uint8_t* wlan_frmparse_find_ext_ie(const uint8_t* frame, uint32_t frame_type, uint32_t len, uint32_t ext_id);
// Calls `fn` (element, context, remaining length, 0) for each element of a
// buffer of elements; returns the OR of the results, 0x80000005 for a null
// buffer or 0x80000007 for an element that does not fit.
typedef uint32_t (*wlan_frmparse_ie_fn)(const uint8_t* ie, void* ctx, int32_t remaining, uint32_t flags);
uint32_t wlan_frmparse_walk_ies(const uint8_t* ies, int32_t len, wlan_frmparse_ie_fn fn, void* ctx);
// The payload of a management frame past its header and, for a protected
// frame of a peer with protection in force, its security header. 1 and
// the outputs (either may be null), or 0.
uint32_t wlan_frmparse_get_mgmt_payload(const wlan_peer* peer, const uint8_t* frame, uint32_t len,
                                        const uint8_t** payload, uint32_t* payload_len);
// The status (kind 9) or reason (kind 7) code field, or null.
const uint8_t* wlan_frmparse_get_status_or_reason(const wlan_peer* peer, const uint8_t* frame, uint32_t frame_type,
                                                  uint32_t len, uint32_t kind);

// ---- operating classes ------------------------------------------------------------
enum : uint32_t {
  WLAN_BW_KIND_20 = 0,
  WLAN_BW_KIND_40_ABOVE = 1,
  WLAN_BW_KIND_40_BELOW = 3,
  WLAN_BW_KIND_80 = 4,
  WLAN_BW_KIND_ANY = 5,
};
struct wlan_frmparse_chan {
  uint16_t primary_mhz;
  uint16_t centre_mhz;
  uint32_t phy_mode;
};
uint32_t wlan_get_chan_bw_kind(const wlan_frmparse_chan* chan);
// The global operating class of the channel, or 0.
uint32_t wlan_get_opclass(const wlan_frmparse_chan* chan);

// ---- parsed structures -----------------------------------------------------------
struct wlan_frmparse_ht_cap {
  uint8_t present;
  uint16_t cap_info;
  uint8_t ampdu_params;
  uint8_t mcs_set[16];
  uint16_t ext_cap;
  uint32_t txbf_cap;
  uint8_t asel_cap;
};
static_assert(sizeof(wlan_frmparse_ht_cap) == 32, "the parsed HT capabilities");
struct wlan_frmparse_ht_op {
  uint8_t present;
  uint8_t primary_chan;
  uint8_t info[5];
  uint8_t basic_mcs[16];
};
struct wlan_frmparse_vht_cap {
  uint8_t present;
  uint32_t cap_info;
  uint16_t rx_mcs_map;
  uint16_t rx_highest;
  uint16_t tx_mcs_map;
  uint16_t tx_highest;
};
static_assert(sizeof(wlan_frmparse_vht_cap) == 16, "the parsed VHT capabilities");
struct wlan_frmparse_vht_op {
  uint8_t present;
  uint8_t width;
  uint8_t seg0;
  uint8_t seg1;
  uint16_t basic_mcs;
};
struct wlan_frmparse_rates {
  uint8_t count;
  uint8_t ext_count;
  uint8_t cck;
  uint8_t rates[8];
  uint8_t ext_rates[8];
};
struct wlan_frmparse_ssid {
  uint8_t len;
  uint8_t ssid[32];
};
struct wlan_frmparse_bss_load {
  uint8_t present;
  uint16_t sta_count;
  uint8_t chan_util;
  uint16_t avail_adm_cap;
};
struct wlan_frmparse_one_byte {
  uint8_t present;
  uint8_t value;
};
struct wlan_frmparse_edca {
  uint8_t present;
  uint8_t ac_params[16];
};
struct wlan_frmparse_mde {
  uint8_t present;
  uint16_t mdid;
  uint8_t ft_cap;
};
struct wlan_frmparse_ext_cap {
  uint8_t present;
  uint8_t len;
  uint8_t bytes[12];
};
struct wlan_frmparse_rsnxe {
  uint8_t len;
  uint8_t bytes[16];
};
struct wlan_frmparse_timeout {
  uint8_t type;
  uint32_t value;
  uint32_t rx_time_ms;
};
// A TSPEC (traffic stream) element: the 55 bytes of its body in field
// order, after a valid byte (the form the association request writes back).
struct wlan_frmparse_tspec {
  uint8_t valid;
  uint8_t ts_info[3];
  uint16_t nominal_msdu_size;
  uint16_t max_msdu_size;
  uint32_t min_service_interval;
  uint32_t max_service_interval;
  uint32_t inactivity_interval;
  uint32_t suspension_interval;
  uint32_t service_start_time;
  uint32_t min_data_rate;
  uint32_t mean_data_rate;
  uint32_t peak_data_rate;
  uint32_t burst_size;
  uint32_t delay_bound;
  uint32_t min_phy_rate;
  uint16_t surplus_bw_allowance;
  uint16_t medium_time;
};
static_assert(sizeof(wlan_frmparse_tspec) == 56, "the TSPEC source");
static_assert(offsetof(wlan_frmparse_tspec, min_service_interval) == 8, "the first u32 of the TSPEC");
static_assert(offsetof(wlan_frmparse_tspec, surplus_bw_allowance) == 52, "the TSPEC's trailing u16s");
// The channel a BSS uses, as the PHY-mode query derives it.
struct wlan_frmparse_chan_desc {
  uint16_t primary_mhz;
  uint16_t centre_mhz;
  uint16_t centre2_mhz;
  uint32_t phy_mode;
};
// PHY modes.
enum : uint32_t {
  WLAN_PHY_11A = 0,
  WLAN_PHY_11G = 1,
  WLAN_PHY_11B = 2,
  WLAN_PHY_11G_ONLY = 3,
  WLAN_PHY_HT20_5G = 4,
  WLAN_PHY_HT20_2G = 5,
  WLAN_PHY_HT40_5G = 6,
  WLAN_PHY_HT40_2G = 7,
  WLAN_PHY_VHT20_5G = 8,
  WLAN_PHY_VHT40_5G = 9,
  WLAN_PHY_VHT80_5G = 10,
  WLAN_PHY_VHT20_2G = 11,
  WLAN_PHY_VHT40_2G = 12,
  WLAN_PHY_VHT80_2G = 13,
  WLAN_PHY_VHT80_80 = 14,
  WLAN_PHY_VHT160 = 15,
  WLAN_PHY_UNKNOWN = 16,
};

// ---- element parsers: `ie` at the element's id byte, `avail` bytes from it -------
uint32_t wlan_frmparse_ht_cap_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_ht_cap* out);
uint32_t wlan_frmparse_ht_op_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_ht_op* out);
uint32_t wlan_frmparse_vht_cap_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_vht_cap* out);
uint32_t wlan_frmparse_vht_op_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_vht_op* out);
uint32_t wlan_frmparse_rates_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_rates* out);
uint32_t wlan_frmparse_ext_rates_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_rates* out);
uint32_t wlan_frmparse_ssid_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_ssid* out);
uint32_t wlan_frmparse_bss_load_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_bss_load* out);
uint32_t wlan_frmparse_ds_param_ie(const uint8_t* ie, uint32_t avail, uint8_t* chan);
uint32_t wlan_frmparse_qos_cap_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_one_byte* out);
uint32_t wlan_frmparse_edca_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_one_byte* qos_info,
                               wlan_frmparse_edca* out);
uint32_t wlan_frmparse_one_byte_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_one_byte* out);
uint32_t wlan_frmparse_mde_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_mde* out);
uint32_t wlan_frmparse_rsnxe_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_rsnxe* out);
uint32_t wlan_frmparse_ext_cap_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_ext_cap* out);
uint32_t wlan_frmparse_timeout_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_timeout* out);
// A TSPEC element (13, body of at least 55 bytes) or a WMM TSPEC vendor
// element (221, 00 50 F2 02 02 and a version byte, at least 61 bytes);
// another vendor OUI, type or subtype gives 0x100000.
uint32_t wlan_frmparse_tspec_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_tspec* out);
// The attribute `id` of an MBO-OCE element body (from its OUI, more than 5
// bytes), or null; `flag` (may be null) gets bit 4 of the attribute's first
// body byte.
const uint8_t* wlan_frmparse_find_oce_attr(const uint8_t* body, uint32_t len, uint32_t id, uint8_t* flag);
// The attribute `id` of a list of {id, length, body} attributes, or null.
const uint8_t* wlan_frmparse_find_attr(const uint8_t* attrs, uint32_t len, uint32_t id);

// ---- queries ------------------------------------------------------------------
// Spatial streams, 1 to 4 (1 when neither is given).
uint32_t wlan_frmparse_get_rx_nss(const wlan_frmparse_ht_cap* ht, const wlan_frmparse_vht_cap* vht);
uint32_t wlan_frmparse_get_tx_nss(const wlan_frmparse_ht_cap* ht, const wlan_frmparse_vht_cap* vht);
// The vdev's own capabilities for a band (0 2.4 GHz, 1 5 GHz), parsed from
// the element body stored in the vdev: mode 0 HT into a
// wlan_frmparse_ht_cap, mode 1 VHT into a wlan_frmparse_vht_cap. Nothing
// stored gives a structure that is not present; a band above 1, a null
// vdev or output, another mode, or a stored body that does not parse
// leaves the output unchanged.
enum : uint32_t { WLAN_FRMPARSE_SELF_HT = 0, WLAN_FRMPARSE_SELF_VHT = 1 };
void wlan_frmparse_get_self_caps(const wlan_vdev* vdev, uint32_t band, void* out, uint32_t mode);
void wlan_frmparse_get_ht_caps(const wlan_vdev* vdev, uint32_t band, wlan_frmparse_ht_cap* out);
void wlan_frmparse_get_vht_caps(const wlan_vdev* vdev, uint32_t band, wlan_frmparse_vht_cap* out);
// Flags of wlan_frmparse_get_chan_info's `caps`.
enum : uint32_t {
  WLAN_CHAN_INFO_HT = 1u << 0,       // HT capable
  WLAN_CHAN_INFO_VHT = 1u << 1,      // VHT capable
  WLAN_CHAN_INFO_LEGACY1 = 1u << 2,  // the first legacy rate flag (OFDM rates present)
  WLAN_CHAN_INFO_LEGACY2 = 1u << 3,  // the second legacy rate flag (CCK rates present)
};
// The PHY mode of a BSS on desc->primary_mhz from its HT and VHT operation
// (either may be null); with `write` also the centre frequencies and the
// mode into `desc`.
uint32_t wlan_frmparse_get_chan_info(uint32_t caps, const wlan_frmparse_ht_op* ht_op,
                                     const wlan_frmparse_vht_op* vht_op, wlan_frmparse_chan_desc* desc, uint32_t write);

// ---- RSN and WPA -----------------------------------------------------------------
enum : uint32_t {
  WLAN_RSN_KIND_NONE = 0,
  WLAN_RSN_KIND_WPA = 1,
  WLAN_RSN_KIND_RSN = 2,
  WLAN_RSN_MAX_PMKIDS = 2,
  WLAN_RSN_RAW_MAX = 110,
  WLAN_WPA_RAW_MAX = 48,
  WLAN_RSN_CAP_MFPC = 1u << 7,
  WLAN_RSN_CAP_PREAUTH = 1u << 0,
  WLAN_CIPHER_BIP_CMAC_128 = 0x20,
  WLAN_AKM_CCKM = 0x4000,  // the suite 00-40-96 type 0
};
struct wlan_frmparse_rsn_set {
  uint32_t kind;
  uint32_t akm;
  uint32_t pairwise;
  uint32_t group;
  uint16_t caps;
  uint16_t pmkid_count;
  uint8_t pmkid[WLAN_RSN_MAX_PMKIDS][16];
  uint8_t mlme_use[111];  // left zero here: the MLME's own use
  uint8_t rsn_raw[WLAN_RSN_RAW_MAX];
  uint8_t rsn_raw_len;
  uint8_t wpa_raw[WLAN_WPA_RAW_MAX];
  uint8_t wpa_raw_len;
  uint32_t group_mgmt;
};
// Parses an RSN body (rsn 1) or a WPA body from its version field (rsn 0)
// into `out`, cleared first.
uint32_t wlan_frmparse_rsn_parse(const uint8_t* body, uint32_t len, uint32_t rsn, wlan_frmparse_rsn_set* out);
// Parses an RSN element (at its id byte) and keeps its raw copy.
uint32_t wlan_frmparse_rsn_ie_copy(const uint8_t* ie, uint32_t avail, wlan_frmparse_rsn_set* out);
// Parses a WPA body (after OUI and type) and keeps the element rebuilt,
// unless the set already holds an RSN element.
uint32_t wlan_frmparse_wpa_ie_copy(const uint8_t* body, uint32_t len, wlan_frmparse_rsn_set* out);
// 0 when the three bytes are 00 50 F2.
uint32_t wlan_frmparse_is_wpa_oui(const uint8_t* oui);
