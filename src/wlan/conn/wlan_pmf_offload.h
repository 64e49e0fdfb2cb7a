// Protected management frames of a station: the group management key
// (IGTK) and its packet number, the checks of robust management frames
// from the access point (MMIE of group frames, replay of protected unicast
// frames, unprotected deauthentication, disassociation and robust action
// frames) and the SA Query procedure that a forged deauthentication or
// disassociation starts instead of ending the connection.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "hostif/wmi/wmi_svc.h"

struct wlan_vdev;
struct wlan_peer;
struct wal_peer;
struct pool_ctxt;

enum : uint32_t {
  WLAN_PMF_IGTK_MAX = 32,
  WLAN_PMF_IPN_BYTES = 6,
  WLAN_PMF_KEY_IDX_INVALID = 255,
  // Cipher codes of the install-key path that are BIP ciphers.
  WLAN_PMF_CIPHER_CMAC_128 = 7, WLAN_PMF_CIPHER_GMAC_128 = 10, WLAN_PMF_CIPHER_CMAC_256 = 13,
  WLAN_PMF_CIPHER_GMAC_256 = 15,
  // SA Query procedure states.
  WLAN_PMF_SAQ_IDLE = 0, WLAN_PMF_SAQ_RUNNING = 1, WLAN_PMF_SAQ_FAILED = 2,
  // MMIE validation results.
  WLAN_PMF_MMIE_INVALID = 0, WLAN_PMF_MMIE_MIC_FAIL = 1, WLAN_PMF_MMIE_VALID = 2,
  // The receive check's verdicts.
  WLAN_PMF_RX_PASS = 0, WLAN_PMF_RX_DROP = 1,
  // Receive status bit of a frame whose decryption failed.
  WLAN_PMF_RX_ST_DECRYPT_ERR = 1u << 0,
  WMI_PMF_SA_QUERY_CMD_BYTES = 16,   // TLV header, vdev id, retry interval, maximum attempts
};

// A vdev's PMF context (fields in the order of the record).
struct wlan_pmf_offload_ctx {
  uint8_t vdev_id;
  uint8_t igtk_installed;
  uint8_t igtk_set;
  uint8_t igtk_key_idx;                  // 4 or 5; 255 invalid
  uint8_t igtk_len;                      // at most 32
  uint8_t igtk[WLAN_PMF_IGTK_MAX];
  uint8_t ipn[WLAN_PMF_IPN_BYTES];       // last accepted IPN, little-endian
  uint8_t saq_enabled;
  uint8_t saq_state;
  uint8_t saq_attempts;
  uint8_t saq_max_attempts;
  uint16_t saq_retry_ms;
  uint16_t saq_next_id;
  uint16_t saq_first_id;
  cmnos_timer saq_timer;
  uint64_t last_pn;
  uint32_t replay_count;
  uint8_t pn_recorded;
  uint32_t igtk_cipher;
  uint8_t saq_subtype;
  uint8_t saq_reason;
  wlan_vdev* vdev;                       // the owner (not part of the wire)
};

// The device's pool of PMF contexts (one per vdev slot), given at start-up.
void wlan_pmf_offload_init(pool_ctxt* pool);
void _wlan_pmf_offload_vdev_init(wlan_vdev* vdev);
void _wlan_pmf_offload_vdev_deinit(wlan_vdev* vdev);
// The 0x35001 table; registered from the WMI start-up's row of the PMF.
void wlan_pmf_offload_wmi_register(void);
void _wlan_pmf_offload_wmi_cmd_hdlr(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// Installs the IGTK of the vdev (key index, key length, IPN bytes, key).
void _wlan_pmf_offload_update_igtk_key(uint32_t vdev_id, uint32_t key_index, uint32_t key_len, const uint8_t* ipn,
                                       const uint8_t* key);
// The install-key path: a station's group key of a BIP cipher goes here
// (vdev, cipher code, key index, key bytes and length, receive counter).
// 0 taken, 1 not a PMF key (the caller goes on), -1 without a context.
int _wlan_pmf_offload_update_key_cipher(wlan_vdev* vdev, uint32_t cipher, uint32_t key_flags, uint32_t key_index,
                                        const uint8_t* key, uint32_t key_len, uint64_t rsc);
// A received management frame of the lower-MAC peer (frame with its FCS,
// its received length and its receive status bits): WLAN_PMF_RX_PASS or _DROP.
uint32_t _wlan_pmf_offload_rx_mgmt_handler(wal_peer* peer, const uint8_t* frame, uint32_t rx_len,
                                           uint32_t rx_status);
// A group frame's MMIE (length without FCS): 1 valid; *status 2, 1 or 0.
uint32_t _wlan_pmf_offload_rx_bcast_mgmt(wlan_pmf_offload_ctx* ctx, const uint8_t* frame, uint32_t len,
                                         uint32_t* status);
uint32_t _wlan_pmf_offload_mmie_mic_check(wlan_pmf_offload_ctx* ctx, const uint8_t* frame, uint32_t len,
                                          uint32_t* status);
void _wlan_pmf_offload_send_sa_query(wlan_vdev* vdev, wlan_peer* peer, uint16_t txn_id, uint32_t action);
