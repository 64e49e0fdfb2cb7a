// Frame builders: every 802.11 frame the upper MAC generates itself.
//
// A builder takes a management buffer, writes the body at the data pointer
// (after room for the security header when the frame goes protected), then
// pushes the MAC header into the buffer's headroom, and returns the buffer
// ready for the local-frame send, or null when no buffer was free (nothing
// changed then: the sequence counter is not advanced). A builder never
// sends. Each vdev keeps one 11-bit management sequence counter that every
// builder reads and advances, on the thread that owns the vdev's
// management traffic (no lock).
#pragma once
#include <stdint.h>

struct buf_chunk;
struct wal_peer;
struct wlan_buf_desc;
struct wlan_dev;
struct wlan_peer;
struct wlan_vdev;
struct wlan_frmparse_rates;
struct wlan_frmparse_ht_cap;
struct wlan_frmparse_vht_cap;

enum : uint32_t {
  WLAN_FRMGEN_MGMT_HDR_LEN = 24,
  WLAN_FRMGEN_SEQ_MODULO = 2048,          // the counter runs 0..2047
  WLAN_FRMGEN_SEQ_SHIFT = 4,              // Sequence Control: number << 4, fragment 0
  WLAN_FRMGEN_HEADROOM_FLOOR = 32,        // a push never reaches into the block's record header
  WLAN_FRMGEN_OK = 0, WLAN_FRMGEN_NO_SLOT = 2, WLAN_FRMGEN_BAD_ARG = 14,
  // Frame-type bits of the host element table (bit n: frame-control byte 0 n << 4).
  WLAN_FRMGEN_IE_REASSOC_REQ = 1u << 2, WLAN_FRMGEN_IE_PROBE_REQ = 1u << 4,
  // The device flag for 4 bytes of HT Control room in QoS null frames.
  WLAN_FRMGEN_DEV_F_HTC = 1u << 3,
  // Flags of the null-data builder.
  WLAN_FRMGEN_NULL_F_BUF = 0x4, WLAN_FRMGEN_NULL_F_PM = 0x200, WLAN_FRMGEN_NULL_F_BSSID = 0x1000,
  WLAN_FRMGEN_NULL_F_QOS = 0x40000,
};

// ---- foundations -------------------------------------------------------------------
// Binds the host element table to the device's chunk buffer and frees its
// three slots (module initialisation).
void wlan_frmgen_init(wlan_dev* dev, buf_chunk* chunk);
// Management buffers for the builders; null when none is free.
wlan_buf_desc* wlan_frmgen_get_mgmt_buf(void);
wlan_buf_desc* wlan_frmgen_get_mgmt_buf_flagged(uint32_t flags);
wlan_buf_desc* wlan_frmgen_get_action_mgmt_buf(void);
wlan_buf_desc* wlan_frmgen_get_tdls_buf(void);
// Moves the data pointer of `b` back by `n` and counts the bytes; a push
// into the block's 32-byte record header is fatal (`fn`, `line` of the builder).
uint8_t* wlan_frmgen_push(wlan_buf_desc* b, uint32_t n, const char* fn, uint32_t line);
// The fatal error of the builders: names the builder and its line.
[[noreturn]] void wlan_framegen_assert(const char* fn, uint32_t line);
// The vdev's next Sequence Control value (or that of `counter` when given);
// the counter advances modulo 2048.
uint16_t wlan_frmgen_next_seq(wlan_vdev* vdev, uint16_t* counter);
// Fills a 24-byte header: frame control, duration 0, the addresses (a null
// one is not written) and, with address 3, the Sequence Control.
void wlan_frmgen_mgmt_hdr_init(uint8_t* hdr, uint16_t seq_ctrl, uint8_t fc0, uint8_t fc1, const uint8_t* a1,
                               const uint8_t* a2, const uint8_t* a3);
// The same for an action frame (frame control 0xD0 0x00).
void wlan_frmgen_action_hdr_init(uint8_t* hdr, uint16_t seq_ctrl, const uint8_t* a1, const uint8_t* a2,
                                 const uint8_t* a3);
// *out = the bytes protection adds to a management frame of the lower-MAC
// peer (security header and MIC of its key; 0 without a key). 0, or -1
// without a peer. The parser takes the same overhead off a received frame.
int wlan_frmgen_get_peer_key_flag(const wal_peer* peer, uint32_t* out);
// Address 3 of a frame of `vdev` to `peer` by the vdev's type.
const uint8_t* wlan_frmgen_addr3(const wlan_vdev* vdev, const wlan_peer* peer);
// Protection of a robust frame to `peer`: true when it goes protected, with
// the security header length and the total overhead; false (both 0) else.
bool wlan_frmgen_peer_protection(const wlan_peer* peer, uint32_t* sec_hdr, uint32_t* overhead);
// A cleared action buffer to `peer` with its header fields: frame control,
// address 1 (the peer's MAC, copied into `a1_buf`), 2 (own MAC) and 3 (the
// peer for a station vdev, own MAC otherwise). A null peer is fatal.
wlan_buf_desc* wlan_frmgen_get_action_buf(wlan_vdev* vdev, wlan_peer* peer, uint8_t* fc0, uint8_t* fc1,
                                          const uint8_t** a1, const uint8_t** a2, const uint8_t** a3,
                                          uint8_t* a1_buf);

// ---- elements ----------------------------------------------------------------------
// Writes {id, len, bytes} at `pos` (the bytes may overlap it) and returns the
// position after it.
uint8_t* wlan_frmgen_add_ie(uint8_t* pos, uint8_t id, uint8_t len, const uint8_t* bytes);
// Stores (or with length 0 only drops) the host's elements of `vdev` for
// the frame types of `frame_types`. 0; 2 no free slot or no chunk memory
// (nothing stored); 14 a null vdev or a length without bytes.
uint32_t wlan_frmgen_set_vdev_ie(wlan_vdev* vdev, uint32_t frame_types, const uint8_t* ies, uint32_t len);
// Bytes of the host elements of `vdev` stored for probe requests.
uint32_t wlan_frmgen_vdev_ie_size(const wlan_vdev* vdev);
// Copies the host elements of `vdev` for frame-type bit `frame_bit` to
// `pos`; returns the position after them.
uint8_t* wlan_frmgen_append_vdev_ie(const wlan_vdev* vdev, uint32_t frame_bit, uint8_t* pos);

// ---- control and null frames -------------------------------------------------------
// CTS-to-self of `vdev` with `duration` (µs).
wlan_buf_desc* wlan_frmgen_get_cts2self(wlan_vdev* vdev, uint32_t flags, uint16_t duration);
// Null-data or QoS null-data frame (flags WLAN_FRMGEN_NULL_F_*). Without a
// peer, `dst` and `bssid` are required (fatal otherwise); `counter`, when
// given, supplies the sequence number instead of the vdev's.
wlan_buf_desc* wlan_frmgen_get_nullfunc_with_htctrl(wlan_vdev* vdev, uint32_t ac, uint32_t flags, wlan_peer* peer,
                                                    const uint8_t* dst, const uint8_t* src, const uint8_t* bssid,
                                                    uint16_t* counter);

// ---- probe, authentication, deauthentication ----------------------------------------
enum : uint32_t {
  WLAN_FRMGEN_PROBE_F_RATES = 0x1, WLAN_FRMGEN_PROBE_F_OFDM = 0x2, WLAN_FRMGEN_PROBE_F_HT = 0x4,
  WLAN_FRMGEN_PROBE_F_VHT = 0x8, WLAN_FRMGEN_PROBE_F_TPC = 0x10, WLAN_FRMGEN_PROBE_F_DS = 0x20,
  WLAN_FRMGEN_PROBE_F_SMALL = 0x40, WLAN_FRMGEN_PROBE_F_EXT_CAP = 0x80, WLAN_FRMGEN_PROBE_F_NO_HOST_IE = 0x100,
  WLAN_FRMGEN_PROBE_F_SSID = 0x200, WLAN_FRMGEN_PROBE_F_SEQ = 0x400, WLAN_FRMGEN_PROBE_F_FILS = 0x800,
  WLAN_FRMGEN_PROBE_F_NO_FD_LIST = 0x2000,
  WLAN_FRMGEN_PROBE_BODY_MAX = 768,
};
// What a scan tells the probe-request builder about the caller's extra
// elements: where its FILS element's channel-time byte sits and where an
// MBO-OCE element (and an attribute inside it) is.
struct wlan_frmgen_probe_ie_desc {
  uint8_t set_fils_time;     // write the channel time at extra[fils_off + 2]
  uint8_t has_oce;           // an MBO-OCE element at extra[oce_off]
  uint8_t has_inner;         // an attribute at oce_inner_off of that element
  uint8_t pad;
  uint16_t fils_off, oce_off, oce_inner_off;
};
wlan_buf_desc* wlan_frmgen_get_probe_req(wlan_vdev* vdev, const uint8_t* addr, const uint8_t* extra,
                                         uint32_t extra_len, const uint8_t* ssid, uint32_t ssid_len,
                                         uint32_t flags, uint32_t mhz, uint16_t* counter, uint32_t max_ch_time,
                                         const wlan_frmgen_probe_ie_desc* desc);

// Authentication frame of an MLME session: its six fixed bytes, for FILS
// the MLME's PMKID and RSN element, then the supplicant's elements. Null
// without a buffer or a session, or when the supplicant's writer fails.
wlan_buf_desc* wlan_frmgen_get_auth(wlan_vdev* vdev, void* session);

// The request of the deauthentication and disassociation builder.
struct wlan_frmgen_deauth_req {
  wlan_vdev* vdev;
  const uint8_t* da;
  const uint8_t* sa;
  const uint8_t* bssid;
  uint32_t deauth;          // non-zero deauthentication, zero disassociation
  uint16_t reason;
  uint8_t mac_index;        // the vdev's peer slot of that MAC
  uint8_t use_mac_peer;
  const uint8_t* extra;
  uint32_t extra_len;
};
// Deauthentication or disassociation; null without a buffer, or for a
// station vdev without its peer (or lower-MAC peer).
wlan_buf_desc* wlan_frmgen_get_deauth_disassoc(const wlan_frmgen_deauth_req* req);

// Element writers: each returns the position after what it wrote.
uint8_t* wlan_frmgen_rates_ie(const wlan_frmparse_rates* rates, uint8_t* pos, uint32_t ext);
uint8_t* wlan_frmgen_ht_cap_ie(const wlan_frmparse_ht_cap* ht, uint8_t* pos);
uint8_t* wlan_frmgen_vht_cap_ie(const wlan_frmparse_vht_cap* vht, uint8_t* pos);

// ---- action frames -----------------------------------------------------------------
enum : uint32_t { WLAN_FRMGEN_BA_ADDBA_REQ = 0, WLAN_FRMGEN_BA_ADDBA_RSP = 1, WLAN_FRMGEN_BA_DELBA = 2 };
struct wlan_frmgen_ba_params {
  uint16_t param_set;   // block-ack parameter set (DELBA parameter set for a DELBA)
  uint16_t second;      // request: starting sequence control; response: status; DELBA: reason
  uint8_t ext_caps;     // ADDBA extension capability bits
  uint8_t flags;        // bit 0: include the ADDBA Extension element
};
enum : uint8_t { WLAN_FRMGEN_BA_F_EXT = 0x1 };
wlan_buf_desc* wlan_frmgen_get_action_ba(wlan_vdev* vdev, wlan_peer* peer, uint32_t flags, uint32_t kind,
                                         uint8_t token, const wlan_frmgen_ba_params* params);
// VHT Operating Mode Notification: width 0-3, receive NSS field 0-7, NSS type 0-1.
wlan_buf_desc* wlan_frmgen_get_vht_action_opmode_notification(wlan_vdev* vdev, wlan_peer* peer, uint32_t width,
                                                              uint32_t nss, uint32_t nss_type);
// FILS Discovery public action frame of an access point (broadcast).
wlan_buf_desc* wlan_frmgen_get_action_fils_discovery(wlan_vdev* vdev);
// SA Query request (action 0) or response (1) with its transaction id.
wlan_buf_desc* wlan_frmgen_get_action_sa_query(wlan_vdev* vdev, wlan_peer* peer, uint16_t txn_id, uint32_t action);
// The organisation identifier and vendor tag of the reliable-multicast
// leader-inform frames, the same in sent and accepted frames.
extern const uint8_t RMC_OUI[3];
extern const uint8_t RMC_VENDOR_TAG[6];
// Reliable-multicast leader inform (vendor-specific action) to `dst` with a
// 4-byte value and a 6-byte address; null without the address for action
// codes 2 and 3 (any other code without it is fatal).
wlan_buf_desc* wlan_frmgen_get_action_rmc_ldr_inform(wlan_vdev* vdev, wlan_peer* peer, uint32_t flags,
                                                     uint32_t action, const uint8_t* dst, uint32_t value,
                                                     const uint8_t* addr);
// WNM action header (category 10, `action`).
enum : uint32_t { WLAN_FRMGEN_WNM_BTM_QUERY = 6, WLAN_FRMGEN_WNM_BTM_RESPONSE = 8, WLAN_FRMGEN_BTM_REASON_LIST = 19 };
wlan_buf_desc* wlan_frmgen_get_action_wnm_frame(wlan_vdev* vdev, wlan_peer* peer, uint32_t action);
// BSS Transition Management Query; for reason 19 roaming's candidate list follows.
wlan_buf_desc* wlan_frmgen_get_btm_query(wlan_vdev* vdev, wlan_peer* peer, uint8_t token, uint8_t reason);
// BSS Transition Management Response: the target BSSID (status 0), or the
// MBO-OCE rejection reason (non-zero status with the MBO flag).
wlan_buf_desc* wlan_frmgen_get_btm_response(wlan_vdev* vdev, wlan_peer* peer, uint8_t token, uint8_t status,
                                            const uint8_t* target, uint32_t mbo, uint8_t mbo_reason);
// Neighbor Report Request with an SSID element when `ssid_len` is not 0
// (more than 32 bytes: no frame).
wlan_buf_desc* wlan_frmgen_get_action_neighbor_report_req(wlan_vdev* vdev, wlan_peer* peer, const uint8_t* ssid,
                                                          uint32_t ssid_len, uint8_t token);

// ---- TDLS (data frames with EtherType 0x890D) ---------------------------------------
struct wlan_frmgen_tdls_ctx {
  const uint8_t* bssid;
  const uint8_t* own;
};
struct wlan_frmgen_tdls_target {
  uint16_t primary_mhz, center0_mhz, center1_mhz;
  uint32_t phy_mode;
};
wlan_buf_desc* wlan_frmgen_get_tdls_action_ptr(wlan_vdev* vdev, wlan_peer* peer, const uint8_t* bssid,
                                               const uint8_t* own, uint32_t initiator, uint8_t token);
// A peer traffic indication (dialog token, Link Identifier, PU Buffer
// Status with the access-category bits) to the sleeping peer through the
// access point (to DS: BSSID, own address, the peer); none when no buffer
// is free.
wlan_buf_desc* wlan_frmgen_tdls_action_pti_build(wlan_peer* peer, const uint8_t* bssid, const uint8_t* own,
                                                 uint32_t initiator, uint8_t token, uint8_t ac_bits);
wlan_buf_desc* wlan_frmgen_get_tdls_action_channel_switch_req(const wlan_frmgen_tdls_ctx* ctx, uint32_t ac,
                                                              wlan_peer* peer, uint32_t initiator,
                                                              uint16_t switch_time, uint16_t switch_timeout,
                                                              const wlan_frmgen_tdls_target* target,
                                                              uint8_t opclass, uint32_t code);
wlan_buf_desc* wlan_frmgen_get_tdls_action_channel_switch_resp(const wlan_frmgen_tdls_ctx* ctx, uint32_t ac,
                                                               wlan_peer* peer, uint32_t initiator,
                                                               uint16_t switch_time, uint16_t switch_timeout,
                                                               uint16_t status);

// ---- NAN ---------------------------------------------------------------------------
// What the NAN Element Container attribute carries.
struct wlan_frmgen_nan_caps {
  const wlan_frmparse_rates* rates;
  const wlan_frmparse_ht_cap* ht;
  const wlan_frmparse_vht_cap* vht;
};
// Writes the attribute at `dst`; returns its total length.
uint32_t wlan_frmgen_nan_elem_container_attr(uint8_t* dst, const wlan_frmgen_nan_caps* src);
