// The MLME's thread message (id 52): key material, key records, connection
// status, internal WMI commands and failure reasons, posted from any thread
// and handled on the thread of the vdev's MAC.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct wlan_vdev;
struct wlan_mlme_session;

enum : uint32_t {
  WLAN_MLME_THREAD_MSG = 52,
  // Sub-types.
  WLAN_MLME_MSG_KEY_MATERIAL = 0,
  WLAN_MLME_MSG_KEY_RECORD = 1,
  WLAN_MLME_MSG_STATUS = 2,
  WLAN_MLME_MSG_WMI_CMD = 3,
  WLAN_MLME_MSG_FAIL_REASON = 4,
  // Message sizes and the common body: vdev id at byte 4, peer at 5-10.
  WLAN_MLME_MSG_KEY_MATERIAL_BYTES = 196,
  WLAN_MLME_MSG_KEY_RECORD_BYTES = 68,
  WLAN_MLME_MSG_STATUS_BYTES = 16,
  WLAN_MLME_MSG_FAIL_REASON_BYTES = 16,
  WLAN_MLME_MSG_WMI_HDR_BYTES = 28,
  // The payload starts at the next 8-byte boundary, so that its table of
  // pointers is aligned.
  WLAN_MLME_MSG_WMI_PAYLOAD_OFF = 32,
  WLAN_MLME_MSG_VDEV_OFF = 4,
  WLAN_MLME_MSG_PEER_OFF = 5,
  WLAN_MLME_MSG_KCK_MAX = 24,
  WLAN_MLME_MSG_KEK_MAX = 64,
  // The supplicant's key record (56 bytes).
  WLAN_MLME_KEY_REC_BYTES = 56,
  WLAN_MLME_KEY_REC_KEY_MAX = 32,
  // Trace ids of the posts.
  WLAN_MLME_TRACE_KEY_RECORD = 0x9a098002,
  WLAN_MLME_TRACE_KEY_MATERIAL = 0x9a098003,
  WLAN_MLME_TRACE_STATUS = 0x9a098004,
  WLAN_MLME_TRACE_WMI_CMD = 0x9a098005,
  // Hand-off statuses roaming hears.
  WLAN_MLME_HO_KEYS_INSTALLED = 0,
  WLAN_MLME_HO_FW_KEYS_DONE = 2,
  WLAN_MLME_HO_SYNC_SENT = 3,
  WLAN_MLME_HO_DEAUTH_EARLY = 5,
  WLAN_MLME_HO_DEAUTH_LATE = 6,
  WLAN_MLME_HO_HOST_AWAKE = 7,
  // The auth modes in which status 4 means something (the IEEE 802.1X family).
  WLAN_MLME_AUTH_8021X_ANY = 0x3008058,
  // Reason of the host wake-up at association completion.
  WLAN_MLME_WOW_REASON_ROAM = 24,
  WLAN_MLME_STAT_TRACE_ENTRIES = 64,
  WLAN_MLME_GTK_OFFLOAD_CMDID = 0x19001,
};

// The supplicant's key record as it travels in sub-type 1 (little-endian).
struct wlan_mlme_key_rec {
  uint32_t key_index;
  uint32_t group;     // low 7 bits as a signed number: 0 pairwise, 1 group
  uint8_t rsc[8];
  uint32_t cipher;    // the supplicant's cipher bit
  uint8_t key_len;
  uint8_t key[WLAN_MLME_KEY_REC_KEY_MAX];
  uint8_t pad[3];
};
static_assert(sizeof(wlan_mlme_key_rec) == WLAN_MLME_KEY_REC_BYTES && offsetof(wlan_mlme_key_rec, key) == 21,
              "the key record is 56 bytes, the key at 21");

// Registers the message's handler (wlan_mlme_init).
void wlan_mlme_msg_init(void);
// The handler of message 52 (a variable-length buffer).
void wlan_mlme_thread_msg_handler(void* arg, void* buf, uint16_t len);

// The posters (wlan_mlme_set_stat_mt, wlan_mlme_post_fail_reason_mt,
// wlan_mlme_post_peer_data_mt, wlan_mlme_store_key_matarial_mt) are in
// conn_api.h: any thread; a post from the MAC's thread is handled before it
// returns; before the threads run it goes to the registered handler of
// message 52 at once. A KCK above 24 or a KEK above 64 bytes is refused
// with a log.

// Handlers (the MAC's thread).
void _wlan_mlme_store_key_matarial(wlan_vdev* vdev, const uint8_t* mac, const uint8_t* kck, const uint8_t* kek,
                                   const uint8_t* replay, uint32_t kek_len, uint32_t kck_len);
void wlan_mlme_peer_data_hdl(wlan_vdev* vdev, const uint8_t* mac, const wlan_mlme_key_rec* rec);
void wlan_mlme_set_stat(wlan_vdev* vdev, const uint8_t* mac, uint32_t status);
void wlan_mlme_fail_reason_hdl(wlan_vdev* vdev, const uint8_t* mac, uint32_t reason);

// Internal WMI commands: the payload (zeroed, `len` bytes) of a command for
// thread `thread_id`, or null when no message buffer is free; the send
// posts it. The executor runs the device's own handler of the command.
void* wlan_mlme_wmi_cmd_alloc(uint32_t cmd_id, uint32_t len, uint32_t thread_id);
void wlan_mlme_wmi_cmd_send(uint32_t cmd_id, void* payload);
void wlan_mlme_wmi_cmd_execute(uint32_t cmd_id, void* payload, uint32_t len);
// The install-key command (0x5009) of a key record for the session's peer.
void wlan_mlme_install_key_cmd(wlan_mlme_session* s, const wlan_mlme_key_rec* rec);

// The last calls of wlan_mlme_set_stat (vdev id, status, state before), a
// ring of 64.
struct wlan_mlme_stat_trace_ent {
  uint8_t vdev_id;
  uint8_t status;
  uint8_t state;
  uint8_t flags;
};
struct wlan_mlme_stat_trace {
  uint32_t next;
  wlan_mlme_stat_trace_ent ent[WLAN_MLME_STAT_TRACE_ENTRIES];
};
extern wlan_mlme_stat_trace g_wlan_mlme_stat_trace;
