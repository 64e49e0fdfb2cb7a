// The phymode and channel width the firmware takes on a BSS (a roam
// candidate's or the internal peer-assoc command's).
#pragma once
#include <stdint.h>

#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/conn/wlan_mlme_if.h"

// Channel-width codes.
enum : uint32_t {
  WLAN_MLME_CHW_20 = 0,
  WLAN_MLME_CHW_40 = 1,
  WLAN_MLME_CHW_80 = 2,
  WLAN_MLME_CHW_160 = 3,
  WLAN_MLME_CHW_80P80 = 4,
};

// What the decision reads: the BSS's channel and rates, the device's own HT
// and VHT capabilities, the BSS's elements (each parsed, its first byte
// saying present) and the resource manager's DBS decision for the BSS.
struct wlan_mlme_bss_phymode_in {
  uint16_t mhz;
  uint8_t ofdm;   // more than four supported rates, or any extended rate
  uint8_t rates;  // CCK rates present
  const wlan_frmparse_ht_cap* self_ht_cap;
  const wlan_frmparse_vht_cap* self_vht_cap;
  const wlan_frmparse_ht_cap* bss_ht_cap;
  const wlan_frmparse_vht_cap* bss_vht_cap;
  const wlan_frmparse_ht_op* bss_ht_op;
  wlan_frmparse_vht_op* bss_vht_op;  // its segment 1 is cleared when the serving MAC has no 160 MHz
  uint8_t dbs_sel;
};

// Frequency, centre frequencies and phymode into `out` (may be null);
// returns the phymode the BSS and the device agree on before the channel
// list narrows it (16 when none or no input). The callers read `out`.
uint32_t wlan_mlme_get_bss_phymode(const wlan_mlme_bss_phymode_in* in, wlan_mlme_chan* out);
// The width code of a phymode (0 for a 20 MHz or legacy one).
uint32_t wlan_mlme_phymode_to_chwidth(uint32_t phymode);
// Whether `mhz` is in the scan channel list with a width value of at least `min_width`.
uint32_t wlan_mlme_chan_allowed(uint32_t mhz, uint32_t min_width);
// Whether the 5 GHz block of `width` around `mhz` lies in one range and all
// its channels are allowed at that width; its centre into `centre`.
uint32_t wlan_mlme_5g_block_ok(uint32_t mhz, uint16_t* centre, uint32_t width);
// Whether the MAC serving `band` (0 2.4 GHz, 1 5 GHz) in hardware mode
// `hw_mode` has 160 MHz in the device's hardware-mode entry (true when no
// MAC is found).
bool wlan_mlme_mac_does_160(uint32_t band, uint32_t hw_mode);
