// Transmit beamforming, upper-MAC side: the host's beamforming command
// (0x1e003), the channel-capture event to the host, the lower-MAC device's
// beamforming event and the vdev notifications that open or close the
// beamformee receive filter.
#pragma once
#include <stdint.h>

struct buf_pool_chain;
struct wlan_dev;
struct wlan_vdev;
struct wlan_vdev_event;
struct wal_pdev_event;

enum : uint32_t {
  WMI_TXBF_CMDID = 0x1e003,
  WMI_TXBF_CAPTURE_EVENTID = 0x1e003,
  WMITLV_TAG_TXBF_CMD = 0x1f7,       // {hdr, sub-command, value}
  WMI_TXBF_CMD_SIZE = 12,
  WMI_TXBF_W_SUBCMD = 1,
  WMI_TXBF_W_VALUE = 2,
  WMITLV_TAG_TXBF_CAPTURE_EVENT = 0xc2,
  WLAN_TXBF_CAPTURE_HDR_BYTES = 12,  // TLV header and the producer's two words
  // Sub-commands.
  WLAN_TXBF_SUB_NONE = 0,
  WLAN_TXBF_SUB_FWD = 10,
  WLAN_TXBF_SUB_STA_KEYID = 19,
  WLAN_TXBF_SUB_WAL_OP = 20,
  WLAN_TXBF_SUB_PHY_CTRL = 21,
  // Vdev notifications of the beamformee receive filter.
  WLAN_TXBF_NOTIF_OPEN = 14,
  WLAN_TXBF_NOTIF_CLOSE = 15,
  // Compressed feedback reception.
  WLAN_TXBF_CBF_STORED = 0,
  WLAN_TXBF_CBF_DROPPED = 1,
  WLAN_TXBF_CBF_ACTION = 0,          // report kind: an action frame's body
  WLAN_TXBF_CBF_NDP = 1,             // report kind: a report after the 24-byte header
  WLAN_TXBF_CBF_MAX_BYTES = 512,     // report bytes kept per channel-vector entry
  // The unit-test module: 255 arms the lower MAC's sounding timer, any
  // other value stops it and sets the beamforming chain configuration.
  WLAN_TXBF_UT_MODULE = 40,
  WLAN_TXBF_UT_ARM_SOUNDING = 255,
};

// What the lower MAC hands the capture hook: `len` bytes of `buf` from
// `offset` on, whose first 12 bytes are room for the event's TLV header and
// the producer's two words.
struct wlan_txbf_capture {
  uint32_t offset;
  uint32_t len;
  uint32_t word0, word1;
  uint8_t* buf;
};

// Registers the command table (0x1e003).
void wlan_txbf_register(void);
void wlan_txbf_wmi_cmd_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// Whether received frames classified for the host go up as event 0x1e002
// (sub-command 10).
bool wlan_txbf_fwd_enabled(void);
// 1 and *vdev_id: the first up vdev with address `own` whose BSS peer is `bss`.
uint32_t wlan_txbf_find_vdev_by_addr(wlan_dev* dev, const uint8_t* own, const uint8_t* bss, uint32_t* vdev_id);
void wlan_txbf_vdev_notif_handler(wlan_vdev* vdev, wlan_vdev_event* ev, void* ctx);

// A compressed beamforming report of `vdev`'s peer into a channel-vector
// entry of the lower MAC. `chain` is the receive chain (buffers linked
// through `link`); `kind` WLAN_TXBF_CBF_ACTION or _NDP; the entry expires
// after `mu_life` (MU reports) or `su_life` ms. Unless `keep` is set the
// buffers go back to their receive ring. WLAN_TXBF_CBF_STORED or _DROPPED.
uint32_t wlan_txbf_cbf_recv(uint32_t su_life, uint32_t mu_life, wlan_vdev* vdev, buf_pool_chain* chain, uint32_t kind,
                            uint32_t keep);
// Reports dropped for want of an entry or of an MU lifetime.
uint32_t wlan_txbf_cbf_drops(void);
void wlan_txbf_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
