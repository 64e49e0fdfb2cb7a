// The regulatory database offload. The tables are those the MAC hardware
// abstraction stored in halphy_regdb_tables (built in, or downloaded with the
// board data); they are read byte by byte, since a downloaded table need not
// be aligned.
#include "wlan/conn/wlan_regdb_offload.h"

#include <string.h>

#include <initializer_list>

#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wlan/conn/conn_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"

// Turns a requested country, or the board's default, into regulatory rules and reports them to the
// host in one event. Characters, a numeric code or a pair id are resolved through the country and
// pair tables to one domain per band, and the result gathers in an answer record that is sent even
// when the lookup failed. A lookup also sets the CTL groups of the board data context, so the CTL
// parameter of a MAC is set after its lookup. The board's regulatory word can lock an initial
// country, and the device keeps the last reported one.
CMNOS_ASSERT_FILE("wlan_regdb_offload.cpp");

namespace {

enum : uint32_t {
  // Country row fields.
  CR_CODE = 0, CR_PAIR = 2, CR_LOOKUP = 4, CR_REPORTED = 7, CR_BW_2G = 10, CR_BW_5G = 11, CR_FLAGS = 12,
  // Pair row fields.
  PR_ID = 0, PR_DOM_5G = 2, PR_DOM_2G = 3,
  // Domain row fields.
  DR_CTL = 0, DR_B1 = 1, DR_B2 = 2, DR_COUNT = 4,
  // The board's regulatory word.
  BOARD_VALUE_MASK = 0xfff, BOARD_IS_CODE = 1u << 15,
  // Board locks of a set-initial-country.
  LOCK_NONE = 0, LOCK_COUNTRY = 1, LOCK_PAIR = 2,
  // The pairs the board may name for "00"; 96 is also the unknown-country domain.
  PAIR_WORLD = 96, PAIR_WORLD_LAST = 108,
  // Maximum bandwidths reported when a pair is chosen without a country row to supply them.
  DEFAULT_BW_2G = 40, DEFAULT_BW_5G = 160,
  CTL_NONE = 0xe0,
  // Domain indices are single bytes, so a table of unknown length is bounded at 256 rows.
  U8_ROWS = 256,
  BOARD_REC_WORDS = 16,
  OP_SET = 0, OP_INITIAL = 1,
};

// The event's fields of one lookup.
struct regdb_answer {
  // Not NUL-terminated; on success this is the name to report, which may differ from the
  // characters asked for.
  uint8_t country[2];
  uint32_t status;
  uint32_t code, pair;
  uint32_t b1_5g, flags, b2_2g, bw_2g, b2_5g, bw_5g;
  // Passed to the rule lookup by address, after being set to the row counts of the two domains.
  uint16_t n_2g, n_5g;
  halphy_reg_rule_record rules[WLAN_REGDB_MAX_RULES];
};

// The result may be null, which the row functions test before they compute an address.
const uint8_t* table(uint32_t which) { return static_cast<const uint8_t*>(halphy_regdb_tables.table[which]); }

const uint8_t* country_row(uint32_t i) {
  const uint8_t* t = table(HALPHY_REGDB_TBL_COUNTRY);
  // Null stands for both a missing table and an index past its end, and that is what ends the
  // search loops below.
  return t && i < halphy_regdb_tables.country_count ? t + i * HALPHY_REGDB_COUNTRY_ROW_BYTES : nullptr;
}
// The first country row whose lookup characters are `c` and a NUL.
const uint8_t* country_by_chars(const uint8_t c[2]) {
  // The third character must be NUL, so a longer lookup code does not match by its first two
  // characters.
  for (uint32_t i = 0; const uint8_t* r = country_row(i); ++i)
    if (r[CR_LOOKUP] == c[0] && r[CR_LOOKUP + 1] == c[1] && r[CR_LOOKUP + 2] == 0) return r;
  return nullptr;
}
const uint8_t* country_by_code(uint32_t code) {
  for (uint32_t i = 0; const uint8_t* r = country_row(i); ++i)
    if (wlan_get_le16(r + CR_CODE) == code) return r;
  return nullptr;
}
const uint8_t* country_by_pair(uint32_t pair) {
  // Several countries can share a pair; the first one in table order is taken.
  for (uint32_t i = 0; const uint8_t* r = country_row(i); ++i)
    if (wlan_get_le16(r + CR_PAIR) == pair) return r;
  return nullptr;
}
const uint8_t* pair_row(uint32_t pair) {
  const uint8_t* t = table(HALPHY_REGDB_TBL_DOMAIN_PAIR);
  if (!t) return nullptr;
  // Pair ids are not positions in the table, so the rows are searched.
  for (uint32_t i = 0; i < halphy_regdb_tables.pair_count; ++i) {
    const uint8_t* r = t + i * HALPHY_REGDB_PAIR_ROW_BYTES;
    if (wlan_get_le16(r + PR_ID) == pair) return r;
  }
  return nullptr;
}
// A domain row of one band; null when the index lies outside the table (the
// built-in tables have known lengths, a downloaded one is bounded by its
// u8 indices).
const uint8_t* domain_row(bool is_2g, uint32_t index) {
  const uint8_t* t = table(is_2g ? HALPHY_REGDB_TBL_2G_DOMAINS : HALPHY_REGDB_TBL_5G_DOMAINS);
  if (!t) return nullptr;
  const void* builtin = is_2g ? (const void*)halphy_regdb_2g_domain_table : (const void*)halphy_regdb_5g_domain_table;
  const uint32_t rows = t == builtin ? (is_2g ? (uint32_t)HALPHY_REGDB_2G_DOMAINS : (uint32_t)HALPHY_REGDB_5G_DOMAINS)
                                     : (uint32_t)U8_ROWS;
  return index < rows ? t + index * HALPHY_REGDB_DOMAIN_ROW_BYTES : nullptr;
}
bool chars_known(const uint8_t c[2]) {
  // The characters come without a terminator, so a terminated copy is made for the call.
  const char code[HALPHY_REGDB_CODE_BYTES] = {(char)c[0], (char)c[1], 0};
  return halphy_regdb_IsCountryKnown(code) != 0;
}

// The lookup of a chosen pair row: rule limit, CTL groups, rules buffer.
uint32_t lookup_pair(const uint8_t* pair, regdb_answer* a) {
  const uint8_t* d5 = domain_row(false, pair[PR_DOM_5G]);
  const uint8_t* d2 = domain_row(true, pair[PR_DOM_2G]);
  // Both bands need a domain row; one missing index fails the whole pair.
  if (!d5 || !d2) {
    WLAN_MSG(MSG_LEGACY_ERROR, "regdb: pair %u names domains %u/%u outside the tables", wlan_get_le16(pair + PR_ID),
             pair[PR_DOM_5G], pair[PR_DOM_2G]);
    return WLAN_REGDB_ST_NOT_FOUND;
  }
  // Tested before the CTL groups and the rules buffer are touched, so a refused pair leaves both
  // as they were.
  if ((uint32_t)d5[DR_COUNT] + d2[DR_COUNT] > WLAN_REGDB_MAX_RULES) return WLAN_REGDB_ST_TOO_MANY_RULES;
  const uint8_t ctl[2] = {d5[DR_CTL], d2[DR_CTL]};
  // The lookup is not read-only: this call changes board data state outside the answer. The groups
  // go in the order 5 GHz, then 2.4 GHz.
  halphy_bdf_SetCtlRegDomain(wlan_get_le16(pair + PR_ID), ctl);
  memset(a->rules, 0, sizeof a->rules);
  a->n_2g = d2[DR_COUNT];
  a->n_5g = d5[DR_COUNT];
  halphy_regdb_GetRegRules(pair[PR_DOM_2G], pair[PR_DOM_5G], a->rules, &a->n_2g, &a->n_5g);
  a->pair = wlan_get_le16(pair + PR_ID);
  a->b1_5g = d5[DR_B1];
  a->b2_2g = d2[DR_B2];
  a->b2_5g = d5[DR_B2];
  return WLAN_REGDB_ST_OK;
}
// A found country row: its pair's lookup, reporting the row.
uint32_t lookup_country(const uint8_t* row, regdb_answer* a) {
  // The country row names its pair by id; the pair row in turn gives the domain of each band.
  const uint8_t* pair = pair_row(wlan_get_le16(row + CR_PAIR));
  if (!pair) return WLAN_REGDB_ST_NOT_FOUND;
  const uint32_t st = lookup_pair(pair, a);
  if (st != WLAN_REGDB_ST_OK) return st;
  // The row's own fields are filled in only after its pair resolved, so they never stand beside
  // the rules of a failed lookup.
  a->country[0] = row[CR_REPORTED], a->country[1] = row[CR_REPORTED + 1];
  a->code = wlan_get_le16(row + CR_CODE);
  a->flags = row[CR_FLAGS];
  a->bw_2g = row[CR_BW_2G];
  a->bw_5g = row[CR_BW_5G];
  return WLAN_REGDB_ST_OK;
}
// A pair chosen without a country: "00" or the first country of the pair.
uint32_t lookup_bare_pair(const uint8_t* pair, const uint8_t* name, regdb_answer* a) {
  const uint32_t st = lookup_pair(pair, a);
  if (st != WLAN_REGDB_ST_OK) return st;
  // Name order: the caller's characters, else the first country that uses the pair, else "na" when
  // no country does.
  if (name) {
    a->country[0] = name[0], a->country[1] = name[1];
  } else if (const uint8_t* row = country_by_pair(a->pair)) {
    a->country[0] = row[CR_REPORTED], a->country[1] = row[CR_REPORTED + 1];
  } else {
    a->country[0] = 'n', a->country[1] = 'a';
  }
  // No country row was chosen, so its code and flags are reported as 0, even when a country lends
  // its name.
  a->code = 0;
  a->flags = 0;
  a->bw_2g = DEFAULT_BW_2G;
  a->bw_5g = DEFAULT_BW_5G;
  return WLAN_REGDB_ST_OK;
}

wal_pdev* mac_wal(uint32_t mac) {
  wlan_dev* d = g_wlan_dev;
  if (!d || mac >= WAL_MAX_MACS) return nullptr;
  // The lower-MAC device attached to the pdev comes first; the device's own list serves a MAC
  // whose pdev has none.
  return d->pdev[mac] && d->pdev[mac]->wal ? d->pdev[mac]->wal : d->wal_devs[mac];
}
// The second word of the board's regulatory capability record of the MAC's PHY.
uint32_t board_word(uint32_t mac) {
  wal_pdev* w = mac_wal(mac);
  // Without a lower-MAC device the PHY list is used directly, and a MAC number beyond it falls
  // back to entry 0.
  halphy_phy_handle* phy = w && w->phy ? w->phy : &halphy_phy_list.phys[mac < HALPHY_MAX_PHYS ? mac : 0];
  uint32_t rec[BOARD_REC_WORDS] = {};
  halphy_bdf_GetHalRegCapabilities(phy, rec);
  // Bit 15 tells a country code from a pair id, and the low 12 bits hold the value: 0x8348 is
  // country code 840, 0x0060 is pair 96.
  return rec[1] & 0xffff;
}
// The context in use may be a replacement; the default one serves while none is set.
uint8_t ctl_group_5g() { return (g_halphy_bdf_ctx ? g_halphy_bdf_ctx : &halphy_bdf_ctx)->ctl_group_5g; }

// Sends the answer (the rules of a MAC without 5 GHz left out); true when sent.
bool report(uint32_t mac, regdb_answer* a) {
  // An unknown current country still carries usable world rules, so it is reported in full like a
  // success.
  const bool ok = a->status == WLAN_REGDB_ST_OK || a->status == WLAN_REGDB_ST_UNKNOWN_CURRENT;
  if (!ok) a->n_2g = a->n_5g = 0, a->b1_5g = a->flags = a->b2_2g = a->bw_2g = a->b2_5g = a->bw_5g = 0;
  // Zeroing the count is enough to leave the 5 GHz rules out. The event takes the first n_2g +
  // n_5g records, which relies on the 2.4 GHz rules standing first.
  if (ok && !wlan_pdev_mac_supports_5g(mac)) a->b2_5g = a->bw_5g = 0, a->n_5g = 0;
  const uint32_t phys = g_wlan_dev ? g_wlan_dev->phy_count : 0;
  const uint32_t r = wlan_regdb_offload_send_wmi_reg_rules(a->country, a->status, mac, phys, a->code, a->pair,
                                                           a->b1_5g, a->flags, a->b2_2g, a->bw_2g, a->b2_5g,
                                                           a->bw_5g, a->n_2g, a->n_5g, a->rules);
  // The result tells whether the event was sent, not whether the lookup succeeded.
  if (r != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "regdb: MAC %u no event buffer, rules of %c%c (status %u) not reported", mac,
             a->country[0], a->country[1], a->status);
    return false;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "regdb: MAC %u country %c%c status %u", mac, a->country[0], a->country[1], a->status);
  return true;
}

// Code type 0 (any kind): two characters.
void lookup_chars(uint32_t kind, uint32_t lock, uint32_t board, const uint8_t c[2], regdb_answer* a) {
  // Stored first, so that a refusal names the characters that were asked for.
  a->country[0] = c[0], a->country[1] = c[1];
  // Only a request for the initial country can be locked; for the current country the caller
  // passes no lock.
  if (lock == LOCK_COUNTRY) {
    a->status = WLAN_REGDB_ST_NOT_ALLOWED;
    return;
  }
  // Unknown characters are refused for an initial country, while a current country falls back to a
  // world domain.
  if (!chars_known(c)) {
    if (kind == WLAN_REGDB_KIND_INITIAL) {
      a->status = WLAN_REGDB_ST_UNKNOWN_INITIAL;
      return;
    }
    static const uint8_t kWorld[2] = {'0', '0'};
    // A '0' in either place counts as a request for the world domain.
    const bool world = c[0] == '0' || c[1] == '0';
    const uint32_t v = board & BOARD_VALUE_MASK;
    const uint8_t* pair = nullptr;
    // The board may pick the world pair only by a pair id from 96 to 108. 0x0064 selects pair 100;
    // 0x8064 holds a country code and leads to pair 96, as does an id missing from the table.
    if (world && !(board & BOARD_IS_CODE) && v >= PAIR_WORLD && v <= PAIR_WORLD_LAST) pair = pair_row(v);
    if (!pair) pair = pair_row(PAIR_WORLD);
    if (!pair) {
      a->status = WLAN_REGDB_ST_NOT_FOUND;
      return;
    }
    a->status = lookup_bare_pair(pair, kWorld, a);
    // The world rules are in force but the country asked for was not found, and the host learns
    // this from the status.
    if (a->status == WLAN_REGDB_ST_OK && !world) a->status = WLAN_REGDB_ST_UNKNOWN_CURRENT;
    return;
  }
  const uint8_t* row = country_by_chars(c);
  if (!row) {
    a->status = WLAN_REGDB_ST_NOT_FOUND;
    return;
  }
  // A board locked to a pair accepts as initial country only one that uses the same pair.
  if (kind == WLAN_REGDB_KIND_INITIAL && lock == LOCK_PAIR && (board & BOARD_VALUE_MASK) != wlan_get_le16(row + CR_PAIR)) {
    a->status = WLAN_REGDB_ST_NOT_ALLOWED;
    return;
  }
  a->status = lookup_country(row, a);
}

// Code type 1 (initial country): a numeric country code.
void lookup_numeric(uint32_t lock, uint32_t board, uint32_t n, regdb_answer* a) {
  // Kept for the answer; a successful lookup overwrites it with the code of the row it used.
  a->code = n;
  if (lock == LOCK_COUNTRY) {
    a->status = WLAN_REGDB_ST_NOT_ALLOWED;
    return;
  }
  const uint8_t* by_code = country_by_code(n);
  // A code with no row, or whose row has no known lookup characters, counts as not allowed; not
  // found is left for a missing pair.
  if (!by_code || by_code[CR_LOOKUP] == 0 || !chars_known(by_code + CR_LOOKUP)) {
    a->status = WLAN_REGDB_ST_NOT_ALLOWED;
    return;
  }
  // The code is turned into characters and searched again, so the row used is the first with those
  // characters, the same one a request by characters would reach.
  const uint8_t* row = country_by_chars(by_code + CR_LOOKUP);
  if (!row || !pair_row(wlan_get_le16(row + CR_PAIR))) {
    a->status = WLAN_REGDB_ST_NOT_FOUND;
    return;
  }
  if (lock == LOCK_PAIR && (board & BOARD_VALUE_MASK) != wlan_get_le16(row + CR_PAIR)) {
    a->status = WLAN_REGDB_ST_NOT_ALLOWED;
    return;
  }
  a->status = lookup_country(row, a);
}

// Code type 2 (initial country): a pair id.
void lookup_pair_id(uint32_t lock, uint32_t p, regdb_answer* a) {
  a->pair = p;
  // Any board lock refuses a bare pair, since it comes without a country to compare.
  if (lock != LOCK_NONE) {
    a->status = WLAN_REGDB_ST_NOT_ALLOWED;
    return;
  }
  const uint8_t* pair = pair_row(p);
  a->status = pair ? lookup_bare_pair(pair, nullptr, a) : (uint32_t)WLAN_REGDB_ST_NOT_FOUND;
}

// After a failed lookup the event carries only the asked code or pair.
void clear_failed(uint32_t code_type, uint32_t asked, regdb_answer* a) {
  if (a->status == WLAN_REGDB_ST_OK || a->status == WLAN_REGDB_ST_UNKNOWN_CURRENT) return;
  a->code = code_type == WLAN_REGDB_CODE_NUMERIC ? asked : 0;
  a->pair = code_type == WLAN_REGDB_CODE_PAIR ? asked : 0;
  // A request by characters keeps them, so the event can name the country that failed.
  if (code_type != WLAN_REGDB_CODE_CHARS) a->country[0] = a->country[1] = 0;
}

void set_ctl_after(uint32_t mac) {
  const uint8_t ctl = ctl_group_5g();
  // The context holds no 5 GHz group, so the parameter keeps its present value.
  if (ctl == CTL_NONE) return;
  wlan_regdb_set_ctl_param(mac_wal(mac), ctl);
}

constexpr uint32_t wlan_regdb_desc[] = {
    WMITLV_ROW(WMI_REGDB_SET_CURRENT_COUNTRY_CMDID,
               WMITLV_STRUC(WMITLV_TAG_REGDB_SET_CURRENT_COUNTRY_CMD, WMI_REGDB_CURRENT_COUNTRY_CMD_SIZE)),
    WMITLV_ROW(WMI_REGDB_SET_INIT_COUNTRY_CMDID,
               WMITLV_STRUC(WMITLV_TAG_REGDB_SET_INIT_COUNTRY_CMD, WMI_REGDB_INIT_COUNTRY_CMD_SIZE)),
};
// Both commands share one handler, which tells them apart by the command id.
const wmi_dispatch_entry wlan_regdb_rows[] = {
    {wlan_regdb_set_country_cmd_handler, WMI_REGDB_SET_CURRENT_COUNTRY_CMDID, 0},
    {wlan_regdb_set_country_cmd_handler, WMI_REGDB_SET_INIT_COUNTRY_CMDID, 0},
};

}  // namespace

WLAN_DATA wmi_dispatch_table wlan_regdb_dispatch_table =
    wmi_dispatch_table_of(wlan_regdb_rows, WMI_DISPATCH_THREAD_RX, wlan_regdb_desc);

void wlan_regdb_offload_register(void) { _WMI_RegisterDispatchTable(&wlan_regdb_dispatch_table); }

void wlan_regdb_set_ctl_param(wal_pdev* pdev, uint32_t value) {
  wal_set_pdev_param(pdev, WLAN_REGDB_PDEV_PARAM_CTL, value);
}

uint32_t wlan_regdb_offload_send_wmi_reg_rules(const uint8_t country[2], uint32_t status, uint32_t mac,
                                               uint32_t phy_count, uint32_t code, uint32_t pair, uint32_t b1_5g,
                                               uint32_t flags, uint32_t b2_2g, uint32_t bw_2g, uint32_t b2_5g,
                                               uint32_t bw_5g, uint32_t n_2g, uint32_t n_5g,
                                               const halphy_reg_rule_record* rules) {
  const uint32_t n = n_2g + n_5g;
  // The caller must keep the sum of both counts within the rules buffer; the pair lookup tests it
  // first.
  A_ASSERT(n <= WLAN_REGDB_MAX_RULES);
  const uint32_t len = WMI_REGDB_REG_RULES_FIXED_BYTES + WMI_REGDB_REG_RULE_BYTES * n;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_4, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_regdb_offload_send_wmi_reg_rules: no event buffer (MAC %u)", mac);
    return WLAN_REGDB_SEND_NO_BUFFER;
  }
  wmi_tlv_writer w = {ev->payload, len};
  // The fixed size covers two TLV headers, this one and that of the rule array, and neither
  // belongs to the length of the first structure.
  w.tlv(WMITLV_TAG_REGDB_REG_RULES_EVENT, WMI_REGDB_REG_RULES_FIXED_BYTES - 2 * WMITLV_HDR_LEN);
  w.u32(status);
  w.u32(mac);
  // The first character goes into the low byte: 'U', 'S' becomes 0x5355.
  w.u32((uint32_t)country[0] | (uint32_t)country[1] << 8);
  // The order of this list is the order of the words in the event and must match what the host
  // expects.
  for (uint32_t v : {phy_count, code, pair, b1_5g, flags, b2_2g, bw_2g, b2_5g, bw_5g, n_2g, n_5g}) w.u32(v);
  // The array header is written even for zero rules, as after a failed lookup; its length counts
  // the header of each rule.
  w.tlv(WMITLV_TAG_ARRAY_STRUC, WMI_REGDB_REG_RULE_BYTES * n);
  for (uint32_t i = 0; i < n; ++i) {
    const halphy_reg_rule_record& r = rules[i];
    // The start frequency is the low half: 2402 to 2482 MHz gives 0x09b20962.
    const uint32_t w1 = r.start_mhz | (uint32_t)r.end_mhz << 16;
    // Bandwidth takes 16 bits, power and attributes 8 each: 40 MHz with power 30 and no attributes
    // gives 0x001e0028.
    const uint32_t w2 = r.max_bw_mhz | (uint32_t)r.max_power << 16 | (uint32_t)r.attr << 24;
    const uint32_t w3 = r.flags;
    w.tlv(WMITLV_TAG_REGDB_REG_RULE, WMI_REGDB_REG_RULE_BYTES - WMITLV_HDR_LEN);
    w.u32(w1);
    w.u32(w2);
    w.u32(w3);
    WLAN_MSG(MSG_LEGACY_MED, "regdb: rule %u: %#x %#x %#x", i, w1, w2, w3);
  }
  // The buffer is given up here in either case, so it must not be touched afterwards; 0 is
  // returned whatever became of the sending.
  wmi_event_send_or_free(ev, WMI_REGDB_REG_RULES_EVENTID, len);
  return 0;
}

void wlan_regdb_set_country(uint32_t mac, uint32_t kind, uint32_t code_type, const void* value) {
  if (mac > 1 || !value) return;
  // The code type is checked only for an initial country, because a current country is always read
  // as characters.
  if (kind > WLAN_REGDB_KIND_INITIAL || (kind == WLAN_REGDB_KIND_INITIAL && code_type > WLAN_REGDB_CODE_PAIR)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "regdb: MAC %u kind %u code type %u refused", mac, kind, code_type);
    return;
  }
  if (kind == WLAN_REGDB_KIND_CURRENT) code_type = WLAN_REGDB_CODE_CHARS;
  const uint32_t board = board_word(mac);
  uint32_t lock = LOCK_NONE;
  // A value of 0 means that the board names nothing and locks nothing, even with bit 15 set.
  if (kind == WLAN_REGDB_KIND_INITIAL && (board & BOARD_VALUE_MASK))
    lock = (board & BOARD_IS_CODE) ? LOCK_COUNTRY : LOCK_PAIR;
  const uint8_t* v = static_cast<const uint8_t*>(value);
  // Four bytes are read for every code type, so value must point to four readable bytes even when
  // only two characters matter.
  const uint32_t asked = wlan_get_le32(v);
  regdb_answer a = {};
  if (code_type == WLAN_REGDB_CODE_CHARS)
    lookup_chars(kind, lock, board, v, &a);
  else if (code_type == WLAN_REGDB_CODE_NUMERIC)
    lookup_numeric(lock, board, asked, &a);
  else
    lookup_pair_id(lock, asked, &a);
  clear_failed(code_type, asked, &a);
  // The stored country follows what the host was told: when no event could be sent, the old one
  // stays.
  if (report(mac, &a) && g_wlan_dev) memcpy(g_wlan_dev->current_country, a.country, 2);
}

void wlan_regdb_offload_apply_initial(uint32_t mac) {
  if (mac > 1) return;
  const uint32_t board = board_word(mac);
  const uint32_t v = board & BOARD_VALUE_MASK;
  static const uint8_t kUs[2] = {'U', 'S'};
  regdb_answer a = {};
  // The default holds when the board names nothing, or names a code or pair that the tables do not
  // have.
  const uint8_t* chars = kUs;
  const uint8_t* pair = nullptr;
  if (board & BOARD_IS_CODE) {
    const uint8_t* row = country_by_code(v);
    // The code only supplies characters; the row itself is looked up again by them below.
    if (row && row[CR_LOOKUP]) chars = row + CR_LOOKUP;
  } else if (v) {
    pair = pair_row(v);
  }
  if (pair) {
    a.status = lookup_bare_pair(pair, nullptr, &a);
  } else {
    // Set before the lookup so that a failure still reports which country was tried.
    a.country[0] = chars[0], a.country[1] = chars[1];
    const uint8_t* row = chars_known(chars) ? country_by_chars(chars) : nullptr;
    a.status = row ? lookup_country(row, &a) : (uint32_t)WLAN_REGDB_ST_NOT_FOUND;
  }
  // Passing the character type keeps the country name and clears code and pair on failure.
  clear_failed(WLAN_REGDB_CODE_CHARS, 0, &a);
  // Without an event neither the CTL parameter nor the stored countries change.
  if (!report(mac, &a)) return;
  const halphy_bdf_ctx_t* b = g_halphy_bdf_ctx ? g_halphy_bdf_ctx : &halphy_bdf_ctx;
  WLAN_MSG(MSG_LEGACY_HIGH, "regdb: MAC %u CTL groups 5 GHz %#x 2.4 GHz %#x", mac, b->ctl_group_5g, b->ctl_group_2g);
  set_ctl_after(mac);
  // At start-up the current and the initial country are the same; a later country request updates
  // only the current one.
  if (g_wlan_dev) {
    memcpy(g_wlan_dev->current_country, a.country, 2);
    memcpy(g_wlan_dev->initial_country, a.country, 2);
  }
}

void wlan_regdb_set_country_cmd_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "regdb: command %#x without its structure, ignored", cmd_id);
    return;
  }
  const bool current = cmd_id == WMI_REGDB_SET_CURRENT_COUNTRY_CMDID;
  // The row table brings only these two commands here; another id is ignored.
  if (!current && cmd_id != WMI_REGDB_SET_INIT_COUNTRY_CMDID) return;
  const uint32_t pdev_id = wmitlv_word(e, WMI_REGDB_W_PDEV_ID);
  const uint32_t type = current ? 0 : wmitlv_word(e, WMI_REGDB_W_CODE_TYPE);
  uint8_t value[4];
  // Storing the word low byte first puts the characters in order whatever the byte order of the
  // processor: 0x5355 becomes 'U', 'S'.
  wlan_put_le32(value, wmitlv_word(e, current ? WMI_REGDB_W_COUNTRY : WMI_REGDB_W_VALUE));
  WLAN_MSG(MSG_LEGACY_HIGH, "regdb: command %#x pdev %u type %u value %#x", cmd_id, pdev_id, type,
           wlan_get_le32(value));
  // A pdev id that names no MAC of this device changes no country.
  const uint32_t macs = wlan_pdev_id_to_macs(g_wlan_dev, pdev_id);
  if (!macs) {
    WLAN_MSG(MSG_LEGACY_ERROR, "regdb: command %#x pdev id %u names no MAC, refused", cmd_id, pdev_id);
    return;
  }
  for (uint32_t m = 0; m < WAL_MAX_MACS; ++m) {
    // One pdev id can stand for several MACs, each with its own bit: a mask of 3 runs the lookup
    // for MAC 0 and MAC 1, with one event each.
    if (!(macs & (1u << m))) continue;
    wlan_regdb_set_country(m, current ? WLAN_REGDB_KIND_CURRENT : WLAN_REGDB_KIND_INITIAL, type, value);
    // Done inside the loop, because the next MAC's lookup can replace the CTL groups in the shared
    // context.
    set_ctl_after(m);
  }
}

void wlan_regdb_offload_cmd(void* ctx, const wlan_regdb_offload_rec* rec) {
  // The context is only tested for presence; the work uses the record alone.
  if (!ctx || !rec) return;
  WLAN_MSG(MSG_LEGACY_MED, "wlan_regdb_offload_cmd: op %u MAC %u", rec->op, rec->mac);
  if (rec->op == OP_INITIAL) {
    wlan_regdb_offload_apply_initial(rec->mac);
  } else if (rec->op == OP_SET) {
    uint8_t value[4];
    // The record's value gets the same byte layout as in the host command, so both paths share one
    // lookup. Other operations do nothing.
    wlan_put_le32(value, rec->value);
    wlan_regdb_set_country(rec->mac, rec->kind, rec->code_type, value);
  }
}
