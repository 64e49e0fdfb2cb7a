// The transmit data engine's input: the per-MSDU transmit record, the
// host's classification metadata, the per-vdev lookup cache and the
// classification of host frames to a peer and a TID queue
// (zn_wal_tx_de.cpp, zn_wal_tx_de_classify.cpp). The ingress itself,
// zn_wal_tx_de_input, is declared in wal_tx_api.h beside the other calls of
// the host data path.
#pragma once
#include <stdint.h>

#include "os/wlan_bits.h"
#include "wal/datapath/tx/wal_tx_api.h"

struct wal_pdev;
struct wal_vdev;
struct wal_peer;
struct wal_peer_tid;

// ---- the MSDU record -------------------------------------------------------------
// Transmit flag bits (`tx_flags`).
enum : uint32_t {
  WAL_TX_F_TRACKED = 0x001,      // handshake frame whose completion is tracked
  WAL_TX_F_LOCAL = 0x002,        // built by the firmware
  WAL_TX_F_CTRL_A = 0x004,       // control-path marks
  WAL_TX_F_BCAST = 0x008,
  WAL_TX_F_NO_ENCRYPT = 0x010,
  WAL_TX_F_CTRL_B = 0x020,
  WAL_TX_F_TID6 = 0x040,         // an ARP, DHCP, IGMP, EAPOL or WAI frame on TID 6
  WAL_TX_F_CTRL_C = 0x080,
  WAL_TX_F_PRIORITY = 0x100,
  WAL_TX_F_CTRL_PATH = 0x0a4,    // ARP and DHCP
  WAL_TX_F_EAPOL = 0x0a0,
  WAL_TX_F_EAPOL_MORE = 0x024,   // added before the EAPOL inspection
  WAL_TX_FLAGS_MAX = 0xfff,
};
// Encapsulation word (`encap`), bits 16-18.
enum : uint32_t {
  WAL_TX_ENCAP_RAW = 0,
  WAL_TX_ENCAP_NWIFI = 0x10000,
  WAL_TX_ENCAP_ETH2 = 0x20000,
  WAL_TX_ENCAP_8023 = 0x30000,
  WAL_TX_ENCAP_MASK = 0x30000,
  WAL_TX_ENCAP_4ADDR = 0x40000,
};
// `id_word`: the MSDU id, the host's TID and the caller's option bits.
enum : uint32_t {
  WAL_TX_ID_MSDU_MASK = 0xffff,
  WAL_TX_ID_HOST_TID_SHIFT = 16,
  WAL_TX_ID_OPTIONS = 0xfc000000u,     // bits 26-31, kept from the caller's record
  WAL_TX_ID_EAPOL_SEEN = 1u << 26,     // set by the EAPOL inspection
  WAL_TX_ID_HOST_PARAMS = 1u << 28,    // the host gave per-frame transmit parameters
};
// Completion kinds a discarded frame is reported under.
enum : uint16_t { WAL_TX_DISCARD_NO_ROUTE = 3, WAL_TX_DISCARD_LOOKUP = 4 };

struct wal_tx_msdu_record {
  uint32_t host_word_a;        // the host's buffer reference, handed back at completion
  uint32_t host_word_b;        // peer id in bits 0-15, channel frequency in 16-31
  uint16_t msdu_len;           // after the encapsulation adjustment
  uint32_t tx_flags;           // WAL_TX_F_*
  uint32_t encap;              // WAL_TX_ENCAP_*
  uint32_t id_word;            // WAL_TX_ID_*
  uint16_t frame_ctl;
  uint16_t discard_reason;     // WAL_TX_DISCARD_* (the discard path only)
  uint16_t hdr_info[6];        // header summary of the enqueue
  uint16_t ether_type;         // host order; 0 for raw 802.11
  uint16_t port;               // IPv4 UDP source port, host order
  uint32_t host_param_valid;   // the host's per-frame transmit parameters and their valid bits
  uint32_t host_param_value;
};

// ---- the classification metadata -------------------------------------------------
// A block at the 4-byte-aligned end of the host's transmit message. Only a
// block present in full is used (WAL_TX_META_BYTES); byte offsets below.
enum : uint32_t {
  WAL_TX_META_BYTES = 48,
  WAL_TX_META_W0 = 0,
  WAL_TX_META_W1 = 4,
  WAL_TX_META_TCP_SEQ = 24,
  WAL_TX_META_B33 = 33,
  WAL_TX_META_GROUP16 = 36,
  WAL_TX_META_B38 = 38,
  WAL_TX_META_PORTS = 40,
  WAL_TX_META_ETHER_TYPE = 44,
  WAL_TX_META_TYPE_MAX = 4,
  WAL_TX_META_W0_NO_DEST_AST = 1u << 29,  // the destination has no AST index of its own (group)
  WAL_TX_META_W0_SEARCH = 1u << 30,       // no index given: search by the destination address
  WAL_TX_META_W0_INVALID = 1u << 31,      // index invalid
  WAL_TX_META_DHCP_S2C = 0x440043,        // port word of a server-to-client DHCP frame
};
constexpr wlan_field32 WAL_TX_META_TYPE = {1, 4};
constexpr wlan_field32 WAL_TX_META_DEST_AST = {16, 13};
constexpr wlan_field32 WAL_TX_META_SRC_AST = {0, 13};
constexpr wlan_field32 WAL_TX_META_SRC_INVALID = {13, 2};
constexpr wlan_field32 WAL_TX_META_PROTO = {16, 8};
constexpr wlan_field32 WAL_TX_META_TOS = {24, 8};

// ---- the lookup cache ------------------------------------------------------------
enum : uint32_t { WAL_TX_DE_CACHE_ENTRIES = 4, WAL_TX_DE_MAX_VDEVS = 16 };
struct wal_tx_de_cache_entry {
  uint32_t valid;
  uint32_t hits;
  uint32_t inval_stamp, fill_stamp, check_stamp;
  wal_peer* check_peer;
  wal_vdev* vdev;
  uint32_t host_tid;
  uint32_t flags;
  uint32_t da_lo, da_hi;       // destination bytes 0-3 and 4-5 (little-endian)
  uint16_t ast_index;
  uint16_t ip_key;
  uint16_t ip6_key;
  uint8_t proto;
  uint8_t len_delta;
  uint16_t frame_ctl;
  wal_peer* peer;
  wal_peer_tid* tid;
  uint32_t encap, tx_flags;
  uint32_t kind;
};
struct wal_tx_de_ctxt {
  wal_tx_de_cache_entry entry[WAL_TX_DE_CACHE_ENTRIES];
  uint8_t last_hit;            // 0-3; larger: none
  // The vdev's multicast-allowed byte as the classifier reads it (1 from
  // attach: group frames of an access point go out).
  uint8_t mcast_allowed;
  // Frames discarded for a lookup failure and for want of a route.
  uint32_t lookup_discards;
  uint32_t no_route_discards;
  uint32_t mcast_src_added[4];  // group frames whose source went to the recent-address table, by AC
  uint8_t in_use;
};

// Counters of the ingress and the classifiers.
struct wal_tx_de_counters {
  uint32_t hits_meta, hits_parse, fills, meta_tid_alloc_fail, parse_tid_alloc_fail;
  // Discarded host frames that found no descriptor, not even in the
  // discard reserve (parked until one comes back), and those the full park
  // could not hold (they cannot be reported to the host).
  uint32_t discard_no_desc, discard_lost;
};
extern wal_tx_de_counters g_wal_tx_de_counters;
// The transmit trace switch (one trace message per frame when set).
extern uint8_t g_wal_tx_de_trace;
// The data-engine generation counter the cache's trace stamps read.
extern uint32_t g_wal_tx_de_gen;

// Per-pdev settings the classifier reads: the DSCP-to-TID map, the
// VLAN-strip bit and the WDS byte.
struct wal_tx_de_pdev {
  uint8_t dscp_map[WAL_TX_DSCP_VALUES];
  uint8_t vlan_strip;
  uint8_t wds;
};
// The settings of `pdev` (null for a pdev id beyond the MACs).
wal_tx_de_pdev* wal_tx_de_pdev_of(const wal_pdev* pdev);

// Invalidates the entries that name (peer, tid); called before a TID context goes.
void wal_tx_de_cache_invalidate_tid(wal_vdev* vdev, wal_peer* peer, wal_peer_tid* tid);
// A peer about to be freed: no valid entry may still name it (assert).
void wal_tx_de_cache_invalidation_check(wal_vdev* vdev, wal_peer* peer);
// Invalidates every entry that names `peer` (its TIDs are going).
void wal_tx_de_cache_invalidate_peer(wal_vdev* vdev, wal_peer* peer);

// ---- the classifiers ----------------------------------------------------------------
// Classification status: 1 queue, 2 lookup failure, 3 no route.
enum : int32_t { WAL_TX_DE_QUEUE = 1, WAL_TX_DE_LOOKUP_FAIL = 2, WAL_TX_DE_NO_ROUTE = 3 };
// Frame kinds (the enqueue's fourth argument).
enum : uint32_t {
  WAL_TX_KIND_EAPOL = 0x01, WAL_TX_KIND_CTRL = 0x02, WAL_TX_KIND_PRIO = 0x04, WAL_TX_KIND_ARP = 0x20,
  WAL_TX_KIND_DHCP = 0x40,
};
// The bounded view of the host's frame the classifiers read.
struct wal_tx_de_frame {
  const uint8_t* p;
  uint32_t n;                  // bytes present
  bool has(uint32_t off, uint32_t len) const { return p && off <= n && len <= n - off; }
};
// One classification's inputs.
struct wal_tx_de_args {
  wal_vdev* vdev;
  wal_tx_de_frame f;
  uint32_t msdu_id, host_tid, flags, ast_hint;
  const uint8_t* meta;         // a full metadata block, or null
};
int32_t _tx_de_input_pkt_inspect(const wal_tx_de_args* a, uint32_t* length, wal_tx_msdu_record* record,
                                 wal_tx_de_cache_entry* entry);
int32_t _tx_de_input_tx_classify(const wal_tx_de_args* a, uint32_t* length, wal_tx_msdu_record* record,
                                 wal_tx_de_cache_entry* entry);

// What the classifiers call in the WAL core (above the data path) goes
// through the core's registration (wal/core/obj/wal_core_ops.h).
