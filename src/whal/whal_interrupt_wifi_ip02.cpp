// MAC interrupts: decode, enable and disable, and the helpers of the same
// register file.
//
// Each MAC raises its interrupts through a primary status register whose
// bit n says that secondary n has a source pending; each secondary has its
// own status and enable register. Status registers are write-one-to-clear.
// The decode saves and clears the primary enable, reads each pending
// secondary in a fixed order, acknowledges what it read and maps it into
// the logical pending mask that the lower MAC dispatches per bit; error
// sources of any secondary all land in logical bit 9. Enabling a logical
// bit programs the secondary enable of its group and the primary enable
// shadow; disabling undoes it. Every access goes through the guarded
// register idiom: while the core power domain is off, reads give
// 0xdeadbeef and writes are skipped.
#include "whal/whal_interrupt.h"

#include <string.h>

#include <initializer_list>

#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "plat_timer.h"
#include "whal/whal_main.h"
#include "whal/whal_modules.h"
#include "os/whal_reg.h"

// Programs and decodes each MAC's interrupt registers around one shared record, g_whal_intr_state.
// Callers name sources by logical bit; the row tables turn these into secondary bits when enabling
// or disabling, and back again when decoding. primary_shadow gates the decode, which ignores a
// primary bit that is not in it. Logical bits 1, 2 and 5 go through TX and RX registers of their
// own, so the decode never reports them. The MTU expiries in the low half of secondary 7 are left
// to the operations in kMacIrqOps, which whal_intr_thread_register hands to the threads.
CMNOS_ASSERT_FILE("whal_interrupt_wifi_ip02");

WLAN_BSS whal_intr_state g_whal_intr_state[2];

// The row index is the bit number in the primary status, so rows must keep their places, including
// the empty row 12. The valid mask of secondary 4 drops bit 12, so the decode never sees or
// acknowledges that bit.
const whal_intr_secondary whal_intr_secondaries[WHAL_INTR_SECONDARIES] = {
    {0x11008, 0x11038, 0xfff},      {0x1100c, 0x1103c, 0x3ef},     {0x11010, 0x11040, 0x1807f},
    {0x11014, 0x11044, 0x1ffffff},  {0x11018, 0x11048, ~0x1000u},  {0x1101c, 0x1104c, 0x3fff},
    {0x11020, 0x11050, 0xffffffff}, {0x11024, 0x11054, 0xffffffff}, {0x11028, 0x11058, 0x3ff},
    {0x1102c, 0x1105c, 0x3},        {0x1120c, 0x11210, 0x3},       {0x110c0, 0x110c4, 0x1},
    {0, 0, 0},                      {0x11060, 0x11068, 0x1fffff},  {0x11064, 0x1106c, 0x1fff},
};

namespace {
enum : uint32_t {
  S4B_VALID = 0x3f,
  // Secondary 7 is split: the decode acknowledges the upper 16 bits, and the lower 16, one per
  // transmit queue, belong to the MTU operations.
  S7_ACK_MASK = 0xffff0000,
  S7_MTU_MASK = 0xffff,
  S9_FATAL = 0x3,
  S9_FATAL_LINE = 512,
  WAPI_LINE = 73,
  RX_STATUS_BITS = 0x7f87,
  RX_MODE_A = 0x84,
  RX_MODE_B = 0x87,
  PRIMARY_BITS = 0x7fff,
  // Secondaries 0 to 5, 8 to 10, 13 and 14, which are those that logical bit 9 enables.
  SHADOW_ERRORS = 0x673f,
  S2_KEEP = 0x1007f,
  S2_BIT15 = 0x8000,
  S8_KEEP = 0x3f7,
  S4_BIT12 = 0x1000,
  S4_BIT13 = 0x2000,
  // Logical bits 6, 7, 10, 13, 15, 17, 18, 20 and 22 to 25: the targets of kS4Map without 12,
  // which is enabled on a path of its own.
  L_S4_GROUP = 0x3d6a4c0,
  L_S4B_GROUP = 1u << 8 | 1u << 26,
  // Logical bits 0, 4, 11 and 21. Bit 11 has no row in kS7Map because its source bits depend on
  // the registered queues.
  L_S7_GROUP = 0x200811,
  L_MTU = 1u << 11,
};
constexpr uint32_t bit(uint32_t n) { return 1u << n; }

// Error sources (logical bit 9) of each secondary.
constexpr uint32_t kErrorBits[WHAL_INTR_SECONDARIES] = {0x7, 0x3ee, 0x7b, 0xd7, 0x28000, 0xd7, 0, 0,
                                                          0x7, 0,     0x3,  0,    0,       0x3,  0x3};
// Secondary 4 bit -> logical bit.
struct map_row {
  uint8_t src;
  uint8_t logical;
};
constexpr map_row kS4Map[] = {{0, 6},   {8, 7},   {4, 10},  {13, 12}, {2, 13}, {10, 15}, {21, 17},
                              {11, 18}, {22, 20}, {1, 22},  {9, 23},  {5, 24}, {3, 25}};
constexpr map_row kS4bMap[] = {{3, 8}, {4, 26}};
constexpr map_row kS7Map[] = {{16, 0}, {17, 4}, {20, 21}};
// The decode order of the secondaries.
constexpr uint8_t kOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 11};
// Tags of the transmit pause history by caller code.
constexpr uint16_t kTxPauseTags[] = {0x7031, 0x7032, 0x7033, 0x7034, 0x7035, 0x7036, 0x7037, 0x7038};

// Source bits without a row are dropped. With kS4Map, source 0x101 (bits 0 and 8) gives logical
// 0xc0 (bits 6 and 7), and map_to_source turns 0xc0 back into 0x101.
template <uint32_t N>
uint32_t map_to_logical(const map_row (&m)[N], uint32_t src) {
  uint32_t out = 0;
  for (const map_row& r : m)
    if (src & bit(r.src)) out |= bit(r.logical);
  return out;
}
template <uint32_t N>
uint32_t map_to_source(const map_row (&m)[N], uint32_t logical) {
  uint32_t out = 0;
  for (const map_row& r : m)
    if (logical & bit(r.logical)) out |= bit(r.src);
  return out;
}


// `last` holds the newest error bits alone, while both words of `acc` gather the bits of
// successive calls. `n` must be below 15, as it indexes the arrays unchecked.
void record_error(whal_intr_state& s, uint32_t n, uint32_t st) {
  s.seen |= bit(n);
  ++s.count[n];
  s.last[n] = st;
  s.acc[n][0] |= st;
  s.acc[n][1] |= st;
}

// Secondary 9 pending: the MAC hit a fatal error.
[[noreturn]] void whal_intr_fatal(whal_mac_ctx* mac, whal_intr_state& s, uint32_t st) {
  // The record is updated before anything is logged, so it already holds the cause when the assert
  // stops the firmware.
  record_error(s, 9, st);
  // These registers are addressed from the common register base, not from the MAC's block, so the
  // dump is the same for either MAC.
  for (uint32_t off : WHAL_AXI_ERR_REGS)
    WLAN_MSG(MSG_LEGACY_FATAL, "whalGetPendingInterrupts: 0x%x = 0x%x", off, whal_rd(wlan_hwio_base + off));
  whal_tracer_log_sw_event(mac, 2, 1, 0);
  plat_send_smp2p_to_apps_if(1);
  WLAN_MSG(MSG_LEGACY_FATAL, "whalGetPendingInterrupts: MAC %u fatal 0x%x", mac->mac_id, st);
  cmnos_assert(cmnos_assert_file_, "whalGetPendingInterrupts", S9_FATAL_LINE);
}

// Acknowledges `bits` of a status register and ORs them into its enable.
void ack_and_enable(whal_mac_ctx* mac, uint32_t status, uint32_t enable, uint32_t bits) {
  // Acknowledging first discards an event latched earlier, so that enabling a source does not at
  // once deliver a stale interrupt.
  whal_wr(mac->mac_regs + status, bits);
  whal_rmw(mac->mac_regs + enable, 0, bits);
}
void ack_and_disable(whal_mac_ctx* mac, uint32_t status, uint32_t enable, uint32_t bits) {
  // An event that arrives between the two writes stays latched in the status; ack_and_enable
  // discards it if the source is enabled again.
  whal_wr(mac->mac_regs + status, bits);
  whal_rmw(mac->mac_regs + enable, bits, 0);
}
// The mode value doubles as the set of status bits to acknowledge. It is remembered because
// whalDisableInterrupts acknowledges with it and whalAckRxInterrupts writes it back to re-arm
// reception.
void set_rx_mode(whal_mac_ctx* mac, whal_intr_state& s, uint32_t mode) {
  whal_wr(mac->mac_regs + WHAL_INTR_RX_MODE, 0);
  whal_wr(mac->mac_regs + WHAL_INTR_RX_MODE, mode);
  whal_wr(mac->mac_regs + WHAL_INTR_RX_STATUS, mode);
  s.rx_mode = mode;
}

// ---- the MTU back-off expiry sources of the line's direct handler ----------------
uint32_t mtu_pending(uint32_t m) {
  const whal_mac_ctx* mac = &g_whal_mac_ctx[m & 1];
  const whal_intr_secondary& s7 = whal_intr_secondaries[7];
  // An expiry counts when it is latched, enabled and registered for its queue; the mask keeps the
  // decode's upper half out of the result.
  return whal_rd(mac->mac_regs + s7.status) & whal_rd(mac->mac_regs + s7.enable) & S7_MTU_MASK &
         g_whal_intr_state[m & 1].mtu_registered;
}
void mtu_clear(uint32_t m) {
  const whal_mac_ctx* mac = &g_whal_mac_ctx[m & 1];
  // Only the bits found pending are written back, so an upper-half source latched at the same time
  // is not lost to the decode.
  const uint32_t p = mtu_pending(m);
  if (p) whal_wr(mac->mac_regs + whal_intr_secondaries[7].status, p);
}
void mtu_record(uint32_t m) { ++g_whal_intr_state[m & 1].mtu_expired; }
int mtu_settle_wait(void) { return !whal_reg_nowait; }
constexpr wlan_thread_mac_irq_ops kMacIrqOps = {mtu_pending, mtu_clear, mtu_record, mtu_settle_wait};
}  // namespace

void whal_intr_thread_register(void) { wlan_thread_mac_irq_ops_register(&kMacIrqOps); }

// Registrations go too, so every queue must be registered again, and can be without tripping the
// duplicate assert.
void whal_intr_state_clear(void) { memset(g_whal_intr_state, 0, sizeof g_whal_intr_state); }

uint32_t whalGetPendingInterrupts(whal_mac_ctx* mac, uint32_t* mask) {
  // This test comes before the first register access, and the caller must check for 32 because
  // *mask then still holds its old value.
  if (whal_pmm_get_mac_state(mac) == WHAL_INTR_PMM_OFF) return WHAL_INTR_PMM_OFF;
  whal_intr_state& s = g_whal_intr_state[mac->mac_id & 1];
  const uint32_t saved = whal_rd(mac->mac_regs + WHAL_INTR_PRIMARY_ENABLE) & PRIMARY_BITS;
  // The primary stays masked while the secondaries are read and acknowledged; every path that
  // returns from here puts `saved` back.
  whal_wr(mac->mac_regs + WHAL_INTR_PRIMARY_ENABLE, 0);
  const uint32_t primary = whal_rd(mac->mac_regs + WHAL_INTR_PRIMARY_STATUS) & saved & s.primary_shadow;
  uint32_t out = 0;
  // Secondary 9 comes after 0 to 8, so their errors are already acknowledged and recorded if it
  // turns out fatal. Secondary 12 has no registers and is left out.
  for (uint32_t n : kOrder) {
    if (!(primary & bit(n))) continue;
    const whal_intr_secondary& sec = whal_intr_secondaries[n];
    const uint32_t st = whal_rd(mac->mac_regs + sec.status) & whal_rd(mac->mac_regs + sec.enable) & sec.valid;
    // Writing back just the enabled and valid bits leaves other latched sources alone. For
    // secondary 7 a value of 0x10004 acknowledges 0x10000 and leaves queue 2's expiry for
    // mtu_clear.
    whal_wr(mac->mac_regs + sec.status, n == 7 ? st & S7_ACK_MASK : st);
    // A secondary can report errors and ordinary events in one read. For secondary 0, st = 0x9
    // records 0x1 and sets logical bit 9, while bit 3 is acknowledged without a logical bit.
    if (st & kErrorBits[n]) {
      out |= bit(9);
      record_error(s, n, st & kErrorBits[n]);
    }
    switch (n) {
      case 2:
        if (st & S2_BIT15) out |= bit(29);
        break;
      case 4: {
        out |= map_to_logical(kS4Map, st);
        // A second status and enable pair shares primary bit 4, so it needs its own read and
        // acknowledge here.
        const uint32_t st_b =
            whal_rd(mac->mac_regs + WHAL_INTR_S4B_STATUS) & whal_rd(mac->mac_regs + WHAL_INTR_S4B_ENABLE) & S4B_VALID;
        whal_wr(mac->mac_regs + WHAL_INTR_S4B_STATUS, st_b);
        out |= map_to_logical(kS4bMap, st_b);
        break;
      }
      case 5:
        if (st & bit(6)) WLAN_MSG(MSG_LEGACY_HIGH, "whalGetPendingInterrupts: MAC %u secondary 5 bit 6", mac->mac_id);
        break;
      case 7:
        out |= map_to_logical(kS7Map, st);
        break;
      case 8:
        if (st & bit(3)) out |= bit(3);
        break;
      case 9:
        // This does not return, so the primary enable is left at 0.
        if (st & S9_FATAL) whal_intr_fatal(mac, s, st);
        break;
      case 11:
        if (st & bit(0)) out |= bit(30);
        break;
      default:
        break;
    }
  }
  whal_wr(mac->mac_regs + WHAL_INTR_PRIMARY_ENABLE, saved);
  *mask = out;
  if (out) WLAN_MSG(MSG_LEGACY_LOW, "whalGetPendingInterrupts: MAC %u pending 0x%x", mac->mac_id, out);
  return 0;
}

void whalEnableInterrupts(whal_mac_ctx* mac, uint32_t mask) {
  whal_intr_state& s = g_whal_intr_state[mac->mac_id & 1];
  const whal_intr_secondary* sec = whal_intr_secondaries;
  if (mask & bit(29)) {
    // The set bits win over the cleared ones: bits 0 to 6 and 16 survive, bit 15 is switched on
    // and the rest go to 0.
    whal_rmw(mac->mac_regs + sec[2].enable, ~S2_KEEP, S2_BIT15);
    s.primary_shadow |= bit(2);
  }
  if (mask & bit(1)) {
    whal_wr(mac->mac_regs + WHAL_INTR_TX_ENABLE, 0);
    whal_wr(mac->mac_regs + WHAL_INTR_TX_ENABLE, 3);
  }
  // Bits 2 and 5 share one mode register. If both are requested, the second call wins and the mode
  // ends as 0x87.
  if (mask & bit(2)) set_rx_mode(mac, s, RX_MODE_A);
  if (mask & bit(5)) set_rx_mode(mac, s, RX_MODE_B);
  if (mask & bit(9)) {
    // Error bits are ORed in so that ordinary sources already enabled in the same registers keep
    // working. Their status is not acknowledged, so an error latched earlier is still reported.
    for (uint32_t n : {0u, 1u, 2u, 3u, 5u, 8u, 13u, 14u}) whal_rmw(mac->mac_regs + sec[n].enable, 0, kErrorBits[n]);
    whal_rmw(mac->mac_regs + sec[4].enable, S4_BIT12, kErrorBits[4]);
    whal_wr(mac->mac_regs + sec[9].enable, 3);
    whal_wr(mac->mac_regs + sec[10].enable, 3);
    s.primary_shadow |= SHADOW_ERRORS;
  }
  if (mask & bit(3)) whal_rmw(mac->mac_regs + sec[8].enable, ~S8_KEEP, bit(3));
  if (mask & bit(12)) {
    // Unlike the group below, source bit 13 is enabled without an acknowledge, so an event that is
    // already latched is delivered. Bit 12 is switched off at the same time.
    whal_rmw(mac->mac_regs + sec[4].enable, S4_BIT12 | S4_BIT13, S4_BIT13);
    s.primary_shadow |= bit(4);
  }
  if (mask & L_S4_GROUP) {
    ack_and_enable(mac, sec[4].status, sec[4].enable, map_to_source(kS4Map, mask & L_S4_GROUP));
    s.primary_shadow |= bit(4);
  }
  if (mask & L_S4B_GROUP)
    ack_and_enable(mac, WHAL_INTR_S4B_STATUS, WHAL_INTR_S4B_ENABLE, map_to_source(kS4bMap, mask & L_S4B_GROUP));
  if (mask & L_S7_GROUP) {
    uint32_t bits = map_to_source(kS7Map, mask);
    // With no queue registered yet this adds nothing; whalRegisterMTUBkoffExpiryInterrupt calls
    // back in here once a queue appears.
    if (mask & L_MTU) bits |= s.mtu_registered & S7_MTU_MASK;
    ack_and_enable(mac, sec[7].status, sec[7].enable, bits);
    s.primary_shadow |= bit(7);
  }
  if (mask & bit(30)) {
    whal_wr(mac->mac_regs + sec[11].status, 1);
    whal_wr(mac->mac_regs + sec[11].enable, 1);
    s.primary_shadow |= bit(11);
  }
  // The secondary enables are all in place before the primary is rewritten from the shadow.
  whal_wr(mac->mac_regs + WHAL_INTR_PRIMARY_ENABLE, 0);
  whal_wr(mac->mac_regs + WHAL_INTR_PRIMARY_ENABLE, s.primary_shadow);
  s.enabled |= mask;
}

void whalDisableInterrupts(whal_mac_ctx* mac, uint32_t mask) {
  whal_intr_state& s = g_whal_intr_state[mac->mac_id & 1];
  const whal_intr_secondary* sec = whal_intr_secondaries;
  if (mask & bit(29)) {
    whal_wr(mac->mac_regs + sec[2].status, S2_BIT15);
    whal_rmw(mac->mac_regs + sec[2].enable, ~S2_KEEP, 0);
    s.primary_shadow &= ~bit(2);
  }
  if (mask & bit(1)) {
    whal_wr(mac->mac_regs + WHAL_INTR_TX_ACK, 3);
    whal_wr(mac->mac_regs + WHAL_INTR_TX_ENABLE, 0);
  }
  if (mask & (bit(2) | bit(5))) {
    // The acknowledge uses the mode last set, so just the status bits belonging to that mode are
    // cleared.
    whal_wr(mac->mac_regs + WHAL_INTR_RX_STATUS, s.rx_mode);
    whal_wr(mac->mac_regs + WHAL_INTR_RX_MODE, 0);
  }
  if (mask & bit(9)) {
    for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 10u, 13u, 14u})
      ack_and_disable(mac, sec[n].status, sec[n].enable, kErrorBits[n]);
    ack_and_disable(mac, sec[9].status, sec[9].enable, S9_FATAL);
  }
  if (mask & bit(3)) ack_and_disable(mac, sec[8].status, sec[8].enable, bit(3));
  if (mask & bit(12)) ack_and_disable(mac, sec[4].status, sec[4].enable, S4_BIT13 | S4_BIT12);
  // Bit 12 of the secondary goes off with any member of the group: logical 0xc0 clears source bits
  // 0x1101.
  if (mask & L_S4_GROUP)
    ack_and_disable(mac, sec[4].status, sec[4].enable, map_to_source(kS4Map, mask & L_S4_GROUP) | S4_BIT12);
  if (mask & L_S4B_GROUP)
    ack_and_disable(mac, WHAL_INTR_S4B_STATUS, WHAL_INTR_S4B_ENABLE, map_to_source(kS4bMap, mask & L_S4B_GROUP));
  if (mask & L_S7_GROUP) {
    uint32_t bits = map_to_source(kS7Map, mask);
    if (mask & L_MTU) bits |= s.mtu_registered & S7_MTU_MASK;
    ack_and_disable(mac, sec[7].status, sec[7].enable, bits);
    // Logical bits 0, 4, 11 and 21 share secondary 7, so its primary bit is dropped only once no
    // source is left enabled. While access is refused the enable cannot be read, and the shadow
    // stays as it is.
    if (whal_reg_access_allowed() && !whal_rd(mac->mac_regs + sec[7].enable)) s.primary_shadow &= ~bit(7);
  }
  if (mask & bit(30)) {
    whal_wr(mac->mac_regs + sec[11].status, 1);
    whal_wr(mac->mac_regs + sec[11].enable, 0);
    s.primary_shadow &= ~bit(11);
  }
  whal_wr(mac->mac_regs + WHAL_INTR_PRIMARY_ENABLE, s.primary_shadow);
  s.enabled &= ~mask;
}

void whalTxResumeKick(whal_mac_ctx* mac) {
  // The two enable bits are put back as found, so a kick while transmit interrupts are disabled
  // does not enable them.
  const uint32_t saved = whal_rd(mac->mac_regs + WHAL_INTR_TX_ENABLE) & 3;
  whal_wr(mac->mac_regs + WHAL_INTR_TX_ENABLE, 0);
  whal_wr(mac->mac_regs + WHAL_INTR_TX_ACK, 3);
  whal_wr(mac->mac_regs + WHAL_INTR_TX_ENABLE, saved);
}

void whalAckRxInterrupts(whal_mac_ctx* mac) {
  const uint32_t st = whal_rd(mac->mac_regs + WHAL_INTR_RX_STATUS) & RX_STATUS_BITS;
  if (st) whal_wr(mac->mac_regs + WHAL_INTR_RX_STATUS, st);
  // Reception is re-armed by passing through 0. Until a first set_rx_mode the remembered mode is
  // 0, and the register simply stays 0.
  whal_wr(mac->mac_regs + WHAL_INTR_RX_MODE, 0);
  whal_wr(mac->mac_regs + WHAL_INTR_RX_MODE, g_whal_intr_state[mac->mac_id & 1].rx_mode);
}

void whalRegisterMTUBkoffExpiryInterrupt(whal_mac_ctx* mac, uint32_t queue) {
  whal_intr_state& s = g_whal_intr_state[mac->mac_id & 1];
  A_ASSERT(queue < 16);
  if (s.mtu_registered & bit(queue)) cmnos_assert(cmnos_assert_file_, "whalRegisterMTUBkoffExpiryInterrupt", __LINE__);
  s.mtu_registered |= bit(queue);
  // If logical bit 11 was enabled before this queue registered, its source bit was not programmed
  // then, so the enable runs again with the new set.
  if (s.enabled & L_MTU) whalEnableInterrupts(mac, L_MTU);
}

void whal_tx_pause_history_record(whal_mac_ctx* mac, uint32_t caller) {
  whal_intr_state& s = g_whal_intr_state[mac->mac_id & 1];
  whal_tx_pause_entry& e = s.tx_pause[s.tx_pause_next];
  e.ctrl_bits = whal_rd(mac->mac_regs + WHAL_INTR_TX_ACK) & 3;
  // The stamp is 0 when there is no running time source, and the tag is 0 for a caller code above
  // 7.
  e.stamp = cmnos_plat_timetick() ? timetick_get_ticks() : 0;
  e.caller = caller;
  e.tag = caller < sizeof kTxPauseTags / sizeof kTxPauseTags[0] ? kTxPauseTags[caller] : 0;
  WLAN_MSG(MSG_LEGACY_LOW, "whal_tx_pause_history_record: MAC %u caller %u bits %u", mac->mac_id, caller, e.ctrl_bits);
  // The index wraps from 31 to 0, so the oldest of the 32 entries is overwritten.
  s.tx_pause_next = (uint8_t)((s.tx_pause_next + 1) % WHAL_INTR_TX_PAUSE_HISTORY);
}

void whalSetWapiKeyidSearch(whal_mac_ctx* mac, uint32_t key_index, uint32_t enable) {
  A_ASSERT_LINE(key_index < 4, WAPI_LINE);
  uint32_t v = whal_rd(mac->mac_regs + WHAL_KEYCACHE_CTRL);
  // Clears bits 0 to 3, the upper half and this key's own bit. Key index 2 owns bit 6, and the
  // bits of the other three keys are kept.
  v &= ~(0xfu | 0xffff0000u | bit(4 + key_index));
  if (enable) v |= bit(4 + key_index);
  whal_wr(mac->mac_regs + WHAL_KEYCACHE_CTRL, v);
  whal_intr_state& s = g_whal_intr_state[mac->mac_id & 1];
  s.wapi_keyid[key_index] = enable ? 1 : 0;
  // Separates a key that was explicitly disabled from one that was never configured, since
  // wapi_keyid is 0 in both cases.
  s.wapi_keyid_set[key_index] = 1;
}

void whalProgramPatternSet(whal_mac_ctx* mac, const whal_pattern_set* p) {
  const uint32_t c = p->ctrl & 0x3f;
  uint32_t v = whal_rd(mac->mac_regs + WHAL_PATTERN_CTRL) & 0x3f0;
  // The top two control bits swap order: bit 4 goes to register bit 11 and bit 5 to bit 10. With a
  // register of 0, ctrl 0x15, set 1 and mode 2, the result is 0x885. Bits 4 to 9 are kept, so the
  // other set's mode survives.
  v |= (c & 0xf) | (c >> 4 & 1) << 11 | (c >> 5 & 1) << 10;
  const uint32_t shift = p->set ? 6 : 4;
  v = (v & ~(3u << shift)) | (p->mode & 3) << shift;
  whal_wr(mac->mac_regs + WHAL_PATTERN_CTRL, v);
  const uint32_t base = p->set ? WHAL_PATTERN_SET1 : WHAL_PATTERN_SET0;
  for (uint32_t i = 0; i < 8; ++i) whal_wr(mac->mac_regs + base + 4 * i, p->words[i]);
}

void whal_css_set_wake_req(uint32_t value) {
  (void)whal_rd(wlan_hwio_base + WHAL_CSS_WAKE_REQ);
  // Any non-zero value is written as 1.
  whal_wr(wlan_hwio_base + WHAL_CSS_WAKE_REQ, value ? 1 : 0);
}
