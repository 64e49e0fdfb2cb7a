// Wake-on-WLAN data clients: while the host is suspended they drop IPsec
// NAT keepalives, wake the host on a magic packet, the first message of a
// 4-way handshake, an EAP identity request, a router advertisement worth
// reporting or a bitmap wake pattern, and drop every other data frame.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/offload/offldmgr_api.h"

struct wlan_dev;
struct wlan_vdev;

enum : uint32_t {
  WOW_PATTERN_BYTES = 146,
  WOW_PATTERN_SLOTS_MAX = 32,
  WOW_RA_THROTTLE_ENTRIES = 3,
  // Data slots of the offload manager.
  WOW_SLOT_NAT_KEEPALIVE = 7,
  WOW_SLOT_RA_FILTER = 14,
  WOW_SLOT_EAPOL = 15,
  WOW_SLOT_MAGIC = 16,
  WOW_SLOT_PATTERN = 20,
  // Wake events that let a client wake the host.
  WOW_EVT_MAGIC = 3,
  WOW_EVT_4WAY = 5,
  WOW_EVT_EAP_ID = 6,
  WOW_EVT_PATTERN = 9,
  WOW_EVT_RA = 15,
  // Wake reasons.
  WOW_REASON_EAP_ID = 6,
  WOW_REASON_4WAY = 7,
  WOW_REASON_TIMER = 8,
  WOW_REASON_PATTERN = 9,
  WOW_REASON_MAGIC = 10,
  WOW_REASON_RA = 18,
  // wow_data_suspend_resume codes.
  WOW_DATA_SUSPEND = 1,
  WOW_DATA_RESUME = 2,
};
// wow_data_vdev_ctx::flags and ::flags2.
enum : uint8_t {
  WOW_VDEV_HAS_PATTERNS = 1u << 0,
  WOW_VDEV_MAGIC_PATTERN = 1u << 1,  // the host asked for magic-packet wakes
  WOW_VDEV_PATTERN_CMD = 1u << 3,    // the host set a timer pattern
  WOW_VDEV_RA_FILTER = 1u << 6,
  WOW_VDEV_NAT_KA_DROP = 1u << 0,  // flags2
};

struct wow_wake_pattern {
  uint8_t pattern[WOW_PATTERN_BYTES];
  uint8_t mask[WOW_PATTERN_BYTES];
  uint16_t offset;
  uint8_t pattern_len;
  uint8_t mask_len;
  uint16_t id;
  uint8_t vdev_id;
  uint8_t valid;
  uint8_t index;
};

struct wow_ra_throttle_entry {
  uint16_t flags;     // bit 0 valid
  uint16_t csum;      // ICMPv6 checksum of the last advertisement reported
  uint8_t router[16];
  uint32_t expiry_s;
  uint32_t last_wake_s;
};

struct wow_data_vdev_ctx {
  wow_ra_throttle_entry ra[WOW_RA_THROTTLE_ENTRIES];
  uint16_t npatterns;
  uint8_t flags;
  uint8_t flags2;
  uint8_t in_use;    // taken from the device's pool
};

struct wow_data_ctx {
  wow_data_vdev_ctx* pool;  // one entry per configured vdev
  cmnos_timer timer;
  uint32_t timer_word;      // byte 0 the wake's extra word, byte 1 the vdev id
  wow_wake_pattern* slots;
  uint8_t stored;
  uint32_t size_word;       // byte 0: number of pattern slots
  wlan_dev* dev;
  uint32_t pool_count;
  wow_data_vdev_ctx* vdev[WLAN_MAX_VDEVS];
};

// A pattern command's record: {vdev id, pattern id} and the pattern.
struct wow_pattern_cmd {
  uint32_t vdev_id;
  uint32_t pattern_id;
  const uint8_t* pattern;
  const uint8_t* mask;
  uint32_t offset;
  uint32_t pattern_len;
  uint32_t mask_len;
};

wow_data_ctx* wow_data_get_ctx(void);
// The number of pattern slots for a configured count (0 and above 32: 32).
uint32_t wow_data_pattern_slots(uint32_t configured);
// The vdev's context, taken from the pool when missing (an empty pool asserts).
wow_data_vdev_ctx* wow_data_vdev_init(wlan_vdev* vdev);
// which 1: the WoW vdev context (not kept here); else the data context goes
// back to the pool.
void wow_data_vdev_deinit(wlan_vdev* vdev, uint32_t which);
// The vdev's context, or null.
wow_data_vdev_ctx* wow_data_vdev_ctx_of(uint32_t vdev_id);
// 1 suspend: the clients and the default filters (kind 4); 2 resume.
void wow_data_suspend_resume(uint32_t code);
void wow_pattern_store(wlan_dev* dev, const wow_pattern_cmd* cmd);
void wow_pattern_delete(wlan_dev* dev, const wow_pattern_cmd* cmd);
// Pattern length 0 matches; otherwise the pattern must fit the frame and
// (mask AND frame byte) equal each pattern byte.
int wow_pattern_match(const wow_wake_pattern* slot, const uint8_t* frame, uint32_t len);
// The vdev's router-advertisement filter on or off (data slot 14).
void wow_data_ra_filter_enable(wlan_vdev* vdev, uint32_t on);
// The vdev's NAT keepalive drop on or off.
void wow_data_nat_keepalive_drop(wlan_vdev* vdev, uint32_t on);
// An IPv6 router advertisement as a wake reason (network header and what
// follows): the offset of its ICMPv6 message, or 0 when rejected.
uint32_t wow_ipv6_ra_check(const uint8_t* ip, uint32_t len);
// The wake timer: reason 8 with the timer record's extra word and vdev id.
void wow_data_timer_cb(cmnos_timer* timer, void* arg);

// The data clients (offload manager convention: 0 not mine, 1 consumed, 2 passed, the host woken).
uint32_t wow_nat_keepalive_rx(void* ctx, uint32_t vdev_id, uint32_t peer, uint32_t word, uint8_t* frame,
                              uint32_t len, offldmgr_classify_rec* rec);
uint32_t wow_magic_packet_rx(void* ctx, uint32_t vdev_id, uint32_t peer, uint32_t word, uint8_t* frame,
                             uint32_t len, offldmgr_classify_rec* rec);
uint32_t wow_eapol_rx(void* ctx, uint32_t vdev_id, uint32_t peer, uint32_t word, uint8_t* frame, uint32_t len,
                      offldmgr_classify_rec* rec);
uint32_t wow_pattern_rx(void* ctx, uint32_t vdev_id, uint32_t peer, uint32_t word, uint8_t* frame, uint32_t len,
                        offldmgr_classify_rec* rec);
uint32_t wow_ra_filter_rx(void* ctx, uint32_t vdev_id, uint32_t peer, uint32_t word, uint8_t* frame, uint32_t len,
                          offldmgr_classify_rec* rec);
void wow_ra_notif_handler(offldmgr_notify_rec* rec);
