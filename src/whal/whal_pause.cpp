// MAC pause, match and classification registers (see whal_pause.h).
//
// Transmit pause control 0x12088, the PAID match slots, per-queue pause bits
// and 2-bit settings are the nine registers the low-power configuration
// saves as a block. The classification engine (CCE) has a rule table (16
// rules of three words: match word, 0, action), an entry table (64 entries
// of two words), a rule-enable bitmap, highest rule and entry indices, an
// OR-accumulated match word and four counters. Around a sleep the block is
// quiesced (0x1B000 bits 20 then 19, wait for MAC 0x11064 bit 12 or the
// receive status bit 7, then bit 18 set and 19 cleared) and restarted after
// the wake (bits 19 and 20 set, the same wait, then bits 18 and 19 cleared).
#include "whal/whal_pause.h"

#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "tovu.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"
#include "whal/whal_regs.h"

// Programs one MAC's transmit pause, PAID match, receive DMA and classification registers, largely
// by read-modify-write through the guarded accessors. The pause setters map request bits to
// register bits through two tables. The classification setters write a table slot and then widen
// the enable bitmap or highest index, with per-MAC memory of the counter set-up and the entries
// programmed. Quiesce and restart form a pair around a sleep: quiesce marks the MAC's sleep
// record, and restart does nothing unless it finds that mark. Both wait on the same idle test.
CMNOS_ASSERT_FILE("whal_pause");

WLAN_DATA whal_cce_sleep_rec g_whal_cce_sleep_rec[2] = {{{0, 0, 0}}, {{1, 0, 0}}};
WLAN_BSS uint8_t g_whal_cce_counters_set[2];
// Holds the highest programmed entry index plus one, so zero means that no entry was written yet
// and even entry 0 updates the index register.
WLAN_BSS uint32_t g_whal_cce_entries_programmed[2];

namespace {
enum : uint32_t {
  LINE_PAID_SLOT = 2357,
  TX_PAUSE_ALWAYS_CLEARED = 0xf0020,    // bits 5 and 16 to 19
  TX_PAUSE_REQ5_SET = 0x3040,
  TX_PAUSE_REQ5_CLEAR = 0xf3860,
  PAID_FIELD_BITS = 10,
  PAID_VALUE_MASK = 0x1ff,
  PAID_SLOTS_MASK = 0x3fffffff,
  PAID_SLOTS_PER_REG = 3,
  RX_DMA_HALT = 1u << 2,
  RX_STATUS_QUIESCED = 1u << 7,
  INTR_CCE_IDLE = 1u << 12,
  CCE_BLOCK_KEEP = 0x7fffff,            // bits 23 and above are cleared with each write
  CCE_B18 = 1u << 18, CCE_B19 = 1u << 19, CCE_B20 = 1u << 20,
  CCE_CTRL_KEEP = 0xc,                  // bits 2 and 3
  CCE_CTRL_ENTRY_MODE = 1u << 1,
  CCE_RULE_BYTES = 12,
  CCE_ENTRY_BYTES = 8,
  CCE_COUNTER_SRC_SHIFT = 17,
  CCE_COUNTER_SRC_MASK = 0xfu << 17,
  CCE_COUNTER_ENABLE = 1u << 0,
};

uint32_t m_of(const whal_mac_ctx* mac) { return mac->mac_id & 1; }

// One translation row: when a request has a bit of `req`, all bits of `reg` take part in the
// register update.
struct Bit {
  uint32_t req, reg;
};
constexpr Bit kSetBits[] = {{1u << 0, 1u << 0}, {1u << 1, 1u << 1}, {1u << 4, 1u << 2}, {1u << 5, TX_PAUSE_REQ5_SET},
                            {1u << 6, 1u << 7}, {1u << 7, 1u << 8}, {1u << 8, 1u << 9}};
// Differs from the set table in the row for request bit 5: clearing also drops register bit 11,
// which setting does not raise. Bits 5 and 16 to 19 in that mask are already cleared by both
// callers.
constexpr Bit kClearBits[] = {{1u << 0, 1u << 0}, {1u << 1, 1u << 1}, {1u << 4, 1u << 2},
                              {1u << 5, TX_PAUSE_REQ5_CLEAR}, {1u << 6, 1u << 7}, {1u << 7, 1u << 8},
                              {1u << 8, 1u << 9}};
// ORs the rows that match; request bits without a row have no effect. A request of 0x12 (bits 1
// and 4) gives register bits 1 and 2, which is 0x6.
template <size_t N>
uint32_t map_bits(const Bit (&table)[N], uint32_t req) {
  uint32_t out = 0;
  for (const Bit& b : table)
    if (req & b.req) out |= b.reg;
  return out;
}

// Replaces one 10-bit field in `slots`, the caller's masked copy of the register that holds this
// slot; passing the other register's copy would overwrite two neighbours. The field is a 9-bit
// PAID with the enable in bit 9. Slot 4 with PAID 0x12 enabled goes to the second register at
// shift 10: field 0x212, written as 0x84800.
void write_paid(whal_mac_ctx* mac, uint32_t slot, uint32_t enable, uint32_t paid, uint32_t slots) {
  const uint32_t off = slot < PAID_SLOTS_PER_REG ? WHAL_TX_PAID_SLOTS0 : WHAL_TX_PAID_SLOTS1;
  const uint32_t shift = PAID_FIELD_BITS * (slot % PAID_SLOTS_PER_REG);
  const uint32_t field = (paid & PAID_VALUE_MASK) | (enable ? 1u << 9 : 0);
  whal_wr(mac->mac_regs + off, (slots & ~(0x3ffu << shift)) | field << shift);
}
// The receive path still moves frames: DMA running, every ring busy and
// each ring's indices apart.
bool rx_busy(const whal_mac_ctx* mac) {
  if (whal_rd(mac->mac_regs + WHAL_RX_DMA_CTRL) & RX_DMA_HALT) return false;
  for (uint32_t i = 0; i < 3; ++i)
    if (!(whal_rd(mac->mac_regs + MAC_RX_RING_ENABLE + 4 * i) & 2)) return false;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t v = whal_rd(mac->mac_regs + MAC_RX_RING_INDEX + 4 * i);
    // The two 15-bit indices sit at bits 0 and 16. Equal indices on a single ring are enough to
    // report the path as not busy, for example 0x00050005.
    if ((v & 0x7fff) == ((v >> 16) & 0x7fff)) return false;
  }
  return true;
}
void dump_block(const whal_mac_ctx* mac) {
  WLAN_MSG(MSG_LEGACY_HIGH, "cce: 1b058 %#x 1b03c %#x 1b630 %#x", whal_rd(mac->mac_regs + MAC_RXOLE_SM), whal_rd(mac->mac_regs + MAC_CCE_DBG_3C),
           whal_rd(mac->mac_regs + MAC_CCE_STATUS_Z));
  WLAN_MSG(MSG_LEGACY_HIGH, "cce: 1b604 %#x 11064 %#x 11234 %#x", whal_rd(mac->mac_regs + MAC_CCE_DBG_604), whal_rd(mac->mac_regs + MAC_INTR_STATUS_14),
           whal_rd(mac->mac_regs + WHAL_TX_IDLE));
  for (uint32_t i = 0; i < 3; ++i)
    WLAN_MSG(MSG_LEGACY_HIGH, "cce: rx status %#x ring %#x", whal_rd(mac->mac_regs + MAC_RX_RING_FETCH + 4 * i), whal_rd(mac->mac_regs + MAC_RX_RING_INDEX + 4 * i));
}
// Either indication is enough; the quiesce and the restart both use this test.
bool quiesced(const whal_mac_ctx* mac) {
  return (whal_rd(mac->mac_regs + MAC_INTR_STATUS_14) & INTR_CCE_IDLE) || (whal_rd(mac->mac_regs + WHAL_TX_IDLE) & RX_STATUS_QUIESCED);
}
// Applies `clear` before `set`, so a bit in both ends up set. Callers issue separate calls where
// the bits must change in separate writes.
void block_write(const whal_mac_ctx* mac, uint32_t clear, uint32_t set) {
  whal_wr(mac->mac_regs + WHAL_CCE_BLOCK_CTRL, ((whal_rd(mac->mac_regs + WHAL_CCE_BLOCK_CTRL) & CCE_BLOCK_KEEP) & ~clear) | set);
}
}  // namespace

void whalSetTxPauseBits(whal_mac_ctx* mac, uint32_t req) {
  const uint32_t v = whal_rd(mac->mac_regs + WHAL_TX_PAUSE_CTRL) & ~(uint32_t)TX_PAUSE_ALWAYS_CLEARED;
  whal_wr(mac->mac_regs + WHAL_TX_PAUSE_CTRL, v | map_bits(kSetBits, req));
}
void whalClearTxPauseBits(whal_mac_ctx* mac, uint32_t req) {
  const uint32_t v = whal_rd(mac->mac_regs + WHAL_TX_PAUSE_CTRL) & ~(uint32_t)TX_PAUSE_ALWAYS_CLEARED;
  whal_wr(mac->mac_regs + WHAL_TX_PAUSE_CTRL, v & ~map_bits(kClearBits, req));
}
// Queue 37 is bit 5 of the second register.
void whalSetTxqPauseBit(whal_mac_ctx* mac, uint32_t pause, uint32_t queue) {
  if (queue >= 64) return;
  const uint32_t off = queue < 32 ? WHAL_TXQ_PAUSE_BITS0 : WHAL_TXQ_PAUSE_BITS1;
  const uint32_t bit = 1u << (queue % 32);
  const uint32_t v = whal_rd(mac->mac_regs + off);
  whal_wr(mac->mac_regs + off, pause ? v | bit : v & ~bit);
}
// Sixteen queues share a register, two bits each: queue 37 uses the third register at shift 10.
// Bits of `setting` above the low two are dropped.
void whalSetTxqPauseField(whal_mac_ctx* mac, uint32_t setting, uint32_t queue) {
  const uint32_t group = queue < 48 ? queue / 16 : 3;
  const uint32_t off = WHAL_TXQ_PAUSE_FIELD0 + 4 * group, shift = 2 * (queue % 16);
  whal_rmw(mac->mac_regs + off, 3u << shift, (setting & 3) << shift);
}
// Works from one snapshot of both slot registers. A slot counts as free when bit 9 of its field is
// clear, so an any-slot call with `enable` 0 leaves the chosen slot free for the next such call.
void _whal_set_paid_match(whal_mac_ctx* mac, uint32_t enable, uint32_t paid, uint32_t slot) {
  const uint32_t s0 = whal_rd(mac->mac_regs + WHAL_TX_PAID_SLOTS0) & PAID_SLOTS_MASK, s1 = whal_rd(mac->mac_regs + WHAL_TX_PAID_SLOTS1) & PAID_SLOTS_MASK;
  if (slot != WHAL_PAID_ANY_SLOT) {
    A_ASSERT_LINE(slot < WHAL_PAID_SLOTS, LINE_PAID_SLOT);
    write_paid(mac, slot, enable, paid, slot < PAID_SLOTS_PER_REG ? s0 : s1);
    return;
  }
  for (uint32_t k = 0; k < WHAL_PAID_SLOTS; ++k) {
    const uint32_t slots = k < PAID_SLOTS_PER_REG ? s0 : s1;
    if (slots & (1u << (PAID_FIELD_BITS * (k % PAID_SLOTS_PER_REG) + 9))) continue;
    write_paid(mac, k, enable, paid, slots);
    return;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "paid match: all slots of mac %u in use", mac->mac_id);
}
// Rewrites the register from its low three bits: bits 0 and 1 are kept, bit 2 follows `halt`, and
// the bits above are written as zero. The log shows the value before the change.
void whalRxDmaHalt(whal_mac_ctx* mac, uint32_t halt) {
  const uint32_t v = whal_rd(mac->mac_regs + WHAL_RX_DMA_CTRL) & 7;
  WLAN_MSG(MSG_LEGACY_MED, "whalRxDmaHalt: mac %u control %#x halt %u", mac->mac_id, v, halt);
  whal_wr(mac->mac_regs + WHAL_RX_DMA_CTRL, (v & 3) | (halt ? (uint32_t)RX_DMA_HALT : 0u));
}

void whal_cce_set_rule(whal_mac_ctx* mac, uint32_t action, uint32_t rule, uint32_t, uint32_t match) {
  if (rule >= WHAL_CCE_RULES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "cce: rule %u out of range, ignored", rule);
    return;
  }
  // The three rule words go in before the enable bit is set, so a newly enabled rule does not
  // start with stale words. Rule 3 starts 36 bytes into the table.
  const uint32_t base = WHAL_CCE_RULE_TABLE + CCE_RULE_BYTES * rule;
  whal_wr(mac->mac_regs + base, match);
  whal_wr(mac->mac_regs + base + 4, 0);
  whal_wr(mac->mac_regs + base + 8, action);
  // The accumulated word gains bits here and loses none when a rule is rewritten with a narrower
  // match.
  whal_wr(mac->mac_regs + WHAL_CCE_MATCH_ACC, whal_rd(mac->mac_regs + WHAL_CCE_MATCH_ACC) | match);
  const uint32_t en = whal_rd(mac->mac_regs + WHAL_CCE_RULE_ENABLE) & 0xffff;
  whal_wr(mac->mac_regs + WHAL_CCE_RULE_ENABLE, en | 1u << rule);
  WLAN_MSG(MSG_LEGACY_LOW, "cce: rule enable %#x -> %#x", en, whal_rd(mac->mac_regs + WHAL_CCE_RULE_ENABLE) & 0xffff);
  // The index is raised but not lowered, so programming rule 2 after rule 7 leaves it at 7.
  const uint32_t hi = whal_rd(mac->mac_regs + WHAL_CCE_MAX_RULE) & 0xf;
  if (rule > hi) {
    whal_wr(mac->mac_regs + WHAL_CCE_MAX_RULE, rule);
    WLAN_MSG(MSG_LEGACY_LOW, "cce: highest rule %u", rule);
  }
  // Clears the entry-mode bit that whal_cce_set_entry sets; whichever of the two ran last decides
  // the mode.
  whal_wr(mac->mac_regs + WHAL_CCE_CTRL, whal_rd(mac->mac_regs + WHAL_CCE_CTRL) & CCE_CTRL_KEEP);
  const uint32_t m = m_of(mac);
  // The counters get their sources once per MAC. Repeating this for each rule would undo a source
  // chosen later through whal_cce_counter_set_source.
  if (g_whal_cce_counters_set[m]) return;
  constexpr uint32_t kSrc[WHAL_CCE_COUNTERS] = {0, 1u << 17, 1u << 18, 3u << 17};
  // Counters 1 to 4 get source numbers 0 to 3 in bits 17 and up. A second pass enables them after
  // all sources are in place.
  for (uint32_t i = 0; i < WHAL_CCE_COUNTERS; ++i) {
    const uint32_t off = WHAL_CCE_COUNTER0 + 4 * i;
    whal_wr(mac->mac_regs + off, (whal_rd(mac->mac_regs + off) & 0x1ffff) | kSrc[i]);
  }
  for (uint32_t i = 0; i < WHAL_CCE_COUNTERS; ++i) {
    const uint32_t off = WHAL_CCE_COUNTER0 + 4 * i;
    whal_wr(mac->mac_regs + off, whal_rd(mac->mac_regs + off) | CCE_COUNTER_ENABLE);
  }
  g_whal_cce_counters_set[m] = 1;
}

void whal_cce_set_entry(whal_mac_ctx* mac, uint32_t word_a, uint32_t word_b, uint32_t entry) {
  if (entry >= WHAL_CCE_ENTRIES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "cce: entry %u out of range, ignored", entry);
    return;
  }
  whal_wr(mac->mac_regs + WHAL_CCE_CTRL, (whal_rd(mac->mac_regs + WHAL_CCE_CTRL) & CCE_CTRL_KEEP) | CCE_CTRL_ENTRY_MODE);
  const uint32_t base = WHAL_CCE_ENTRY_TABLE + CCE_ENTRY_BYTES * entry;
  whal_wr(mac->mac_regs + base, word_a);
  whal_wr(mac->mac_regs + base + 4, word_b);
  const uint32_t m = m_of(mac);
  // Writing entry 5 first sets the index register to 5 and the count to 6; writing entry 3
  // afterwards changes neither.
  if (entry >= g_whal_cce_entries_programmed[m]) {
    whal_wr(mac->mac_regs + WHAL_CCE_MAX_ENTRY, entry);
    g_whal_cce_entries_programmed[m] = entry + 1;
    WLAN_MSG(MSG_LEGACY_LOW, "cce: highest entry %u", whal_rd(mac->mac_regs + WHAL_CCE_MAX_ENTRY) & 0x3f);
  }
  whal_wr(mac->mac_regs + WHAL_CCE_COUNTER_COMPANION, (whal_rd(mac->mac_regs + WHAL_CCE_COUNTER_COMPANION) & 0x1fffe) | 1);
  for (uint32_t i = 0; i < WHAL_CCE_COUNTERS; ++i) {
    const uint32_t off = WHAL_CCE_COUNTER0 + 4 * i;
    // The mask keeps bits 1 to 20, so the chosen source survives while the counter is enabled.
    whal_wr(mac->mac_regs + off, (whal_rd(mac->mac_regs + off) & 0x1ffffe) | CCE_COUNTER_ENABLE);
  }
}

// Writes zero first, which drops the enable, then the source, then the enable again. The source
// returns to the default, counter minus one, replacing any earlier choice: counter 3 ends as
// 0x40001 when the source reads back unchanged.
void whal_cce_counter_reset(whal_mac_ctx* mac, uint32_t counter) {
  if (counter < 1 || counter > WHAL_CCE_COUNTERS) return;
  const uint32_t off = WHAL_CCE_COUNTER0 + 4 * (counter - 1);
  whal_wr(mac->mac_regs + off, 0);
  whal_wr(mac->mac_regs + off, (counter - 1) << CCE_COUNTER_SRC_SHIFT);
  whal_wr(mac->mac_regs + off, whal_rd(mac->mac_regs + off) | CCE_COUNTER_ENABLE);
}
void whal_cce_counter_set_source(whal_mac_ctx* mac, uint32_t counter, uint32_t source) {
  if (counter < 1 || counter > WHAL_CCE_COUNTERS) return;
  const uint32_t off = WHAL_CCE_COUNTER0 + 4 * (counter - 1);
  whal_rmw(mac->mac_regs + off, CCE_COUNTER_SRC_MASK, ((source & 0xf) << CCE_COUNTER_SRC_SHIFT) | CCE_COUNTER_ENABLE);
}
// Masks off just the enable bit, so the source number remains in the logged value: source 1 adds
// 0x20000.
void whal_cce_counter_dump(whal_mac_ctx* mac) {
  for (uint32_t i = 0; i < WHAL_CCE_COUNTERS; ++i)
    WLAN_MSG(MSG_LEGACY_HIGH, "cce: counter %u = %#x", i + 1, whal_rd(mac->mac_regs + WHAL_CCE_COUNTER0 + 4 * i) & ~CCE_COUNTER_ENABLE);
}

// When access is refused or receive status bit 7 is already set, the request and the wait are
// skipped and the code goes straight to the final bit change and the mark. The whole record is
// copied and written back, so its other words are kept.
void whal_cce_sleep_quiesce(whal_mac_ctx* mac) {
  whal_cce_sleep_rec rec = g_whal_cce_sleep_rec[m_of(mac)];
  if (whal_reg_access_allowed() && !(whal_rd(mac->mac_regs + WHAL_TX_IDLE) & RX_STATUS_QUIESCED)) {
    block_write(mac, 0, CCE_B20);
    block_write(mac, 0, CCE_B19);
    uint32_t pass = 0;
    while (pass < WHAL_CCE_QUIESCE_PASSES && !quiesced(mac)) {
      tovu_busywait(WHAL_CCE_PASS_US);
      ++pass;
    }
    // Reaching the limit of 500 waits, 50 ms, leaves the record unmarked, so the next
    // whal_cce_wake_restart returns at once.
    if (pass == WHAL_CCE_QUIESCE_PASSES) {
      WLAN_MSG(MSG_LEGACY_ERROR, "cce: mac %u not quiesced (11064 %#x 11234 %#x)", mac->mac_id,
               whal_rd(mac->mac_regs + MAC_INTR_STATUS_14), whal_rd(mac->mac_regs + WHAL_TX_IDLE));
      return;
    }
  }
  block_write(mac, CCE_B19, CCE_B18);
  rec.word[1] = 1;
  g_whal_cce_sleep_rec[m_of(mac)] = rec;
}

uint32_t whal_cce_wake_restart(whal_mac_ctx* mac) {
  whal_cce_sleep_rec rec = g_whal_cce_sleep_rec[m_of(mac)];
  // An unmarked record means there is nothing to restart, which makes a repeated call harmless to
  // the block.
  if (!rec.word[1]) return WHAL_CCE_RESTART_OK;
  whal_wr(mac->mac_regs + MAC_INTR_STATUS_14, (whal_rd(mac->mac_regs + MAC_INTR_STATUS_14) & 0xfff) | INTR_CCE_IDLE);
  block_write(mac, 0, CCE_B19 | CCE_B20);
  uint32_t result = WHAL_CCE_RESTART_TIMEOUT;
  for (uint32_t pass = 0; pass < WHAL_CCE_QUIESCE_PASSES; ++pass) {
    // Refused access counts as success, so the loop does not spin on filler values.
    if (!whal_reg_access_allowed() || quiesced(mac)) {
      result = WHAL_CCE_RESTART_OK;
      break;
    }
    // The deeper state checks run on passes 100, 200, 300 and 400, that is every 10 ms of waiting.
    if (pass && pass % 100 == 0) {
      const uint32_t x = whal_rd(mac->mac_regs + MAC_RXOLE_SM), y = whal_rd(mac->mac_regs + WHAL_TX_IDLE), z = whal_rd(mac->mac_regs + MAC_CCE_STATUS_Z);
      WLAN_MSG(MSG_LEGACY_HIGH, "cce: restart pass %u (11064 %#x 11234 %#x)", pass, whal_rd(mac->mac_regs + MAC_INTR_STATUS_14), y);
      // Two register patterns count as restarted without the idle indication. This test must
      // precede the idle test below: the second pattern also makes `engine_busy` false and could
      // otherwise return WHAL_CCE_RESTART_IDLE instead of WHAL_CCE_RESTART_OK.
      if (((x & 0x4800ff) == 0x80000 && !(y & (1u << 7 | 1u << 9 | 1u << 11)) && z == 0) ||
          ((x & 0x180100) == 0x100000 && !(y & (1u << 5 | 1u << 7)))) {
        dump_block(mac);
        result = WHAL_CCE_RESTART_OK;
        break;
      }
      const bool engine_busy = (x & (1u << 8 | 1u << 19)) || (y & (1u << 5 | 1u << 7));
      // With the engine idle and no frames moving, further waiting is given up and reported under
      // its own code.
      if (!engine_busy && !rx_busy(mac)) {
        WLAN_MSG(MSG_LEGACY_HIGH, "cce: restart ends, receive path idle (pass %u)", pass);
        result = WHAL_CCE_RESTART_IDLE;
        break;
      }
    }
    tovu_busywait(WHAL_CCE_PASS_US);
  }
  whal_wr(mac->mac_regs + MAC_CCE_DBG_SELECT, 9);
  if (result == WHAL_CCE_RESTART_TIMEOUT && (whal_rd(mac->mac_regs + MAC_RXOLE_SM) & 0x18001f) == 0x80006 &&
      MAC_CCE_TRACE_BIT5.get(whal_rd(mac->mac_regs + MAC_CCE_TRACE)))
    dump_block(mac);
  // Runs for every outcome of the wait, the timeout included: bits 18 and 19 drop in two separate
  // writes and the mark is removed, so the next sleep starts from an unmarked record.
  block_write(mac, CCE_B18, 0);
  block_write(mac, CCE_B19, 0);
  rec.word[1] = 0;
  g_whal_cce_sleep_rec[m_of(mac)] = rec;
  WLAN_MSG(MSG_LEGACY_MED, "cce: restart done, 1b630 %#x 1b604 %#x", whal_rd(mac->mac_regs + MAC_CCE_STATUS_Z), whal_rd(mac->mac_regs + MAC_CCE_DBG_604) >> 16);
  return result;
}
