// What the resource manager needs of the modules above it, one record per
// owner: the device's local-frame sends (registered by wlan_dev_init) and
// the power-management arbiter (registered by wlan_pm_arbiter_module_init).
// Each record is kept, not copied; null clears it. The resource manager
// reaches every operation through the inline wrapper below it, which says
// what happens while nothing is registered.
#pragma once
#include <stdint.h>

struct wlan_vdev;
struct wlan_peer;
struct wlan_buf_desc;
struct wlan_dev;
struct wal_pdev;
struct wlan_virtual_chan;

// ---- the device's local frames ---------------------------------------------------------
struct wlan_resmgr_mgmt_ops {
  // `wlan_mgmt_send_cts2self` (vdev, peer, duration, buffer flags, queue, completion context).
  int (*send_cts2self)(wlan_vdev* vdev, wlan_peer* peer, uint32_t duration, uint32_t arg, uint32_t tid,
                       void* ctx) = nullptr;
  // `wlan_mgmt_local_send` (vdev, peer, queue, frame, rate, completion context).
  int (*local_send)(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, wlan_buf_desc* buf, uint32_t rate,
                    void* ctx) = nullptr;
  // `_wlan_mgmt_local_send_by_pmac`: the same on the given lower-MAC pdev.
  int (*local_send_by_pmac)(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, wlan_buf_desc* buf, uint32_t rate,
                            void* ctx, wal_pdev* pdev) = nullptr;
};
void wlan_resmgr_mgmt_register(const wlan_resmgr_mgmt_ops* ops);
extern const wlan_resmgr_mgmt_ops* g_wlan_resmgr_mgmt_ops;

// Nothing registered: not sent (-1).
inline int wlan_resmgr_send_cts2self(wlan_vdev* vdev, wlan_peer* peer, uint32_t duration, uint32_t arg,
                                     uint32_t tid, void* ctx) {
  const wlan_resmgr_mgmt_ops* o = g_wlan_resmgr_mgmt_ops;
  return o && o->send_cts2self ? o->send_cts2self(vdev, peer, duration, arg, tid, ctx) : -1;
}
// Nothing registered: not sent (-1); the caller keeps the buffer.
inline int wlan_resmgr_local_send(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, wlan_buf_desc* buf,
                                  uint32_t rate, void* ctx) {
  const wlan_resmgr_mgmt_ops* o = g_wlan_resmgr_mgmt_ops;
  return o && o->local_send ? o->local_send(vdev, peer, tid, buf, rate, ctx) : -1;
}
// Nothing registered: not sent (-1); the caller keeps the buffer.
inline int wlan_resmgr_local_send_by_pmac(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, wlan_buf_desc* buf,
                                          uint32_t rate, void* ctx, wal_pdev* pdev) {
  const wlan_resmgr_mgmt_ops* o = g_wlan_resmgr_mgmt_ops;
  return o && o->local_send_by_pmac ? o->local_send_by_pmac(vdev, peer, tid, buf, rate, ctx, pdev) : -1;
}
inline bool wlan_resmgr_local_send_registered(void) {
  return g_wlan_resmgr_mgmt_ops && g_wlan_resmgr_mgmt_ops->local_send;
}
inline bool wlan_resmgr_local_send_by_pmac_registered(void) {
  return g_wlan_resmgr_mgmt_ops && g_wlan_resmgr_mgmt_ops->local_send_by_pmac;
}

// ---- software beacon-miss detection -----------------------------------------------------
// What a scan asks of the device's beacon-miss offload around its visits:
// `wlan_vdev_swbmiss_enable_all_sta` (device, enable, channel, module, MAC)
// and `wlan_swbmiss_enable` of one vdev's context (module).
struct wlan_resmgr_bmiss_ops {
  uint32_t (*enable_all_sta)(wlan_dev* dev, uint32_t enable, uint32_t chan_mhz, uint32_t module_id,
                             uint32_t mac) = nullptr;
  void (*enable)(wlan_vdev* vdev, uint32_t module_id) = nullptr;
};
void wlan_resmgr_bmiss_register(const wlan_resmgr_bmiss_ops* ops);
extern const wlan_resmgr_bmiss_ops* g_wlan_resmgr_bmiss_ops;
inline bool wlan_resmgr_swbmiss_registered(void) { return g_wlan_resmgr_bmiss_ops != nullptr; }
// Nothing registered: no vdev is touched (0).
inline uint32_t wlan_resmgr_swbmiss_enable_all_sta(wlan_dev* dev, uint32_t enable, uint32_t chan_mhz,
                                                   uint32_t module_id, uint32_t mac) {
  const wlan_resmgr_bmiss_ops* o = g_wlan_resmgr_bmiss_ops;
  return o && o->enable_all_sta ? o->enable_all_sta(dev, enable, chan_mhz, module_id, mac) : 0;
}
// Nothing registered: nothing to wake.
inline void wlan_resmgr_swbmiss_enable(wlan_vdev* vdev, uint32_t module_id) {
  const wlan_resmgr_bmiss_ops* o = g_wlan_resmgr_bmiss_ops;
  if (o && o->enable) o->enable(vdev, module_id);
}

// ---- absences announced around a scan's visits -------------------------------------------
// What a scan asks of the P2P and quiet-element offloads before it leaves
// the home channel: `p2p_go_schedule_one_shot_noa` (group owner, duration,
// out start, offset words) and `wlan_quiet_ie_schedule_quiet` (requester,
// access point, duration, count, out start, callback). Each returns 1 when
// the absence is scheduled (*start_us its local start), else 0.
struct wlan_resmgr_absence_ops {
  int (*go_one_shot_noa)(wlan_vdev* go, uint32_t duration_us, uint32_t* start_us, uint32_t w1, uint32_t w2) = nullptr;
  int (*ap_schedule_quiet)(uint32_t requester, wlan_vdev* ap, uint32_t duration_us, uint32_t count,
                           uint32_t* start_us, void (*cb)(wlan_vdev* vdev, uint32_t code)) = nullptr;
};
void wlan_resmgr_absence_register(const wlan_resmgr_absence_ops* ops);
extern const wlan_resmgr_absence_ops* g_wlan_resmgr_absence_ops;
// Nothing registered: no absence (0).
inline int wlan_resmgr_go_one_shot_noa(wlan_vdev* go, uint32_t duration_us, uint32_t* start_us) {
  const wlan_resmgr_absence_ops* o = g_wlan_resmgr_absence_ops;
  return o && o->go_one_shot_noa ? o->go_one_shot_noa(go, duration_us, start_us, 0, 0) : 0;
}
inline int wlan_resmgr_ap_schedule_quiet(uint32_t requester, wlan_vdev* ap, uint32_t duration_us, uint32_t count,
                                         uint32_t* start_us) {
  const wlan_resmgr_absence_ops* o = g_wlan_resmgr_absence_ops;
  return o && o->ap_schedule_quiet ? o->ap_schedule_quiet(requester, ap, duration_us, count, start_us, nullptr) : 0;
}

// ---- the power-management arbiter ------------------------------------------------------
// Votes (as the arbiter's own request values).
enum : uint32_t { WLAN_RESMGR_PM_HOLD_AWAKE = 0, WLAN_RESMGR_PM_ALLOW_SLEEP = 1 };
struct wlan_resmgr_pm_ops {
  // `wlan_pm_arbiter_create_instance` (arbiter, requester id, owner id).
  void* (*create_instance)(void* arbiter, uint32_t requester_id, uint32_t owner_id) = nullptr;
  // `wlan_pm_arbiter_request` (arbiter, requester, 0 hold awake / 1 allow sleep).
  void (*request)(void* arbiter, void* requester, uint32_t value) = nullptr;
  // `wlan_pm_arbiter_delete_instance` (arbiter, requester).
  void (*delete_instance)(void* arbiter, void* requester) = nullptr;
};
void wlan_resmgr_pm_register(const wlan_resmgr_pm_ops* ops);
extern const wlan_resmgr_pm_ops* g_wlan_resmgr_pm_ops;

// Nothing registered: no requester (null).
inline void* wlan_resmgr_pm_create_instance(void* arbiter, uint32_t requester_id, uint32_t owner_id) {
  const wlan_resmgr_pm_ops* o = g_wlan_resmgr_pm_ops;
  return o && o->create_instance ? o->create_instance(arbiter, requester_id, owner_id) : nullptr;
}
// Nothing registered: nothing to delete.
inline void wlan_resmgr_pm_delete_instance(void* arbiter, void* requester) {
  const wlan_resmgr_pm_ops* o = g_wlan_resmgr_pm_ops;
  if (o && o->delete_instance) o->delete_instance(arbiter, requester);
}
// Nothing registered: the vote is dropped.
inline void wlan_resmgr_pm_request(void* arbiter, void* requester, uint32_t value) {
  const wlan_resmgr_pm_ops* o = g_wlan_resmgr_pm_ops;
  if (o && o->request) o->request(arbiter, requester, value);
}

// ---- the offload manager's receive clients -----------------------------------------------
// A received management frame as the offload manager hands it to its
// clients: the frame from its 802.11 header (or a phy-error report), its
// length, the channel in MHz, the RSSI, the receive-status flags (bit 0,
// bit 1 phy-error report), status byte 67 (bit 5: beamforming capture) and,
// when the receive path gave them, the further receive-status words.
enum : uint32_t {
  OFFLDMGR_RX_F_ERROR = 1u << 0,
  OFFLDMGR_RX_F_PHY_ERR = 1u << 1,
  OFFLDMGR_RX_STATUS67_CAPTURE = 1u << 5,
  OFFLDMGR_RX_CHAINS = 4,
};
// The receive-status words beside a frame or report: the per-chain signal
// words, the phy-error code word and second phy-error status word, the
// PPDU's two timestamps (the first is the report's) and the pdev's 64-bit
// TSF when a phy-error report was taken from the ring; for a frame the
// receive rate in kb/s, the PHY mode (16 bits), the receive error status
// (bit 0 CRC, 3 decryption, 4 MIC, 5 key-cache miss), the receive flags and
// the time in microseconds the frame was taken from the ring.
struct offldmgr_rx_status {
  uint32_t chain_rssi[OFFLDMGR_RX_CHAINS];
  uint32_t phyerr_code;
  uint32_t phyerr_status;
  uint32_t tsf[2];
  uint64_t pdev_tsf;
  uint32_t rate_kbps;
  uint32_t phy_mode;
  uint8_t err_status;
  uint8_t rx_flags;
  uint32_t rx_time_us;
};
struct wal_peer;
struct offldmgr_mgmt_buf {
  uint8_t* frame;
  uint32_t len;
  uint32_t rx_mhz;
  uint32_t rssi;
  uint32_t rx_flags;
  uint8_t status67;
  const offldmgr_rx_status* rx_status = nullptr;  // none: no further words known
};
// Verdicts of a management client.
enum : uint32_t {
  OFFLDMGR_NOT_MINE = 0,
  OFFLDMGR_CONSUMED = 1,
  OFFLDMGR_PASS = 2,
  OFFLDMGR_PASS_WAKE = 4,
};
// `_offldmgr_register_nondata_offload` (client id, handler, context, frame
// mask) and `_offldmgr_deregister_nondata_offload` (client id). The handler
// gets (context, the transmitter's lower-MAC peer or none, the frame) and
// returns a verdict above.
typedef uint32_t (*wlan_resmgr_nondata_fn)(void* ctx, wal_peer* peer, offldmgr_mgmt_buf* buf);
struct wlan_resmgr_offld_ops {
  int (*register_nondata)(uint32_t client, wlan_resmgr_nondata_fn fn, void* ctx, uint32_t frame_mask) = nullptr;
  void (*deregister_nondata)(uint32_t client) = nullptr;
};
void wlan_resmgr_offld_register(const wlan_resmgr_offld_ops* ops);
extern const wlan_resmgr_offld_ops* g_wlan_resmgr_offld_ops;
// Nothing registered: no frames reach the client (-1).
inline int wlan_resmgr_register_nondata(uint32_t client, wlan_resmgr_nondata_fn fn, void* ctx, uint32_t mask) {
  const wlan_resmgr_offld_ops* o = g_wlan_resmgr_offld_ops;
  return o && o->register_nondata ? o->register_nondata(client, fn, ctx, mask) : -1;
}
inline void wlan_resmgr_deregister_nondata(uint32_t client) {
  const wlan_resmgr_offld_ops* o = g_wlan_resmgr_offld_ops;
  if (o && o->deregister_nondata) o->deregister_nondata(client);
}

// ---- SMPS ------------------------------------------------------------------------------
// `wlan_smps_vdev_update` (SMPS handle of a virtual channel, out record, 0,
// receive mask | stream count << 8, stream count | bandwidth code << 8),
// with the completion SMPS calls (completion arg, status) when it answered
// 24 (pending).
// A virtual channel's SMPS handle after the arbiter's run: `vc_dtim_policy`
// hands it the DTIM wish (flag bit 3) of the first link with attribute
// status; the handle either records it (answer 1: every link of the channel
// is then told with the SMPS notify callback, value 1) or re-evaluates
// (answer 0). Without such a link, `vc_reevaluate`.
struct wlan_resmgr_smps_ops {
  uint32_t (*vdev_update)(void* smps, void* out, uint32_t zero, uint32_t rx_ss, uint32_t ss_bw,
                          void (*completion)(void* arg, uint32_t status), void* completion_arg) = nullptr;
  uint32_t (*vc_dtim_policy)(void* smps, uint32_t dtim) = nullptr;
  void (*vc_reevaluate)(void* smps) = nullptr;
  // The current virtual channel's operations on its handle: statistics on
  // or off (when the handle keeps them), resume, the beacon-receive
  // registration (`wlan_smps_virtual_chan_register_beacon_rx`), and the
  // mark that the DTIM RSSI indication was reset.
  void (*vc_enable_stats)(void* smps, uint32_t on) = nullptr;
  void (*vc_resume)(void* smps) = nullptr;
  void (*vc_register_beacon_rx)(void* smps) = nullptr;
  void (*vc_dtim_ind_reset)(void* smps) = nullptr;
  // A home channel's handle was just taken from the home link's SMPS pool
  // (`vc_init`), or is about to go back to it (`vc_release`).
  void (*vc_init)(void* smps, wlan_virtual_chan* vc) = nullptr;
  void (*vc_release)(void* smps) = nullptr;
};
void wlan_resmgr_smps_register(const wlan_resmgr_smps_ops* ops);
extern const wlan_resmgr_smps_ops* g_wlan_resmgr_smps_ops;
// Nothing registered: applied at once (0).
inline uint32_t wlan_resmgr_smps_vdev_update(void* smps, void* out, uint32_t rx_ss, uint32_t ss_bw,
                                             void (*completion)(void* arg, uint32_t status), void* arg) {
  const wlan_resmgr_smps_ops* o = g_wlan_resmgr_smps_ops;
  return o && o->vdev_update ? o->vdev_update(smps, out, 0, rx_ss, ss_bw, completion, arg) : 0;
}
// Nothing registered: nothing recorded (0), so nobody is told.
inline uint32_t wlan_resmgr_smps_vc_dtim_policy(void* smps, uint32_t dtim) {
  const wlan_resmgr_smps_ops* o = g_wlan_resmgr_smps_ops;
  return o && o->vc_dtim_policy ? o->vc_dtim_policy(smps, dtim) : 0;
}
// Nothing registered: nothing to re-evaluate.
// Nothing registered: the handle keeps no statistics, has nothing to
// resume, registers nothing and keeps no indication mark.
inline void wlan_resmgr_smps_vc_enable_stats(void* smps, uint32_t on) {
  const wlan_resmgr_smps_ops* o = g_wlan_resmgr_smps_ops;
  if (o && o->vc_enable_stats) o->vc_enable_stats(smps, on);
}
inline void wlan_resmgr_smps_vc_resume(void* smps) {
  const wlan_resmgr_smps_ops* o = g_wlan_resmgr_smps_ops;
  if (o && o->vc_resume) o->vc_resume(smps);
}
inline void wlan_smps_virtual_chan_register_beacon_rx(void* smps) {
  const wlan_resmgr_smps_ops* o = g_wlan_resmgr_smps_ops;
  if (o && o->vc_register_beacon_rx) o->vc_register_beacon_rx(smps);
}
inline void wlan_resmgr_smps_vc_dtim_ind_reset(void* smps) {
  const wlan_resmgr_smps_ops* o = g_wlan_resmgr_smps_ops;
  if (o && o->vc_dtim_ind_reset) o->vc_dtim_ind_reset(smps);
}
// Nothing registered: the handle is raw memory the channel only carries.
inline void wlan_resmgr_smps_vc_init(void* smps, wlan_virtual_chan* vc) {
  const wlan_resmgr_smps_ops* o = g_wlan_resmgr_smps_ops;
  if (o && o->vc_init) o->vc_init(smps, vc);
}
inline void wlan_resmgr_smps_vc_release(void* smps) {
  const wlan_resmgr_smps_ops* o = g_wlan_resmgr_smps_ops;
  if (o && o->vc_release) o->vc_release(smps);
}
inline void wlan_resmgr_smps_vc_reevaluate(void* smps) {
  const wlan_resmgr_smps_ops* o = g_wlan_resmgr_smps_ops;
  if (o && o->vc_reevaluate) o->vc_reevaluate(smps);
}

// ---- NAN -------------------------------------------------------------------------------
// `wlan_nan_get_24g_disc_chan`, `wlan_nan_get_5g_disc_chan`: NAN's discovery
// channel of the band in MHz (0 none). `wlan_nan_scan_chan_list_update`:
// NAN re-checks its discovery channel against a new scan channel list.
// `wlan_nan_is_enabled` and `wlan_nan_disable_for_concurrency` (reason).
struct wlan_resmgr_nan_ops {
  uint32_t (*get_24g_disc_chan)(void) = nullptr;
  uint32_t (*get_5g_disc_chan)(void) = nullptr;
  void (*scan_chan_list_update)(void) = nullptr;
  uint32_t (*is_enabled)(void) = nullptr;
  void (*disable_for_concurrency)(uint32_t reason) = nullptr;
  // Stops NAN (the radar notification's callback calls it with 1, 0).
  void (*nan_disable)(uint32_t a, uint32_t b) = nullptr;
};
void wlan_resmgr_nan_register(const wlan_resmgr_nan_ops* ops);
extern const wlan_resmgr_nan_ops* g_wlan_resmgr_nan_ops;
// Nothing registered: no discovery channel (0).
inline uint32_t wlan_resmgr_nan_disc_chan(uint32_t band) {
  const wlan_resmgr_nan_ops* o = g_wlan_resmgr_nan_ops;
  if (!o) return 0;
  uint32_t (*fn)(void) = band ? o->get_5g_disc_chan : o->get_24g_disc_chan;
  return fn ? fn() : 0;
}
// Nothing registered: NAN has nothing to re-check.
inline void wlan_resmgr_nan_scan_chan_list_update(void) {
  const wlan_resmgr_nan_ops* o = g_wlan_resmgr_nan_ops;
  if (o && o->scan_chan_list_update) o->scan_chan_list_update();
}
// Nothing registered: NAN is off (0).
inline uint32_t wlan_resmgr_nan_is_enabled(void) {
  const wlan_resmgr_nan_ops* o = g_wlan_resmgr_nan_ops;
  return o && o->is_enabled ? o->is_enabled() : 0;
}
// Nothing registered: there is no NAN to disable.
inline void wlan_resmgr_nan_disable_for_concurrency(uint32_t reason) {
  const wlan_resmgr_nan_ops* o = g_wlan_resmgr_nan_ops;
  if (o && o->disable_for_concurrency) o->disable_for_concurrency(reason);
}

// Nothing registered: there is no NAN to stop.
inline void wlan_resmgr_nan_disable(uint32_t a, uint32_t b) {
  const wlan_resmgr_nan_ops* o = g_wlan_resmgr_nan_ops;
  if (o && o->nan_disable) o->nan_disable(a, b);
}

// ---- the vdev layer --------------------------------------------------------------------
// `wlan_vdev_dispatch_limit_offchan_cmd` (vdev, parsed command, length): an
// internal off-channel limit command as the host's 0x501f carries it.
struct wlan_resmgr_vdev_ops {
  void (*limit_offchan_cmd)(wlan_vdev* vdev, void* tlvs, uint32_t len) = nullptr;
  // `wlan_vdev_pause` (vdev, time-out ms, module, callback, argument) and
  // `wlan_vdev_unpause` (vdev, module, callback, argument): 0 done, 24 the
  // callback comes later, else the error the callback was called with.
  uint32_t (*pause)(wlan_vdev* vdev, uint32_t timeout_ms, uint32_t module,
                    void (*cb)(wlan_vdev* vdev, void* arg, uint32_t status), void* arg) = nullptr;
  uint32_t (*unpause)(wlan_vdev* vdev, uint32_t module, void (*cb)(wlan_vdev* vdev, void* arg, uint32_t status),
                      void* arg) = nullptr;
  // `wlan_vdev_update_req_bitmap` (vdev, set, requester 1, 4 or 5).
  void (*update_req_bitmap)(wlan_vdev* vdev, uint32_t set, uint32_t requester) = nullptr;
  // The vdev's mandatory elements for roaming's probe requests:
  // `wlan_vdev_set_mandatory_ie` (length 0 clears), `wlan_vdev_extract_mandatory_ies`
  // (band) and `wlan_vdev_extract_optional_vendor_ies`, each 0 or -1 (nothing stored).
  int (*set_mandatory_ie)(wlan_vdev* vdev, uint32_t id, const uint8_t* body, uint32_t len) = nullptr;
  int (*extract_mandatory_ies)(wlan_vdev* vdev, uint8_t* buf, uint32_t* len, uint32_t band) = nullptr;
  int (*extract_optional_vendor_ies)(wlan_vdev* vdev, uint8_t* buf, uint32_t* len) = nullptr;
  // `wlan_vdev_set_param` (vdev, parameter id, value), as the host sets it.
  void (*set_param)(wlan_vdev* vdev, uint32_t id, uint32_t value) = nullptr;
};
void wlan_resmgr_vdev_register(const wlan_resmgr_vdev_ops* ops);
extern const wlan_resmgr_vdev_ops* g_wlan_resmgr_vdev_ops;
// Nothing registered: the limit is not applied.
inline void wlan_resmgr_vdev_limit_offchan_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len) {
  const wlan_resmgr_vdev_ops* o = g_wlan_resmgr_vdev_ops;
  if (o && o->limit_offchan_cmd) o->limit_offchan_cmd(vdev, tlvs, len);
}
// Nothing registered: the vdev is not paused (-1) and the callback is not called.
inline uint32_t wlan_resmgr_vdev_pause(wlan_vdev* vdev, uint32_t timeout_ms, uint32_t module,
                                       void (*cb)(wlan_vdev* vdev, void* arg, uint32_t status), void* arg) {
  const wlan_resmgr_vdev_ops* o = g_wlan_resmgr_vdev_ops;
  return o && o->pause ? o->pause(vdev, timeout_ms, module, cb, arg) : (uint32_t)-1;
}
// Nothing registered: nothing was paused (-1).
inline uint32_t wlan_resmgr_vdev_unpause(wlan_vdev* vdev, uint32_t module,
                                         void (*cb)(wlan_vdev* vdev, void* arg, uint32_t status), void* arg) {
  const wlan_resmgr_vdev_ops* o = g_wlan_resmgr_vdev_ops;
  return o && o->unpause ? o->unpause(vdev, module, cb, arg) : (uint32_t)-1;
}
// Nothing registered: nothing is stored (-1).
inline int wlan_resmgr_vdev_set_mandatory_ie(wlan_vdev* vdev, uint32_t id, const uint8_t* body, uint32_t len) {
  const wlan_resmgr_vdev_ops* o = g_wlan_resmgr_vdev_ops;
  return o && o->set_mandatory_ie ? o->set_mandatory_ie(vdev, id, body, len) : -1;
}
inline int wlan_resmgr_vdev_extract_mandatory_ies(wlan_vdev* vdev, uint8_t* buf, uint32_t* len, uint32_t band) {
  const wlan_resmgr_vdev_ops* o = g_wlan_resmgr_vdev_ops;
  return o && o->extract_mandatory_ies ? o->extract_mandatory_ies(vdev, buf, len, band) : -1;
}
inline int wlan_resmgr_vdev_extract_optional_vendor_ies(wlan_vdev* vdev, uint8_t* buf, uint32_t* len) {
  const wlan_resmgr_vdev_ops* o = g_wlan_resmgr_vdev_ops;
  return o && o->extract_optional_vendor_ies ? o->extract_optional_vendor_ies(vdev, buf, len) : -1;
}
// Nothing registered: the parameter stays as it is.
inline void wlan_resmgr_vdev_set_param(wlan_vdev* vdev, uint32_t id, uint32_t value) {
  const wlan_resmgr_vdev_ops* o = g_wlan_resmgr_vdev_ops;
  if (o && o->set_param) o->set_param(vdev, id, value);
}
// Nothing registered: the requester bits stay as they are.
inline void wlan_resmgr_vdev_update_req_bitmap(wlan_vdev* vdev, uint32_t set, uint32_t requester) {
  const wlan_resmgr_vdev_ops* o = g_wlan_resmgr_vdev_ops;
  if (o && o->update_req_bitmap) o->update_req_bitmap(vdev, set, requester);
}

// ---- the device's hardware-mode steps -----------------------------------------------------
// What the DBS manager's switch asks of the device: `wlan_populate_band_to_mac_mapping`
// (device, mode, no host entries), `wlan_vdev_get_migrate_active_vdev_list`, `wlan_vdevs_migrate`
// and `wlan_pdev_send_hw_mode_resp_event` (device, status, index).
struct wlan_resmgr_hw_mode_ops {
  void (*populate_band_to_mac)(wlan_dev* dev, uint32_t hw_mode) = nullptr;
  uint32_t (*migrate_list)(wlan_dev* dev, uint32_t* target, uint32_t hw_mode) = nullptr;
  void (*vdevs_migrate)(wlan_dev* dev, uint32_t mask, uint32_t mac) = nullptr;
  int (*send_hw_mode_resp)(wlan_dev* dev, uint32_t status, uint32_t index) = nullptr;
};
void wlan_resmgr_hw_mode_register(const wlan_resmgr_hw_mode_ops* ops);
extern const wlan_resmgr_hw_mode_ops* g_wlan_resmgr_hw_mode_ops;
// Nothing registered: the map stays as it is.
inline void wlan_resmgr_populate_band_to_mac(wlan_dev* dev, uint32_t hw_mode) {
  const wlan_resmgr_hw_mode_ops* o = g_wlan_resmgr_hw_mode_ops;
  if (o && o->populate_band_to_mac) o->populate_band_to_mac(dev, hw_mode);
}
// Nothing registered: no vdev moves (0).
inline uint32_t wlan_resmgr_migrate_list(wlan_dev* dev, uint32_t* target, uint32_t hw_mode) {
  const wlan_resmgr_hw_mode_ops* o = g_wlan_resmgr_hw_mode_ops;
  return o && o->migrate_list ? o->migrate_list(dev, target, hw_mode) : 0;
}
inline void wlan_resmgr_vdevs_migrate(wlan_dev* dev, uint32_t mask, uint32_t mac) {
  const wlan_resmgr_hw_mode_ops* o = g_wlan_resmgr_hw_mode_ops;
  if (o && o->vdevs_migrate) o->vdevs_migrate(dev, mask, mac);
}
// Nothing registered: the host hears nothing (-1).
inline int wlan_resmgr_send_hw_mode_resp(wlan_dev* dev, uint32_t status, uint32_t index) {
  const wlan_resmgr_hw_mode_ops* o = g_wlan_resmgr_hw_mode_ops;
  return o && o->send_hw_mode_resp ? o->send_hw_mode_resp(dev, status, index) : -1;
}
