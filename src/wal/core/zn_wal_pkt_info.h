// Packet-info records of the lower MAC (zn_wal_pkt_info.cpp): small
// diagnostic records that modules of the transmit and receive paths write
// into aggregation buffers of the packet-log service, each behind a 16-byte
// record header, and the load throttle that suspends the ordinary record
// types while the traffic load is high.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "hostif/htc/pktlog.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/core/obj/wal_pdev_cfg.h"

enum : uint32_t {
  WAL_PKT_INFO_HDR_BYTES = 16,          // the record header
  WAL_PKT_INFO_BUF_BYTES = 880,         // usable bytes of an aggregation buffer
  WAL_PKT_INFO_MAX_PAYLOAD = WAL_PKT_INFO_BUF_BYTES - WAL_PKT_INFO_HDR_BYTES,
  WAL_PKT_INFO_LOG_TYPE = 10,           // packet-log type of the aggregation buffers
  WAL_PKT_INFO_SEND_FLAGS = 0x800,
  WAL_PKT_INFO_TS_BYTES = 8,            // the time stamp that ends a type-10 payload
  WAL_PKT_INFO_TYPE_THROTTLE = 0x400,   // type bit of the throttle's reports
  WAL_PKT_INFO_TYPES_CLEARED = 0x3ffffff,  // types 0 to 25: cleared by the disable
  WAL_PKT_INFO_F_RETAINED = 0x1000,     // record flag: written while a requester retains the nodes
  // Record types: a record of type n is written while type bit n
  // (mask 1 << n) is enabled.
  WAL_PKT_INFO_TYPE_RX_STATUS = 5,      // receive status (mask 0x20)
  WAL_PKT_INFO_TYPE_TX_PPDU = 1,        // posted PPDUs (mask 0x2)
  WAL_PKT_INFO_TYPE_TX_STATUS = 2,      // transmit status (mask 0x4)
  WAL_PKT_INFO_RX_RETAIN_FLAGS = 0x28,  // the writer's flags that mark a type-5 record as retained
  WAL_PKT_INFO_SAMPLES = 6,             // samples per MAC ring
  WAL_PKT_INFO_SUMS = 6,
  WAL_PKT_INFO_MACS = 2,
  WAL_PKT_INFO_AGG_NODES = 32,          // aggregation nodes at once (the service's pool holds 30 buffers)
  WAL_PKT_INFO_REPORT_BYTES = 384,      // payload of the throttle's report
  WAL_PKT_INFO_REPORT_FLAGS = 2048,
  WAL_PKT_INFO_REPORT_TAG = 11,
  WAL_PKT_INFO_MAC_REC_BYTES = 164,
  WAL_PKT_INFO_REQUESTERS = 8,          // requester bits
};

// Record header (little-endian, part of what the host receives).
enum : uint32_t {
  WAL_PKT_INFO_OFF_FLAGS = 0,
  WAL_PKT_INFO_OFF_SEQ = 2,
  WAL_PKT_INFO_OFF_TYPE = 4,
  WAL_PKT_INFO_OFF_MAC = 5,             // bits 0-1 the MAC id, bits 2-7 left as they are
  WAL_PKT_INFO_OFF_LEN = 6,
  WAL_PKT_INFO_OFF_TIME = 8,
  WAL_PKT_INFO_OFF_TAG = 12,
  WAL_PKT_INFO_MAC_MASK = 0x3,
};
static_assert(WAL_PKT_INFO_OFF_TAG + 4 == WAL_PKT_INFO_HDR_BYTES, "the record header is 16 bytes");

// A sample of the per-MAC statistics collector (24 bytes): four counter
// deltas, the MAC's mode value and the kind (0 and 1 restart the ring, 2 adds).
struct wal_pkt_info_sample {
  uint32_t counter[4];
  uint32_t mode;
  uint32_t kind;
};
static_assert(sizeof(wal_pkt_info_sample) == 24, "a sample is 24 bytes");
// The per-MAC sample record: the ring, its write index, the sample count,
// the class (1 or 2) and the wide-mode bookkeeping of the channel change.
struct wal_pkt_info_mac_rec {
  wal_pkt_info_sample ring[WAL_PKT_INFO_SAMPLES];
  uint32_t index;
  uint32_t count;
  uint32_t cls;
  wal_pkt_info_wide_mode wide;
};
static_assert(sizeof(wal_pkt_info_mac_rec) == WAL_PKT_INFO_MAC_REC_BYTES, "a MAC's sample record is 164 bytes");

// An aggregation node: a buffer of the packet-log service and its header.
// The header is kept beside the buffer, not in it: the whole buffer goes to
// the host, and on this build a header with its two pointers would not fit
// the 16 bytes the service keeps in front of it.
struct wal_pkt_info_agg_node {
  wal_pkt_info_agg_node* next;
  uint16_t capacity;        // usable bytes (the service's length, at most 880)
  uint8_t reserved;         // records reserved
  uint8_t completed;        // records completed
  uint8_t* write_ptr;
  uint32_t used;            // bytes reserved
  uint8_t* buf;             // the service's buffer (null: the node is free)
};

// The packet-info state of the SoC (its lock is the SoC's pktinfo_lock, its
// thresholds the SoC's pktinfo_threshold: the low set, then the high set).
struct wal_pkt_info_state {
  pktlog_getbuf_fn pkt_getbuf;
  pktlog_sendbuf_fn pkt_sendbuf;
  pktlog_handle* pkt_ctx;
  uint32_t pkt_types;
  uint32_t agg_count;        // cleared by enable and disable
  uint32_t pkt_mode_throttled;
  uint32_t pkt_mode_always;
  uint32_t pkt_load_state;   // 1: ordinary records may be written
  wal_pkt_info_mac_rec mac[WAL_PKT_INFO_MACS];
  uint32_t sums[WAL_PKT_INFO_SUMS];
  uint32_t node_count;
  uint32_t alloc_seq;
  uint32_t pkt_retain;
  uint8_t requesters;
  wal_pkt_info_agg_node* head;
  wal_pkt_info_agg_node* tail;
  uint32_t ts_option;        // non-zero: type-10 records carry the cycle counter
  wal_pkt_info_agg_node nodes[WAL_PKT_INFO_AGG_NODES];
};
extern wal_pkt_info_state g_wal_pkt_info;

// Starts collection: installs the service's buffer functions and context,
// the type mask, and the mode (always != 0: every enabled type goes out;
// 0: through the throttle); flushes every node.
void wal_soc_pkt_info_enable(uint32_t types, pktlog_handle* ctx, uint32_t always, pktlog_getbuf_fn getbuf,
                             pktlog_sendbuf_fn sendbuf);
// Stops collection (types 0 to 25 cleared) and flushes every node.
void wal_soc_pkt_info_disable(void);
// wal_soc_pkt_info_is_enabled (wal_soc_dp.h): the types of `type_mask` that
// may be written now; 0 when none.
// wal_soc_pkt_info_enable_by_requester (wal_pdev_cfg.h): requester `bit`
// (0 to 7) retains the nodes while set; an id outside is refused (logged).

// Reserves `length` + 16 bytes (rounded to 4); true with the payload address
// in *out, or false with null (collection off, no buffer and none to reuse,
// or a buffer too small for the record). A length above 864 asserts.
bool wal_soc_pkt_info_alloc_agg_buf(uint8_t** out, uint32_t length);
// The same for a record of `type`: the length rounded to 4, plus 8 for type 10.
bool wal_soc_pkt_info_reserve(uint8_t** out, uint32_t type, uint32_t length);
// Completes a reserved record: the header, and for type 10 the time stamp.
void wal_soc_pkt_info_record(uint8_t* reserved, uint32_t type, uint32_t length, uint32_t flags, uint32_t tag,
                             uint32_t mac_id);
// wal_soc_pkt_info_record_copy (wal_channel_change.h): reserve, copy, complete.
// Writes the header of a reserved record into its node and counts it
// complete; flushes the node unless it is the open tail.
void wal_soc_pkt_info_get_agg_node(uint8_t* reserved, uint32_t type, uint32_t length, uint32_t flags, uint32_t tag,
                                   uint32_t mac_id);
// Sends the node when all its records are complete and nothing retains it.
void wal_soc_pkt_info_flush_aggregate_per_node(wal_pkt_info_agg_node* node);
void wal_soc_pkt_info_flush_all(void);
// The load throttle, on a sample of MAC `mac_id` (0 or 1; others refused).
void wal_soc_pkt_info_run_algo(uint32_t mac_id, const wal_pkt_info_sample* sample);

// Registers the packet-info operations and the MAC time with the packet log.
void pktlog_wal_attach(void);

// Packet-information collection of the SoC, by requester.
void wal_soc_pkt_info_enable_by_requester(uint32_t requester, uint32_t enable);
