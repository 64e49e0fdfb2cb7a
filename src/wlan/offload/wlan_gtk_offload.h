// GTK rekey offload: while the host sleeps a station answers the access
// point's group-key handshake itself with the keys the host handed over.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "tovu.h"
#include "wlan/conn/wlan_key_mgmt.h"

struct wlan_dev;
struct wlan_buf_desc;
struct offldmgr_classify_rec;

enum : uint32_t {
  GTK_OFLD_KEK_MAX = 64,
  GTK_OFLD_KCK_LEN = 16,
  GTK_OFLD_KEY_MAX = 32,
  GTK_OFLD_KEYDATA_MAX = 128,
  GTK_OFLD_STATUS_BYTES = 148,
  GTK_OFLD_M2_BYTES = 14 + 99,  // Ethernet header and the EAPOL frame
  GTK_OFLD_MAX_CTX = 16,
  GTK_OFLD_HISTORY = 10,
  GTK_OFLD_MSG = 84,  // three-word, to the vdev's MAC thread: code, context
  // Diagnostic events: every command (u32 vdev id, u32 flags, u32 enabled
  // vdevs, the stored and the command's replay counters) and every message
  // 1 checked (u32 vdev id, u32 outcome, the message's and the stored
  // replay counters, 8 bytes each as carried).
  GTK_OFLD_DIAG_CMD = 2791,
  GTK_OFLD_DIAG_M1 = 2792,
  GTK_OFLD_DIAG_CMD_BYTES = 28,
  GTK_OFLD_DIAG_M1_BYTES = 24,
  // Transmit option of message 2 for a BSS peer whose link is not protected
  // (no pairwise key that encrypts): the local data send's option bit 1.
  GTK_OFLD_M2_TX_OPT_CLEAR = 1u << 1,
};
// Codes of the MAC thread's message.
enum : uint32_t { GTK_OFLD_MSG_REKEY_DONE = 0, GTK_OFLD_MSG_DISABLE = 1 };
// Context flags and state.
enum : uint32_t { GTK_OFLD_F_ENABLED = 1u << 1, GTK_OFLD_F_STOPPED = 1u << 2, GTK_OFLD_S_NEW_KEY = 1u << 0 };
// Command flags (top byte of the flags word).
enum : uint32_t { GTK_OFLD_CMD_ENABLE = 0x01, GTK_OFLD_CMD_DISABLE = 0x02, GTK_OFLD_CMD_STATUS = 0x04 };
// Outcomes of a message 1.
enum : uint32_t {
  GTK_OFLD_M1_OK = 0,
  GTK_OFLD_M1_REPLAY = 1,
  GTK_OFLD_M1_DECRYPT = 2,
  GTK_OFLD_M1_MIC = 3,
  GTK_OFLD_M1_FORMAT = 5,
  GTK_OFLD_M1_CIPHER = 6,
  GTK_OFLD_M2_SEND = 4,
};

struct gtk_offload_vdev_ctx {
  uint8_t replay[8];  // of the last accepted message 1, big-endian
  uint32_t vdev_id;   // 255 when free
  cmnos_timer m2_timer;     // sends the pending message 2 on the data thread
  wlan_buf_desc* pending;   // message 2 built and not yet completed
  wlan_keymgmt_key install; // the group key to install once message 2 is out
  uint32_t flags;
  uint32_t state;
  uint32_t refresh_count;
  uint8_t kek[GTK_OFLD_KEK_MAX];
  uint32_t kek_len;
  uint8_t kck[GTK_OFLD_KCK_LEN];
  uint8_t gtk[GTK_OFLD_KEY_MAX];
  uint8_t gtk_index, gtk_install_len, gtk_len;
  uint8_t gtk_rsc[8];
  uint8_t keydata[GTK_OFLD_KEYDATA_MAX];
  uint8_t igtk_index, igtk_len, igtk_install;  // install: the last message 1 carried it
  uint8_t igtk[GTK_OFLD_KEY_MAX];
  uint8_t ipn[6];
  uint32_t burst_start_ms, burst_count;
  // Disable meets the MAC thread: it signals `ack` and waits on `release`.
  tovu_sem_t ack, release;
};

struct gtk_offload_dev_ctx {
  wlan_dev* dev;
  uint32_t enabled_vdevs;
  uint32_t count;  // contexts made at start
};

void* wlan_gtk_offload_init(wlan_dev* dev, uint32_t count);
// Runs 0x19001 (enable, disable, status request).
void _gtk_offload_dispatch_wmi_cmd(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// The host's 0x19001, run on "WLAN BE".
struct wmi_dispatch_table;
extern wmi_dispatch_table wlan_gtk_offload_dispatch_table;
bool wlan_gtk_offload_is_enabled(uint32_t vdev_id);
gtk_offload_vdev_ctx* gtk_offload_ctx_of(uint32_t vdev_id);
// Writes the 148-byte status record of `vdev_id` and clears the new-key bit.
void gtk_offload_fill_status(gtk_offload_vdev_ctx* c, uint8_t* record, uint32_t vdev_id);
// Checks and decrypts a group message 1 (`eapol` from the EAPOL version
// byte); `cipher` is the vdev's group cipher code.
uint32_t gtk_offload_process_m1(gtk_offload_vdev_ctx* c, const uint8_t* eapol, uint32_t len, uint32_t cipher);
// Builds message 2 answering `eapol` into `out` (GTK_OFLD_M2_BYTES); 0 on
// success.
int gtk_offload_build_m2(const gtk_offload_vdev_ctx* c, const uint8_t* eapol, const uint8_t* ap, const uint8_t* own,
                         uint8_t* out);
// The frame checks of the data client: EAPOL-Key, group, Ack, Secure.
bool gtk_offload_is_group_m1(const uint8_t* eapol, uint32_t len);
// The key install record of an accepted message 1 for the vdev's group
// cipher code.
void gtk_offload_prepare_install(gtk_offload_vdev_ctx* c, uint32_t cipher);
// The M2 timer: sends the pending message 2 to the access point and hands
// the key installation to the vdev's MAC thread.
void _gtk_offload_deferred_m2_callback(cmnos_timer* timer, void* ctx);
// The MAC thread's side of a rekey: the new keys installed for the access
// point, the rekey counted (a storm stops the offload).
void wlan_gtk_deferred_m2_cb_internal(gtk_offload_vdev_ctx* c);
// Data client slot 0: the access point's group message 1 while the host
// sleeps, answered with message 2.
uint32_t _gtk_offload_rx_eapol(void* ctx, uint32_t vdev_id, uint32_t peer_idx, uint32_t word, uint8_t* frame,
                               uint32_t len, offldmgr_classify_rec* rec);
