// ARP and NS offload: a station answers ARP requests for its IPv4
// addresses and neighbour solicitations for its IPv6 addresses itself, and
// sends the single ARP and NS frames other modules ask for.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wlan/offload/offldmgr_api.h"

struct wlan_vdev;
struct wmi_dispatch_table;

enum : uint32_t {
  ARP_NS_MAX_NS = 16,
  ARP_NS_MAX_ARP = 2,
  ARP_NS_FIXED_NS = 2,
  ARP_NS_MAX_EXT_NS = 14,           // more extended tuples: none is used
  ARP_NS_CCE_MAX_NS = 6,            // more NS entries: answered in software only
  ARP_NS_SLOT_ARP = 3,
  ARP_NS_SLOT_NS = 4,
  ARP_NS_FILTER_ARP = 7,            // value, field 2, list 2
  ARP_NS_FILTER_NS = 12,            // value, field 7, list 1
  ARP_NS_WAKE_REASON_FWD_ALL = 57,
  ARP_NS_NA_BYTES = 72,
  ARP_NS_ARP_BYTES = 28,
  ARP_NS_ETH_HDR = 14,
};
// Entry flags.
enum : uint32_t {
  ARP_NS_F_VALID = 1u << 0,
  ARP_NS_F_OWN_MAC = 1u << 1,       // answer with the entry's MAC address
  ARP_NS_F_UNSUPPORTED = 1u << 2,   // skipped (logged)
  ARP_NS_F_NOT_SOLICITED = 1u << 3, // NA without the Solicited flag
};
// Enable bits.
enum : uint8_t { ARP_NS_EN_ARP = 1u << 0, ARP_NS_EN_NS = 1u << 1 };

// The MAC's classification rules of the offload (ids 0 ARP, 1 NS) and
// their largest item counts; the NS rule stands for six entries at most.
// Diagnostic event 2793 after each change of a vdev's tables: u32 vdev id,
// u8 ARP entries, u8 NS entries, u8 enable bits, u8 0.
enum : uint32_t {
  ARP_NS_CCE_RULE_ARP = 0,
  ARP_NS_CCE_RULE_NS = 1,
  ARP_NS_CCE_ARP_ITEMS = 3,
  ARP_NS_CCE_NS_ITEMS = 9,
  ARP_NS_CCE_NS_MAX_ENTRIES = 6,
  ARP_NS_DIAG_CONFIG = 2793,
  ARP_NS_DIAG_CONFIG_BYTES = 8,
};
struct arp_ns_ns_entry {
  uint32_t flags;
  uint8_t addr[16];
  uint8_t mac[8];
};
struct arp_ns_arp_entry {
  uint32_t tlv_hdr;
  uint32_t flags;
  uint8_t ipv4[4];
  uint8_t mac[8];
};

struct arp_ns_vdev_ctx {
  uint8_t vdev_id;  // 255 when free
  uint8_t ns_count;
  uint8_t arp_count;
  uint8_t enable;
  uint32_t ns_matched, ns_received, na_sent, arp_received, arp_matched, arp_replies;
  arp_ns_ns_entry ns[ARP_NS_MAX_NS];
  arp_ns_arp_entry arp[ARP_NS_MAX_ARP];
  // One ARP reply and one NA in flight.
  uint8_t arp_reply_pending, na_pending;
  uint32_t arp_dropped;  // requests for an address not configured
  // The ARP monitor.
  uint32_t mon_enable;
  uint8_t mon_ipv4[4];
  uint8_t mon_conflict;
  uint32_t mon_replies;
};

// The vdev's context (taken on first use), or null.
arp_ns_vdev_ctx* wlan_arp_ns_offload_vdev_init(wlan_vdev* vdev);
void wlan_arp_ns_offload_vdev_deinit(wlan_vdev* vdev);
arp_ns_vdev_ctx* wlan_arp_ns_offload_ctx_of(uint32_t vdev_id);
// Removes the offload of a vdev (its clients and filters).
void wlan_arp_ns_offload_vdev_delete(wlan_vdev* vdev);

// 0x17001 (WLAN RT).
void _arp_ns_offload_dispatch_wmi_cmd(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
extern wmi_dispatch_table wlan_arp_ns_offload_dispatch_table;

// Data clients 3 and 4.
uint32_t _arp_offload_proc_frame(void* ctx, uint32_t vdev_id, uint32_t peer, uint32_t word, uint8_t* frame,
                                 uint32_t len, offldmgr_classify_rec* rec);
uint32_t _ns_offload_proc_frame(void* ctx, uint32_t vdev_id, uint32_t peer, uint32_t word, uint8_t* frame,
                                uint32_t len, offldmgr_classify_rec* rec);
// The completion of an answer: the ARP reply in flight, else the NA.
void arp_ns_tx_done(void* vdev_ctx, uint32_t status);
// The ARP monitor of a received ARP message (sender MAC, sender IPv4, opcode).
void arp_monitor_rx(wlan_vdev* vdev, const uint8_t* sender_mac, const uint8_t* sender_ip, uint32_t opcode);

// Keepalive frames the host gives (0x17002 start, 0x17003 stop): sent
// every period while their vdev is up.
enum : uint32_t { ARP_NS_KA_ENTRIES = 8, ARP_NS_KA_FRAME_MAX = 256 };
struct arp_ns_keepalive_entry {
  uint8_t vdev_id;
  uint8_t stopped;   // 1 when stopped (or never started)
  uint8_t index;
  uint32_t period_s;
  uint32_t frame_len;
  cmnos_timer timer;
  uint8_t frame[ARP_NS_KA_FRAME_MAX];
  uint32_t sent;     // frames handed to the send
};
// Entry `index` of the device table, or null.
arp_ns_keepalive_entry* arp_ns_keepalive_entry_of(uint32_t index);
void arp_ns_keepalive_timer_cb(cmnos_timer* timer, void* entry);

// A neighbour solicitation for `target` from `src` to `dst_mac` (network
// order), sent to the BSS peer; `done` a wal_local_txcomp_ctx. 0 queued.
int _arp_ns_offload_send_local_ns(wlan_vdev* vdev, const uint8_t* src, const uint8_t* target, const uint8_t* dst_mac,
                                  uint32_t flags, void* done);
// The RFC 1071 sum of the pieces (0xFFFF for none), the ICMPv6 checksum.
uint16_t arp_ns_csum(const uint8_t* const* ptrs, const uint32_t* lens, uint32_t n);
uint16_t arp_ns_icmp6_csum(const uint8_t* src, const uint8_t* dst, const uint8_t* msg, uint32_t len);
