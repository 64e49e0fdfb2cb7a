// PPDU descriptors.
//
// Every PPDU the MAC sends is described by a whal_ppdu_desc: a header that
// carries the hardware-scheduler command, then a TLV area in the hardware's
// format (the PPDU-level fields, a per-user header, the setup TLV, pointer
// and marker TLVs, the MPDU array), followed by user 0's block. Kind 1 is
// the standard layout of the transmit path, kind 0 the PDG layout of some
// sounding PPDUs. The transmit path builds one in a fixed order: reset
// (once per kind and mode), set up, the user fields, the setup TLV, the
// link into the per-MAC hardware-scheduler descriptor ring, the MPDU array
// and the extension copy; then it posts and triggers the command
// (whal_hwsch). Every TLV header is one little-endian word: length in bits
// 0-15, tag in bits 16-23, class byte in bits 24-31.
#include <string.h>

#include <initializer_list>

#include "os/cmnos_assert.h"
#include "os/cmnos_misc.h"
#include "os/plat_mem_region.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "coex/whal/whal_coex.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_tpc.h"
#include "whal/whal_main.h"
#include "whal/whal_rate.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("whal_xmit_ppdu");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_PM_MODE_USER = 5146,             // a power-management update for a user past the third
  LINE_RATE_SERIES_USER = 4268,         // a rate series for a user past the second
  LINE_RATE_SERIES_NO_BW = 4392,        // no bandwidth of the series is available
  LINE_RATE_SERIES_NO_CHAIN = 4407,     // the PHY reports no transmit chain
  LINE_RATE_SERIES_CHAIN_FLAGS = 4487,  // the series' chain (word 1 bit 21) with no entry chain (word 0 bit 6)
};

WLAN_BSS uint8_t whal_pdg_rate_series_debug;

namespace {
struct tlv_def {
  uint8_t tag;
  uint8_t cls;
  uint16_t len;
  uint16_t off[2];  // by kind; 0: not in that layout
};
constexpr uint16_t NONE = 0;
// The TLV area of both layouts (offsets from the start of the area).
constexpr tlv_def kTlvs[] = {
    {0x85, WHAL_TLV_CLASS_AC, 48, {4, 4}},      {0x4b, WHAL_TLV_CLASS_AC, 12, {56, 56}},
    {0x7d, WHAL_TLV_CLASS_AC, 8, {72, 72}},     {0x6f, WHAL_TLV_CLASS_AC, 8, {84, 352}},
    {0x30, WHAL_TLV_CLASS_AD, 28, {96, NONE}},  {0x5a, WHAL_TLV_CLASS_AC, 128, {NONE, 84}},
    {0x5d, WHAL_TLV_CLASS_AC, 128, {NONE, 216}}, {0x6e, WHAL_TLV_CLASS_AC, 0, {NONE, 348}},
    {0x84, WHAL_TLV_CLASS_AC, 0, {128, 364}},   {0x40, WHAL_TLV_CLASS_AD, 260, {132, 368}},
    {0x37, WHAL_TLV_CLASS_AD, 156, {396, NONE}}, {0x10, WHAL_TLV_CLASS_AD, 12, {404, NONE}},
    {0x11, WHAL_TLV_CLASS_AD, 64, {420, NONE}}, {0x01, WHAL_TLV_CLASS_AC, 12, {488, NONE}},
    {0x02, WHAL_TLV_CLASS_AC, 4, {504, NONE}},  {0x05, WHAL_TLV_CLASS_AC, 8, {512, NONE}},
};
constexpr uint16_t kAreaBytes[2] = {WHAL_PPDU_TLV_BYTES_PDG, WHAL_PPDU_TLV_BYTES_STD};
constexpr uint8_t TAG_CONTAINER = 0x7a, TAG_FILLER = 0x4b, TAG_SETUP = 0x7d, TAG_MPDU = 0x40, TAG_PTR = 0x6f;
constexpr uint32_t MPDU_LAST_BIT = 1u << 31;
constexpr uint32_t MPDU_ARRAY_FILL = 252;
constexpr uint32_t CMD_STD_LAYOUT = 0x400000;
constexpr uint32_t PHYS_HI_BITS = 0x1f;
constexpr uint32_t SECTION_CLEAN_SPAN = 183;
// Command words and their fields.
constexpr uint32_t CW_LINK_WORD[WHAL_PPDU_USERS] = {5, 7, 9};
constexpr wlan_field32 CW0_SLOT_GROUP = {12, 4};
constexpr wlan_field32 CW2_LEN = {16, 14};
constexpr wlan_field32 UW0_INDEX = {0, 10};
constexpr wlan_field32 UW0_VALUE = {22, 9};
constexpr wlan_field32 UW0_SEQ = {10, 12};

const tlv_def& def(uint8_t tag) {
  for (const tlv_def& d : kTlvs)
    if (d.tag == tag) return d;
  return kTlvs[0];
}
uint32_t hdr(uint32_t len, uint32_t tag, uint32_t cls) { return (len & 0xffff) | tag << 16 | cls << 24; }
uint32_t get(const whal_ppdu_desc* d, uint32_t off) { return wlan_get_le32(d->tlv + off); }
void put(whal_ppdu_desc* d, uint32_t off, uint32_t v) { wlan_put_le32(d->tlv + off, v); }
void orw(whal_ppdu_desc* d, uint32_t off, uint32_t v) { put(d, off, get(d, off) | v); }
// Offset of payload word `w` of `tag` in the descriptor's layout.
uint32_t pw(const whal_ppdu_desc* d, uint8_t tag, uint32_t w) { return whal_ppdu_tlv_offset(d->kind, tag) + 4 + 4 * w; }
void write_hdr(whal_ppdu_desc* d, uint8_t tag) {
  const tlv_def& t = def(tag);
  put(d, t.off[d->kind], hdr(t.len, t.tag, t.cls));
}
void clear_payload(whal_ppdu_desc* d, uint8_t tag) {
  const tlv_def& t = def(tag);
  memset(d->tlv + t.off[d->kind] + 4, 0, t.len);
}
void put_phys(whal_ppdu_desc* d, uint32_t off, uintptr_t va) {
  const uint64_t pa = convert_virt_to_phys(va);
  put(d, off, (uint32_t)pa);
  put(d, off + 4, (uint32_t)(pa >> 32) & PHYS_HI_BITS);
}
void set_cmd_phys(whal_ppdu_desc* d, uint32_t word, uintptr_t va) {
  const uint64_t pa = convert_virt_to_phys(va);
  d->cmd[word] = (uint32_t)pa;
  d->cmd[word + 1] = (uint32_t)(pa >> 32) & PHYS_HI_BITS;
}
uint32_t bit(uint32_t w, uint32_t n) { return w >> n & 1; }
// Copies `n` bytes to the hardware's slot: word by word when the two
// overlap (the section may already sit in its slot), else a block move.
void copy_section(uint8_t* to, const uint8_t* from, uint32_t n) {
  if (to == from) return;
  if ((to < from + n) && (from < to + n)) {
    if (to < from)
      for (uint32_t i = 0; i < n; i += 4) wlan_put_le32(to + i, wlan_get_le32(from + i));
    else
      for (uint32_t i = n; i >= 4; i -= 4) wlan_put_le32(to + i - 4, wlan_get_le32(from + i - 4));
  } else {
    memmove(to, from, n);
  }
}
void clean_span(uintptr_t addr, uint32_t span) {
  const uintptr_t line = addr & ~(uintptr_t)(CMNOS_CACHE_LINE_BYTES - 1);
  cmnos_cache_clean(line, ((uint32_t)(addr - line) + span) & ~(CMNOS_CACHE_LINE_BYTES - 1));
}
void check_reset(const whal_ppdu_desc* d, const char* op) {
  if (!d->inited) cmnos_assert(cmnos_assert_file_, op, __LINE__);
}
}  // namespace

uint32_t whal_ppdu_tlv_offset(uint32_t kind, uint32_t tag) {
  if (kind > 1) return 0;
  for (const tlv_def& d : kTlvs)
    if (d.tag == tag) return d.off[kind];
  return 0;
}

uint8_t* whal_ppdu_user_block(whal_ppdu_desc* desc) { return desc->tlv + kAreaBytes[desc->kind & 1]; }

void whal_tx_desc_rings_set(whal_mac_ctx* mac, uint8_t* desc_ring, uint8_t desc_slots, uint8_t* ext_ring,
                            uint8_t ext_slots) {
  whal_tx_state& s = *whal_tx_state_of(mac);
  s.desc_ring = desc_ring;
  s.desc_slots_per_queue = desc_slots;
  s.ext_ring = ext_ring;
  s.ext_slots_per_queue = ext_slots;
}

void whalResetPpduDesc(whal_ppdu_desc* desc, uint32_t kind, uint32_t mode) {
  if (kind > 1) cmnos_assert(cmnos_assert_file_, "whalResetPpduDesc", __LINE__);
  if (desc->inited && desc->kind == kind && desc->mode == mode) return;
  desc->kind = (uint8_t)kind;
  desc->mode = (uint8_t)mode;
  desc->std_layout = kind == WHAL_PPDU_KIND_STD;
  desc->inited = 1;
  put(desc, 0, hdr(kAreaBytes[kind] - 4u, TAG_CONTAINER, WHAL_TLV_CLASS_AC));
  write_hdr(desc, 0x85);
  write_hdr(desc, 0x4b);
  write_hdr(desc, TAG_PTR);
  put_phys(desc, whal_ppdu_tlv_offset(kind, TAG_PTR) + 4, (uintptr_t)whal_ppdu_user_block(desc));
  if (kind == WHAL_PPDU_KIND_STD) {
    for (uint8_t tag : {0x5a, 0x6e, 0x5d, 0x40}) write_hdr(desc, tag);
  } else {
    whalResetSwPdgPpduDesc(desc, kind);
  }
  write_hdr(desc, 0x84);
}

void whalResetSwPdgPpduDesc(whal_ppdu_desc* desc, uint32_t kind) {
  check_reset(desc, "whalResetSwPdgPpduDesc");
  if (kind != WHAL_PPDU_KIND_PDG) cmnos_assert(cmnos_assert_file_, "whalResetSwPdgPpduDesc", __LINE__);
  for (uint8_t tag : {0x30, 0x37, 0x40, 0x10, 0x11, 0x01, 0x02, 0x05}) write_hdr(desc, tag);
}

void whalInitSwPpduDesc(whal_ppdu_desc* desc, uint32_t kind) {
  check_reset(desc, "whalInitSwPpduDesc");
  if (kind != WHAL_PPDU_KIND_PDG) cmnos_assert(cmnos_assert_file_, "whalInitSwPpduDesc", __LINE__);
  for (uint8_t tag : {0x30, 0x40, 0x10, 0x11, 0x01, 0x05, 0x02}) clear_payload(desc, tag);
}

void whalSetupPpduDesc(whal_ppdu_desc* desc, uint32_t user, uint32_t bits, uint32_t clear) {
  check_reset(desc, "whalSetupPpduDesc");
  if (user >= WHAL_PPDU_USERS) cmnos_assert(cmnos_assert_file_, "whalSetupPpduDesc", __LINE__);
  const bool std = desc->kind == WHAL_PPDU_KIND_STD;
  if (clear) {
    memset(&desc->cmd[1], 0, sizeof desc->cmd - sizeof desc->cmd[0]);
    desc->cmd[0] = std ? CMD_STD_LAYOUT : 0;
    set_cmd_phys(desc, 5, (uintptr_t)desc->tlv);
    clear_payload(desc, TAG_SETUP);
    memset(desc->tlv + pw(desc, 0x85, 3), 0, 4 * 10);
    put(desc, pw(desc, 0x85, 2), 0xbcff);
    put(desc, pw(desc, 0x85, 1), (std ? 0x200000u : 0u) + ((bits << 23) & 0x1800000u));
    if (std) clear_payload(desc, 0x5a);
  }
  desc->user[user].user_count = 0;
  desc->user[user].user_status_flags = 0;
  if (user != 0) return;  // only user 0 has TLVs of its own in these layouts
  write_hdr(desc, 0x4b);
  clear_payload(desc, 0x4b);
  memset(whal_ppdu_user_block(desc), 0, WHAL_PPDU_USER_BLOCK_BYTES);
  if (std)
    clear_payload(desc, 0x5d);
  else
    whalInitSwPpduDesc(desc, desc->kind);
}

void whalSetPpduUserTlvFields(whal_ppdu_desc* desc, uint32_t start_seq, uint32_t w1, uint32_t w2,
                              const uint32_t block4[4], const uint32_t block8[8], uint32_t user) {
  if (user != 0) cmnos_assert(cmnos_assert_file_, "whalSetPpduUserTlvFields", __LINE__);
  uint8_t* ub = whal_ppdu_user_block(desc);
  wlan_put_le32(ub, wlan_get_le32(ub) | UW0_SEQ.make(start_seq));
  wlan_put_le32(ub + 4, w1);
  wlan_put_le32(ub + 8, w2);
  for (uint32_t i = 0; i < 4; ++i) wlan_put_le32(ub + 4 * (9 + i), block4 ? block4[i] : 0);
  for (uint32_t i = 0; i < 8; ++i) wlan_put_le32(ub + 4 * (17 + i), block8 ? block8[i] : 0);
}

void whalFillPpduSetupTlv(uint32_t mac_id, whal_ppdu_desc* desc, const uint32_t flags[3],
                          const whal_ppdu_setup_params* params) {
  check_reset(desc, "whalFillPpduSetupTlv");
  const uint32_t f0 = flags[0], f1 = flags[1], f2 = flags[2];
  write_hdr(desc, TAG_SETUP);
  // Command words 2 and 3.
  uint32_t w2 = desc->cmd[2], w3 = desc->cmd[3];
  if (bit(f1, 2) || bit(f1, 28) || bit(f0, 19) || bit(f0, 22)) w2 |= 1u << 29;
  w2 |= bit(f1, 3) << 31 | bit(f1, 1) << 21 | bit(f1, 17) << 24 | bit(f1, 18) << 17 | bit(f1, 26) << 30 |
        bit(f1, 2) << 14;
  if (bit(f1, 2) || bit(f0, 19)) w3 |= 0x40000040;
  if (bit(f0, 19) && (int16_t)(f1 & 0xffff) < 0) w3 |= bit(f1, 6) << 4 | bit(f1, 6) << 5;
  w3 |= ((uint32_t)params->prot_duration << 14) & 0x3fff0000u;
  if (bit(f1, 8)) w3 |= 0x800;
  if (bit(f1, 10)) w3 |= 0x400;
  if (bit(f1, 11)) w3 |= 0x6001;
  if (bit(f1, 12)) w3 |= 0x4000;
  if ((f1 >> 13 & 3) == 2) w3 |= 0x2000;
  desc->cmd[2] = w2;
  desc->cmd[3] = w3;
  // Start time and value.
  if (f1 >> 8 & 7) {
    uint64_t t = params->start_time;
    if (bit(f0, 29) && t) t -= g_whal_tx_state[mac_id & 1].time_offset;
    desc->cmd[6] |= (uint32_t)t;
  }
  if (f1 >> 11 & 0xf) desc->cmd[5] |= params->value;
  // The 0x85 payload.
  orw(desc, pw(desc, 0x85, 3), bit(f1, 19) << 14 | bit(f1, 2) << 15);
  orw(desc, pw(desc, 0x85, 2), bit(f1, 29) << 9 | bit(f0, 9) << 8 | bit(f1, 25) << 16);
  if (bit(f1, 21)) {
    orw(desc, pw(desc, 0x85, 6), (uint32_t)(params->w6_field & 7) << 16 | (uint32_t)(params->w6_low & 7) << 1);
    orw(desc, pw(desc, 0x85, 7), (uint32_t)(params->w7_flag & 1) << 31 | bit(f1, 22) << 17);
  }
  // 5 and 6. The layout's own PPDU word.
  const bool std = desc->kind == WHAL_PPDU_KIND_STD;
  uint32_t v;
  if (bit(f0, 1))
    v = 0;
  else if (bit(f1, 20) || bit(f0, 25))
    v = 32;
  else if (bit(f1, 1))
    v = 48;
  else
    v = std && bit(f2, 6) ? 64 : 16;
  v |= (f2 << 23) & 0x7800000;
  const uint32_t word0 = std ? pw(desc, 0x5a, 0) : pw(desc, 0x30, 0);
  put(desc, word0, get(desc, word0) | v);
  if (bit(f0, 29) || bit(f0, 31)) {
    orw(desc, word0, 1u << 31);
    orw(desc, word0 + 4, 0x1c0018);
  }
  if (std)
    for (uint32_t i = 0; i < 4; ++i) put(desc, pw(desc, 0x5a, 5 + i), params->std_words[i]);
}

void whalPpduAdjustMpduInfoArray(whal_ppdu_desc* desc, uint32_t kind, uint32_t user, uint32_t n) {
  // The array holds up to 64 entries; a count of 0 or above 64 is misuse
  // (the header would claim more than the TLV and the end-bit check would
  // read past it).
  if (n == 0 || n > WHAL_PPDU_MPDU_MAX) cmnos_assert(cmnos_assert_file_, "whalPpduAdjustMpduInfoArray", __LINE__);
  if (kind > 1 || user != 0) cmnos_assert(cmnos_assert_file_, "whalPpduAdjustMpduInfoArray", __LINE__);
  const uint32_t a = whal_ppdu_tlv_offset(kind, TAG_MPDU);
  const uint32_t e = a + 4 + 4 * n;
  if (n < WHAL_PPDU_MPDU_MAX) {
    put(desc, e, 0);
    put(desc, e + 4, hdr(MPDU_ARRAY_FILL - 4 * n, TAG_FILLER, WHAL_TLV_CLASS_AC));
  }
  put(desc, a, hdr(4 + 4 * n, TAG_MPDU, WHAL_TLV_CLASS_AD));
  if (!(get(desc, e - 4) & MPDU_LAST_BIT)) cmnos_assert(cmnos_assert_file_, "whalPpduAdjustMpduInfoArray", __LINE__);
}

void whalUpdatePpduHwschedDesc(whal_mac_ctx* mac, whal_ppdu_desc* desc, const uint32_t rate_words[6],
                               uint8_t* section, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                               uint32_t user, uint32_t f, uint32_t g, uint32_t len, uint32_t queue) {
  if (user >= WHAL_PPDU_USERS) cmnos_assert(cmnos_assert_file_, "whalUpdatePpduHwschedDesc", __LINE__);
  whal_tx_state& s = *whal_tx_state_of(mac);
  uint8_t* at = section;
  if (mac->flags & WHAL_FLAG_DESC_COPY) {
    if (queue >= WHAL_TX_QUEUES || !s.desc_ring || !s.desc_slots_per_queue)
      cmnos_assert(cmnos_assert_file_, "whalUpdatePpduHwschedDesc", __LINE__);
    whal_txq& q = s.txq[queue];
    const uint32_t slot = (q.desc_slot + (uint32_t)s.desc_slots_per_queue * queue) & 0xff;
    q.desc_slot = (uint8_t)(q.desc_slot + 1 >= s.desc_slots_per_queue ? 0 : q.desc_slot + 1);
    at = s.desc_ring + (uintptr_t)slot * WHAL_PPDU_SECTION_BYTES;
    copy_section(at, section, WHAL_PPDU_SECTION_BYTES);
  }
  if ((mac->flags & WHAL_FLAG_DESC_COPY) == 0 || (mac->flags & WHAL_FLAG_CACHE_CLEAN))
    clean_span((uintptr_t)at, SECTION_CLEAN_SPAN);
  set_cmd_phys(desc, CW_LINK_WORD[user], (uintptr_t)at);
  desc->cmd[2] |= CW2_LEN.make(len);
  uint8_t* ub = whal_ppdu_user_block(desc);
  uint32_t w0 = wlan_get_le32(ub);
  w0 = (w0 & ~1u) | bit(c, 25);
  w0 = UW0_VALUE.put(w0, f);
  uint32_t w16 = e & 0xff;
  wlan_put_le32(ub + 4 * 15, b << 16 | (a & 0xffff));
  wlan_put_le32(ub + 4 * 13, rate_words[4]);
  wlan_put_le32(ub + 4 * 14, rate_words[5]);
  if (bit(d, 28)) {
    desc->cmd[2] |= 1u << 31;
    w16 |= 1u << 9;
    w0 = UW0_INDEX.put(w0, UW0_INDEX.get(w0) | ((1020 + 4 * g) & 0x3ff));
    if (bit(d, 27)) {
      desc->cmd[2] |= 1u << 30;
      w16 |= 1u << 8;
      ++s.hwsched_dual_count;
    }
  }
  wlan_put_le32(ub, w0);
  wlan_put_le32(ub + 4 * 16, w16);
}

void whalUpdatePpduHwschedSuExt(whal_mac_ctx* mac, whal_ppdu_desc* desc, uint32_t kind, uint32_t queue) {
  if (!(mac->flags & WHAL_FLAG_DESC_COPY)) return;
  if (kind > 1) cmnos_assert(cmnos_assert_file_, "whalUpdatePpduHwschedSuExt", __LINE__);
  whal_tx_state& s = *whal_tx_state_of(mac);
  if (!s.ext_ring || !s.ext_slots_per_queue) cmnos_assert(cmnos_assert_file_, "whalUpdatePpduHwschedSuExt", __LINE__);
  const uint32_t ptr = whal_ppdu_tlv_offset(kind, TAG_PTR);
  put(desc, ptr, hdr(8, TAG_PTR, WHAL_TLV_CLASS_AC));
  uint32_t slot;
  if (queue == WHAL_PPDU_QUEUE_OWN_SLOT) {
    const uint32_t group = CW0_SLOT_GROUP.get(desc->cmd[0]);
    slot = desc->slot_idx;
    if (slot < group * s.ext_slots_per_queue || slot >= (group + 1) * s.ext_slots_per_queue)
      cmnos_assert(cmnos_assert_file_, "whalUpdatePpduHwschedSuExt", __LINE__);
  } else {
    if (queue >= WHAL_TX_QUEUES) cmnos_assert(cmnos_assert_file_, "whalUpdatePpduHwschedSuExt", __LINE__);
    whal_txq& q = s.txq[queue];
    slot = queue * s.ext_slots_per_queue + q.ext_slot;
    q.ext_slot = (uint8_t)(q.ext_slot + 1 >= s.ext_slots_per_queue ? 0 : q.ext_slot + 1);
    desc->slot_idx = (uint8_t)slot;
  }
  uint8_t* to = s.ext_ring + (uintptr_t)slot * WHAL_PPDU_EXT_BYTES;
  copy_section(to, whal_ppdu_user_block(desc), WHAL_PPDU_EXT_BYTES);
  if (mac->flags & WHAL_FLAG_CACHE_CLEAN) cmnos_cache_clean((uintptr_t)to, WHAL_PPDU_EXT_BYTES);
  put_phys(desc, ptr + 4, (uintptr_t)to);
}

void whalUpdatePMMode(whal_mac_ctx* mac, whal_ppdu_desc* desc, uint32_t user, uint32_t pm, uint32_t more) {
  if (user > 2) cmnos_assert(cmnos_assert_file_, "whalUpdatePMMode", LINE_PM_MODE_USER);
  if (user != 0) return;  // only user 0 has a block in these layouts
  uint8_t* ub = whal_ppdu_user_block(desc);
  uint32_t w15 = wlan_get_le32(ub + 4 * 15);
  w15 = pm ? w15 | 1u << 12 : w15 & ~(1u << 12);
  const uint32_t w1 = pw(desc, 0x85, 1), w2 = pw(desc, 0x85, 2);
  put(desc, w1, pm ? get(desc, w1) | 1u << 22 : get(desc, w1) & ~(1u << 22));
  if (more) {
    w15 |= 1u << 20;
    orw(desc, w2, 1);
  }
  wlan_put_le32(ub + 4 * 15, w15);
  if (mac->flags & WHAL_FLAG_DESC_COPY) {
    whalUpdatePpduHwschedSuExt(mac, desc, desc->kind, WHAL_PPDU_QUEUE_OWN_SLOT);
    cmnos_mem_barrier();
  } else {
    cmnos_cache_clean((uintptr_t)(ub + 4 * 15), 4);
  }
  cmnos_cache_clean((uintptr_t)(desc->tlv + w1), 8);
}

// ---- rate series ---------------------------------------------------------------------------

namespace {
constexpr uint32_t TAG_PROT = 0x7e;
constexpr uint32_t PROT_TLV_LEN = 12;
constexpr uint32_t PREAMBLE_OFDM = 0, PREAMBLE_CCK = 1, PREAMBLE_VHT = 3;
constexpr uint8_t kOfdmClass[7] = {1, 1, 2, 3, 1, 1, 2};
constexpr uint32_t DBGLOG_RATE_SERIES = 44656;

uint32_t streams(uint32_t code) { return code >> 4 & 3; }
// The response class of a rate code.
uint32_t response_class(uint32_t code) {
  const uint32_t low = code & 15;
  switch (code >> 6) {
    case PREAMBLE_CCK: return low <= 6 ? 0x43u : 3u;
    case PREAMBLE_OFDM: return low > 6 ? 3u : kOfdmClass[low];
    default: return low == 0 ? 3u : low <= 2 ? 2u : 1u;
  }
}
int32_t capped(whal_mac_ctx* mac, uint32_t f0, uint32_t rix, int32_t power) {
  if (bit(f0, 29) || bit(f0, 31)) return power;
  return whal_coex_tx_power_limit(mac->mac_id, rix, power);
}
}  // namespace

void whalSetupPdgRateSeries(whal_mac_ctx* mac, whal_ppdu_desc* desc, const uint32_t flags[3], uint32_t user,
                            const whal_rate_series_rp* rp, const whal_rate_table_t* rt, const whal_rate_series_sp* sp,
                            uint32_t tlv_user, uint32_t a, uint32_t select, uint32_t caller_mask) {
  if (user > 1) cmnos_assert(cmnos_assert_file_, "whalSetupPdgRateSeries", LINE_RATE_SERIES_USER);
  if (!rt) rt = &whal_rate_table;
  // Rate control chooses the rows; one outside the table is the firmware's own fault.
  auto row = [rt](uint32_t rix) -> const whal_rate_entry& {
    if (rix >= rt->rate_count || rix >= WHAL_RATE_COUNT) cmnos_assert(cmnos_assert_file_, "whalSetupPdgRateSeries", __LINE__);
    return rt->info[rix];
  };
  const uint32_t f0 = flags[0], f1 = flags[1], f2 = flags[2];
  constexpr uint32_t K = WHAL_PPDU_KIND_STD;
  const uint32_t p85 = whal_ppdu_tlv_offset(K, 0x85) + 4, p5a = whal_ppdu_tlv_offset(K, 0x5a) + 4;
  const uint32_t p5d = whal_ppdu_tlv_offset(K, 0x5d) + 4;
  (void)tlv_user;  // only user 0 has a 0x5d TLV in the standard layout
  auto w85 = [&](uint32_t w) { return p85 + 4 * w; };
  auto w5a = [&](uint32_t w) { return p5a + 4 * w; };
  auto w5d = [&](uint32_t w) { return p5d + 4 * w; };

  // Protection request.
  if (rp->prot_req & (1u << 3 | 1u << 4)) {
    const uint32_t v = !desc->inited ? 0x18000u : (rp->prot_req & 1u << 3) ? 0x8000u : 0x10000u;
    orw(desc, w85(6), v);
    if (bit(f1, 24)) {
      orw(desc, w85(0), 1u << 30);
      const uint32_t off = whal_ppdu_tlv_offset(K, 0x4b);
      put(desc, off, hdr(PROT_TLV_LEN, TAG_PROT, WHAL_TLV_CLASS_AC));
      put(desc, off + 4, 2u | (uint32_t)rp->prot_len << 16);
      put_phys(desc, off + 8, (uintptr_t)rp->prot_frame);
    }
  }
  // 3, 4, 5.
  if (rp->cmd_count[user] && !bit(f2, 5))
    desc->cmd[0] = (desc->cmd[0] & ~(0xfu << 25)) | (uint32_t)((rp->cmd_count[user] - 1) & 0xf) << 25;
  if (rp->prot_req & 1u << 1) orw(desc, w5a(3), 1u << 28);
  orw(desc, w5d(0), (sp->user_word & 0xfffff) | 0x11000000u);
  orw(desc, w5d(1), ((a << 15) & 0x38000u) | 0x4011u);

  // The entries and their chains.
  const uint32_t avail = rp->avail_mask[user];
  const uint32_t bw_mask = select <= 3 ? 1u << select : select == 4 ? caller_mask : avail;
  if (!(bw_mask & avail & 0xf)) cmnos_assert(cmnos_assert_file_, "whalSetupPdgRateSeries", LINE_RATE_SERIES_NO_BW);
  uint32_t chain = 0;
  for (uint32_t e = 0; e < 4; ++e)
    if (bw_mask & 1u << e) chain |= rp->rc_flags[user][e] & 0xf;
  if (!chain) {
    uint32_t tx = 0, rx = 0;
    halphy_reset_GetChainMasks(mac->mac_id, &tx, &rx);
    chain = tx;
    if (!chain) cmnos_assert(cmnos_assert_file_, "whalSetupPdgRateSeries", LINE_RATE_SERIES_NO_CHAIN);
  }

  // Each entry.
  const whal_tx_state& s = *whal_tx_state_of(mac);
  bool all_hooked = true;
  uint32_t last_f = 0, last_r = 0, last_c = 0;
  for (uint32_t e = 0; e < 4; ++e) {
    if (!(bw_mask & 1u << e)) continue;
    const uint32_t rix = rp->rate_rix[user][e];
    const uint32_t row_code = row(rix).rate_code;
    uint32_t r = row_code;
    if ((row_code >> 6) == PREAMBLE_CCK && rp->cck_short) r |= 4;
    const uint32_t f = rp->rc_flags[user][e];
    int32_t power = rp->fixed_power[user][e] < 0 ? (rp->fixed_power[user][e] & 0x7f)
                                                 : halphy_bdf_GetRateTPC(mac->phy, rt, rix, f, 0);
    power = capped(mac, f0, rix, power);
    // The PHY's per-packet CLPC decision (its TPC slot 23) flags the series
    // sent with closed-loop power control.
    uint32_t hook = 0;
    if (const halphy_tpc_chip_ops_t* tpc = g_halphy_tpc_chip_ops; tpc && tpc->GetPktClpcCfg && mac->phy) {
      uint32_t pkt_mask = chain;
      tpc->GetPktClpcCfg(mac->phy, &pkt_mask, &hook, power, rix);
    }
    if (hook != 1) all_hooked = false;
    if (!bit(f1, 21)) {
      if (!bit(f0, 6)) orw(desc, w85(6), (f & 0xf) << 11);
    } else {
      if (bit(f0, 6)) cmnos_assert(cmnos_assert_file_, "whalSetupPdgRateSeries", LINE_RATE_SERIES_CHAIN_FLAGS);
      orw(desc, w85(6), (chain & 0xf) << 11);
    }
    uint32_t n = 0;
    const int32_t x = rp->dur_exp;
    if (x < 0 || x > 7) {
      n = 1019;
    } else if (x > 0) {
      const uint32_t m = (3 + (uint32_t)(((uint64_t)row(rix).kbps_sgi << (x - 1)) >> 15)) >> 2;
      n = m ? m - 1 : 0;
    }
    orw(desc, w5d(2 + e), (n & 0x3ff) | (uint32_t)rp->dur_hi << 10);
    uint32_t c = chain;
    if (s.single_chain != 0xff && streams(r) == 0) c = s.single_chain & 3;
    const uint32_t pw7 = (uint32_t)power & 0x7f;
    const uint32_t wa = pw7 | pw7 << 7 | streams(row_code) << 14 | (c & 0xf) << 16 | e << 20 | (r & 15) << 24 |
                        (r >> 6) << 28;
    const uint32_t nib = rp->rate_nibble & 15u;
    const uint32_t wb = (r & 15) | (wa & 0xffff) << 4 | (chain & 0xf) << 20 | nib << 24 | (nib ? 0u : 1u << 28) |
                        bit(f, 4) << 29 | bit(f, 10) << 30 | bit(f, 12) << 31;
    put(desc, w5d(7 + 3 * e), wa);
    put(desc, w5d(8 + 3 * e), wb);
    const uint32_t k = response_class(r);
    put(desc, w5d(19 + 3 * e), (k << 22) & 0x10000000u);
    put(desc, w5d(20 + 3 * e), k & 3);
    last_f = f, last_r = r, last_c = c;
  }
  // 8, 9.
  if (all_hooked && (rp->rate_nibble & 15) == 0) orw(desc, w5a(3), 1u << 30);
  if (whal_pdg_rate_series_debug) {
    wlan_log_write(DBGLOG_RATE_SERIES, wlan_log_ctl(WHAL_XMIT_DBGLOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), sp->f_seq,
                   last_f, bw_mask);
    WLAN_PRINTF(MSG_LEGACY_LOW,
                "PdgRateSeries: f_seq %d brst_en %d whitelist_rts %d (legacy: %d) no_mprot_ppdu %d, ppdu_rts_th %d "
                "rc_flags 0x%x bw_mask 0x%x\n",
                sp->f_seq, bit(f0, 19), bit(last_f, 8), bit(last_f, 11), bit(f2, 4), sp->ppdu_rts_th, last_f, bw_mask);
  }
  // The protection kind, from the last entry.
  uint32_t prot = 0;
  if (bit(f0, 19) && sp->f_seq == 0) {
    prot = 0;
  } else if ((!bit(f2, 4) && bit(last_f, 8)) || sp->ppdu_rts_th) {
    if (bit(last_f, 11) || ((last_r >> 6) != PREAMBLE_VHT && sp->frame_kind != 1))
      prot = 1;
    else
      prot = (bw_mask == 3 || bw_mask == 7 || bw_mask == 15) ? 3 : 2;
  } else {
    prot = bit(last_f, 9) ? 4 : 0;
  }
  if (sp->frame_kind == 5) orw(desc, w5a(6), 1u << 13);
  // The protection frame's rates.
  if (prot) {
    orw(desc, w5a(0), prot | bw_mask << 11 | (prot == 2 || prot == 3 ? 1u << 21 : 0u));
    const uint32_t g = row(rp->prot_rix).rate_code;
    const uint32_t k = response_class(g);
    for (uint32_t e = 0; e < 4; ++e) {
      if (!(bw_mask & 1u << e)) continue;
      int32_t power = halphy_bdf_GetRateTPC(mac->phy, rt, rp->prot_rix, (chain & 0xff9f) | e << 5, 0);
      const uint32_t pw = (uint32_t)capped(mac, f0, rp->prot_rix, power) & 0x7f;
      const uint32_t wa = pw | pw << 7 | streams(g) << 14 | (last_c & 0xf) << 16 | (g & 15) << 24 | (g >> 6) << 28;
      const uint32_t wb = (g & 15) | pw << 4 | pw << 11 | streams(g) << 18 | (chain & 0xf) << 20;
      put(desc, w5a(9 + 3 * e), wa);
      put(desc, w5a(10 + 3 * e), wb);
      put(desc, w5a(21 + 3 * e), (k << 22) & 0x10000000u);
      put(desc, w5a(22 + 3 * e), k & 3);
    }
  }
  // Bandwidth mask and flag bits of word 5.
  if (bit(f0, 6)) orw(desc, w5a(3), 1u << 28);
  orw(desc, w5a(0), bw_mask << 16 | bit(f1, 23) << 21);
}
