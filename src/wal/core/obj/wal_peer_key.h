// Software peer keys: the 152-byte record the receive and transmit engines
// read after an address lookup (addresses, cipher, key material, key id and
// per-queue-class filter bits), its cipher classes and the statistics
// copies of a peer. See wal_peer_key.cpp.
#pragma once
#include <stdint.h>

struct wal_peer;
struct wal_vdev;

enum : uint32_t {
  WAL_KEY_HW_WORDS = 38,                 // 152 bytes
  WAL_KEY_HW_BYTES = WAL_KEY_HW_WORDS * 4,
  WAL_KEY_W0_FILTER = 0xffffu,
  WAL_KEY_W0_CIPHER_SHIFT = 16,
  WAL_KEY_W0_CIPHER = 0xfu << 16,
  WAL_KEY_CIPHER_NONE = 7,
  WAL_KEY_CIPHER_FIELDS = 12,            // fields 0-11 index the class table
  WAL_KEY_CIPHER_CLASSES = 11,
  WAL_KEY_W12 = 12,
  WAL_KEY_W12_SEARCH_MODE = 0x3u,
  WAL_KEY_W12_PDEV_FLAG = 1u << 25,      // the pdev's state bit 3 at the peer's creation
  WAL_KEY_W14 = 14,
  WAL_KEY_W14_KEYID = 0x7u,
  WAL_KEY_ADDR_SLOT0 = 4,                // byte offsets of the address slots
  WAL_KEY_ADDR_SLOT1 = 10,
  WAL_KEY_ADDR_SLOT2 = 60,
  WAL_KEY_ADDR_SLOTS = 3,
  WAL_PEER_STATS_COPY_A = 96,
  WAL_PEER_STATS_COPY_B = 84,
};

// A peer's statistics block: bytes 0-1263 hold what the statistics reports
// read (word 0 the MSDU bytes the transmit enqueue queued, the copies, the
// rate statistics, word 174 the received MSDU bytes,
// the u16 at byte 700 the rate of the last received PPDU in 100 kbps); the
// receive path keeps the rest of its per-peer state from byte 1280 on.
enum : uint32_t {
  WAL_PEER_STATS_BLOCK_BYTES = 2512,
  WAL_PEER_STATS_TX_BYTES_WORD = 0,
  WAL_PEER_STATS_RX_BYTES_WORD = 174,
  WAL_PEER_STATS_LAST_RX_RATE = 700,
  WAL_PEER_STATS_RX_PART = 1280,
  WAL_PEER_STATS_TX_RATE_PKTS = 832,    // after the rate statistics (bytes 512-831)
  WAL_PEER_STATS_RX_RATE_PKTS = 2132,   // the block's last 380 bytes
};

// Packet counts of a peer by rate, one record per direction in its
// statistics block (tx at WAL_PEER_STATS_TX_RATE_PKTS, past the rate
// statistics; rx at WAL_PEER_STATS_RX_RATE_PKTS, the block's last bytes):
// HT/VHT packets by stream index (0-1), bandwidth (0-3: 20 to 160 MHz) and
// MCS (0-9), legacy OFDM and CCK packets by the lower MAC's rate-code order
// (OFDM 48, 24, 12, 6, 54, 36, 18, 9 Mbps; CCK 11, 5.5, 2, 1 Mbps long,
// then 11, 5.5, 2 Mbps short preamble). Counters run modulo 2^32.
enum : uint32_t {
  WAL_PEER_RATE_NSS = 2, WAL_PEER_RATE_BWS = 4, WAL_PEER_RATE_MCS = 10,
  WAL_PEER_RATE_OFDM = 8, WAL_PEER_RATE_CCK = 7,
  WAL_PEER_RATE_TX = 0, WAL_PEER_RATE_RX = 1,
  WAL_PEER_RATE_KIND_HT = 0, WAL_PEER_RATE_KIND_OFDM = 1, WAL_PEER_RATE_KIND_CCK = 2,
};
struct wal_peer_rate_pkts {
  uint32_t ht[WAL_PEER_RATE_NSS][WAL_PEER_RATE_BWS][WAL_PEER_RATE_MCS];
  uint32_t ofdm[WAL_PEER_RATE_OFDM];
  uint32_t cck[WAL_PEER_RATE_CCK];
};
static_assert(sizeof(wal_peer_rate_pkts) == 380, "95 counters");
// 1 with *out the peer's counts of direction `dir` (WAL_PEER_RATE_TX or
// _RX); 0 (and *out zeroed) without a peer, a statistics block or for
// another direction.
uint32_t wal_peer_get_rate_pkts(const wal_peer* peer, uint32_t dir, wal_peer_rate_pkts* out);
// Adds `n` packets of direction `dir` at (kind, stream index, bandwidth,
// index): index the MCS for HT/VHT, the rate code for OFDM and CCK. Counts
// outside the record are dropped; nothing without a block.
void wal_peer_count_rate_pkts(wal_peer* peer, uint32_t dir, uint32_t kind, uint32_t nss, uint32_t bw, uint32_t idx,
                              uint32_t n);

// A node of the pdev's key pool: the hardware record, then its owner (the
// peer while in use; the link of the peer's retired keys once freed).
struct wal_sw_peer_key {
  uint32_t hw[WAL_KEY_HW_WORDS];
  union {
    wal_peer* owner;
    wal_sw_peer_key* next_retired;
  };
};
static_assert(sizeof(((wal_sw_peer_key*)nullptr)->hw) == 152, "the hardware record is 152 bytes");
static_assert(__builtin_offsetof(wal_sw_peer_key, owner) == WAL_KEY_HW_BYTES, "the owner follows the record");

// A key from `pool` for `owner` (cipher none, the vdev's key-search mode);
// null when the pool is empty. A null owner is fatal.
wal_sw_peer_key* zn_wal_sw_peer_key_alloc_from(void* pool, uint32_t key_search_mode, wal_peer* owner);
// Writes `mac` into address slot 0-2 (others are refused: 1) and publishes.
uint32_t zn_wal_sw_peer_key_set_addr(wal_sw_peer_key* key, uint32_t slot, const uint8_t* mac);
void zn_wal_sw_peer_key_set_keyid(wal_sw_peer_key* key, uint32_t id);
// Sets or clears filter bit `bit` (0-15; others are refused: 1) and publishes.
uint32_t zn_wal_sw_peer_key_set_filter(wal_sw_peer_key* key, uint32_t bit, uint32_t set);
// The class of a cipher field; fields 12-15 have none and give 0 with a log.
uint32_t wal_key_cipher_class(uint32_t cipher_field);
uint32_t wal_key_get_sec_hdr_len(const wal_sw_peer_key* key);
uint32_t wal_key_get_sec_overhead(const wal_sw_peer_key* key);
// Cleans the record's 152 bytes for the hardware.
void zn_wal_sw_peer_key_publish(const wal_sw_peer_key* key);
// Copies `count` (96 or 84) bytes of a statistics block into `buf`, which
// is zeroed for `len` first; *out = 0. A buffer shorter than the copy, or a
// missing block, copies nothing: 0; else the count.
uint32_t zn_wal_peer_copy_stats(const uint8_t* block, uint32_t offset, uint32_t count, void* buf, uint32_t len,
                                uint32_t* out);

// ---- writes through the peer's entries and its statistics block (wal_peer_hw_filter.cpp) ----
struct wal_peer_tid;
// When `present`: writes `addr` into slot 0-2 of the key of the peer's
// entry (entry address, type, flag; for the main entry the peer's own key
// when the table has none under that address); a missing key is logged.
void zn_wal_peer_set_addr(wal_peer* peer, uint32_t slot, const uint8_t* addr, const uint8_t* entry_addr, uint32_t type,
                          uint32_t flag, uint32_t present);
// The same slot in the keys of the main entry and of every further entry
// the peer flags mark present.
void wal_peer_set_addr_all(wal_peer* peer, uint32_t slot, const uint8_t* addr);
// When `present`: filter bit `bit` of the entry's key set or cleared.
void zn_wal_peer_set_keyid_hw_filter(wal_peer* peer, uint32_t bit, uint32_t set, const uint8_t* entry_addr,
                                     uint32_t type, uint32_t flag, uint32_t present);
// Key id (word 14 bits 0-2) of the peer's key.
void wal_peer_key_set_keyid(wal_peer* peer, uint32_t id);
// The filter bit of the TID's queue class in every key the peer reaches
// (nothing while power save holds the MAC).
void zn_wal_peer_set_hw_filter(wal_peer_tid* tid, uint32_t set);
// Statistics words 0 and 174 (0 without a peer or block), the four copies
// (96, 84, 96, 84 bytes at offsets 0, 96, 180, 276 of the block: the count
// copied, 0 for a missing block or a buffer shorter than the copy), and the
// admission-control record of AC 2 or 3 (null otherwise or without handle).
uint32_t wal_peer_get_stats_word0(const wal_peer* peer);
uint32_t wal_peer_get_stats_word174(const wal_peer* peer);
// Statistics word 1, the transmit time counter (0 without a peer or block).
uint32_t wal_peer_get_stats_word1(const wal_peer* peer);
uint32_t wal_peer_get_per_stats_a(const wal_peer* peer, void* buf, uint32_t len, uint32_t* out);
uint32_t wal_peer_get_per_stats_b(const wal_peer* peer, void* buf, uint32_t len, uint32_t* out);
uint32_t wal_peer_get_per_stats_c(const wal_peer* peer, void* buf, uint32_t len, uint32_t* out);
uint32_t wal_peer_get_per_stats_d(const wal_peer* peer, void* buf, uint32_t len, uint32_t* out);
void* wal_wmmac_get_ac_entry(const wal_peer* peer, uint32_t ac);
void zn_wal_peer_reset_rate_stats(wal_peer* peer);
// The group-key pattern record of set `set` (0 or 1) from the key of the
// main entry's address with entry type `key_type` and flag 1: 0 with *out
// filled; non-zero (logged) without such a key.
struct whal_pattern_set;
uint32_t wal_peer_get_group_key_pattern(wal_peer* peer, uint32_t key_type, uint32_t set, whal_pattern_set* out);
// Programs the peer's group-key pattern sets into the MAC (enable with a
// key installed: slots A and B as present; otherwise two empty sets), then
// the vdev's key-search mode into bits 8-9 of the pattern control.
void wal_peer_program_group_keys(wal_peer* peer, uint32_t enable);
// Appends {sequence, TID context, 16 bytes} to the ring of the TID's queue
// class in the pdev's TID history.
struct wal_pdev;
void wal_peer_tid_history_record(wal_pdev* pdev, const wal_peer_tid* tid, const uint8_t* bytes16);
enum : uint32_t {
  WAL_KEY_W12_PATTERN_OPT = 1u << 26,
  WAL_KEY_W14_PATTERN_OPT = 1u << 3,
  WAL_KEY_MATERIAL_WORD = 4,
  WAL_PEER_FRAME_TYPE_KEYED = 1u << 14,
  WAL_PATTERN_CTRL_SEARCH_SHIFT = 8,
  WAL_PATTERN_CTRL_KEEP = 0xcff,   // bits 0-7, 10 and 11 kept
};
