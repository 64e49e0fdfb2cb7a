// What the frame builders (fw_wlan_frm) need of the modules above them, one
// record per owner: the scan manager's probe-request blocks, the MLME's session and security elements, the
// supplicant's authentication elements, and roaming's header fill and BTM
// candidate list. Each owner registers its record with one call from its
// own init (kept, not copied; null clears it); the builders reach every
// operation through the inline wrapper below it, which says what happens
// while nothing is registered.
#pragma once
#include <stdint.h>
#include <string.h>

struct wlan_vdev;

// ---- the scan manager -------------------------------------------------------------
struct wlan_frm_scan_ops {
  // `wlan_scan_mgr_get_probe_req_ies`: copies the probe-request element
  // block of the MAC serving `mhz` to `pos`; the position after it.
  uint8_t* (*probe_req_ies)(uint32_t mhz, uint8_t* pos) = nullptr;
  // `wlan_scan_mgr_get_probe_req_ext_ies`: the second block (transmit power
  // and link margin) into out[0..1]; its length (0 or 2).
  uint32_t (*probe_req_ext_ies)(uint32_t mhz, uint8_t* out) = nullptr;
  // The OCE record of the MAC serving `mhz`: up to `max` BSSIDs of list
  // `list` (WLAN_FRM_OCE_*) into `out` (6 bytes each); how many.
  uint32_t (*oce_bssids)(uint32_t mhz, uint32_t list, uint8_t* out, uint32_t max) = nullptr;
};
enum : uint32_t { WLAN_FRM_OCE_APS = 0, WLAN_FRM_OCE_FD_SENDERS = 1 };
void wlan_frm_scan_register(const wlan_frm_scan_ops* ops);
extern const wlan_frm_scan_ops* g_wlan_frm_scan_ops;

// Nothing registered: no block.
inline uint8_t* wlan_frm_scan_probe_req_ies(uint32_t mhz, uint8_t* pos) {
  const wlan_frm_scan_ops* o = g_wlan_frm_scan_ops;
  return o && o->probe_req_ies ? o->probe_req_ies(mhz, pos) : pos;
}
// Nothing registered: an empty block.
inline uint32_t wlan_frm_scan_probe_req_ext_ies(uint32_t mhz, uint8_t* out) {
  const wlan_frm_scan_ops* o = g_wlan_frm_scan_ops;
  return o && o->probe_req_ext_ies ? o->probe_req_ext_ies(mhz, out) : 0;
}

// Nothing registered: no OCE record, no BSSIDs.
inline uint32_t wlan_frm_scan_oce_bssids(uint32_t mhz, uint32_t list, uint8_t* out, uint32_t max) {
  const wlan_frm_scan_ops* o = g_wlan_frm_scan_ops;
  return o && o->oce_bssids ? o->oce_bssids(mhz, list, out, max) : 0;
}

// ---- the MLME ----------------------------------------------------------------------
// The fields of a session that its authentication frame carries.
struct wlan_frm_auth_session {
  uint8_t ap[6];        // address 1
  uint8_t bssid[6];     // address 3
  uint32_t caps;        // 24-bit capability word (bit 6: FILS authentication)
  uint8_t auth[6];      // algorithm, transaction sequence, status (little-endian u16 each)
};
enum : uint32_t { WLAN_FRM_SESSION_CAP_FILS = 1u << 6 };
struct wlan_frm_mlme_ops {
  // 0 with the session's fields, else no such session.
  int (*auth_session)(const void* session, wlan_frm_auth_session* out) = nullptr;
  // Writes the PMKID choice and RSN element of a FILS authentication at
  // `pos`; the position after them.
  uint8_t* (*auth_rsn)(wlan_vdev* vdev, void* session, uint8_t* pos) = nullptr;
};
void wlan_frm_mlme_register(const wlan_frm_mlme_ops* ops);
extern const wlan_frm_mlme_ops* g_wlan_frm_mlme_ops;

// Nothing registered: no session (-1), so no authentication frame.
inline int wlan_frm_mlme_auth_session(const void* session, wlan_frm_auth_session* out) {
  const wlan_frm_mlme_ops* o = g_wlan_frm_mlme_ops;
  return o && o->auth_session ? o->auth_session(session, out) : -1;
}
// Nothing registered: nothing written.
inline uint8_t* wlan_frm_mlme_auth_rsn(wlan_vdev* vdev, void* session, uint8_t* pos) {
  const wlan_frm_mlme_ops* o = g_wlan_frm_mlme_ops;
  return o && o->auth_rsn ? o->auth_rsn(vdev, session, pos) : pos;
}

// ---- the supplicant ----------------------------------------------------------------
struct wlan_frm_suppl_ops {
  // `suppl_frmgen_get_auth_fils`: appends what the session's authentication
  // algorithm needs at `pos`; the position after it, or null on failure.
  uint8_t* (*get_auth_fils)(wlan_vdev* vdev, void* session, uint8_t* pos) = nullptr;
};
void wlan_frm_suppl_register(const wlan_frm_suppl_ops* ops);
extern const wlan_frm_suppl_ops* g_wlan_frm_suppl_ops;

// Nothing registered: nothing appended.
inline uint8_t* wlan_frm_suppl_get_auth_fils(wlan_vdev* vdev, void* session, uint8_t* pos) {
  const wlan_frm_suppl_ops* o = g_wlan_frm_suppl_ops;
  return o && o->get_auth_fils ? o->get_auth_fils(vdev, session, pos) : pos;
}

// ---- roaming -----------------------------------------------------------------------
struct wlan_frm_roam_ops {
  // `wlan_mgmt_hdr_init`: fills a 24-byte header (a null address is not
  // written, the Sequence Control only with address 3).
  void (*mgmt_hdr_init)(uint8_t* hdr, uint16_t seq_ctrl, uint8_t fc0, uint8_t fc1, const uint8_t* a1,
                        const uint8_t* a2, const uint8_t* a3) = nullptr;
  // `wlan_roam_fill_neighbor_report_ies`: writes the candidate list of a BTM
  // query at `pos` and its length into *len.
  void (*fill_neighbor_report_ies)(void* roam_ctx, uint32_t* len, uint8_t* pos) = nullptr;
};
void wlan_frm_roam_register(const wlan_frm_roam_ops* ops);
extern const wlan_frm_roam_ops* g_wlan_frm_roam_ops;

// Nothing registered: the same 24-byte fill here.
inline void wlan_frm_roam_mgmt_hdr_init(uint8_t* h, uint16_t seq_ctrl, uint8_t fc0, uint8_t fc1, const uint8_t* a1,
                                        const uint8_t* a2, const uint8_t* a3) {
  const wlan_frm_roam_ops* o = g_wlan_frm_roam_ops;
  if (o && o->mgmt_hdr_init) {
    o->mgmt_hdr_init(h, seq_ctrl, fc0, fc1, a1, a2, a3);
    return;
  }
  h[0] = fc0;
  h[1] = fc1;
  h[2] = h[3] = 0;
  if (a1) memcpy(h + 4, a1, 6);
  if (a2) memcpy(h + 10, a2, 6);
  if (a3) {
    memcpy(h + 16, a3, 6);
    h[22] = (uint8_t)seq_ctrl;
    h[23] = (uint8_t)(seq_ctrl >> 8);
  }
}
// Nothing registered: no candidates (length 0).
inline void wlan_frm_roam_fill_neighbor_report_ies(void* roam_ctx, uint32_t* len, uint8_t* pos) {
  const wlan_frm_roam_ops* o = g_wlan_frm_roam_ops;
  *len = 0;
  if (o && o->fill_neighbor_report_ies) o->fill_neighbor_report_ies(roam_ctx, len, pos);
}
