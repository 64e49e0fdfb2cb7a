// The built-in regulatory database and its two lookups.
//
// The country table maps a two-letter country code to a pair of regulatory
// domains (one per band); a domain lists up to ten rules of its band's rule
// table. The MAC hardware abstraction's initialisation stores the addresses
// of the tables in use (these built-in ones, or those the regulatory download
// or the board data carries) in halphy_regdb_tables; the lookups read them
// from there, byte by byte, since a downloaded table has no alignment.
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

// Order of the six table pointers of halphy_regdb_tables_t.
enum : uint32_t {
  HALPHY_REGDB_TBL_COUNTRY = 0,
  HALPHY_REGDB_TBL_DOMAIN_PAIR = 1,
  HALPHY_REGDB_TBL_2G_RULES = 2,
  HALPHY_REGDB_TBL_2G_DOMAINS = 3,
  HALPHY_REGDB_TBL_5G_RULES = 4,
  HALPHY_REGDB_TBL_5G_DOMAINS = 5,
};

// Row sizes and the field offsets the lookups read.
enum : uint32_t {
  HALPHY_REGDB_COUNTRY_ROW_BYTES = 14,
  HALPHY_REGDB_COUNTRY_CODE_OFF = 4,
  HALPHY_REGDB_CODE_BYTES = 3,
  HALPHY_REGDB_DOMAIN_ROW_BYTES = 16,
  HALPHY_REGDB_DOMAIN_ATTR_OFF = 3,
  HALPHY_REGDB_DOMAIN_COUNT_OFF = 4,
  HALPHY_REGDB_DOMAIN_RULES_OFF = 6,
  HALPHY_REGDB_DOMAIN_RULES_MAX = 10,
  HALPHY_REGDB_RULE_ROW_BYTES = 10,
  HALPHY_REGDB_PAIR_ROW_BYTES = 4,
  // Rows of the built-in tables.
  HALPHY_REGDB_2G_RULES = 12,
  HALPHY_REGDB_5G_RULES = 81,
  HALPHY_REGDB_2G_DOMAINS = 7,
  HALPHY_REGDB_5G_DOMAINS = 25,
};

// One country row: ISO 3166 numeric code, domain pair index, the code
// (two letters and a NUL) twice, two attribute bytes, two zero bytes.
struct halphy_regdb_country_row {
  uint16_t iso_code;
  uint16_t pair_index;
  char code[HALPHY_REGDB_CODE_BYTES];
  char code_copy[HALPHY_REGDB_CODE_BYTES];
  uint8_t attr[2];
  uint8_t zero[2];
};
static_assert(sizeof(halphy_regdb_country_row) == HALPHY_REGDB_COUNTRY_ROW_BYTES, "a country row is 14 bytes");
static_assert(__builtin_offsetof(halphy_regdb_country_row, code) == HALPHY_REGDB_COUNTRY_CODE_OFF, "the code at 4");
// One domain pair: its id (the country rows name it), the 5 GHz and the
// 2.4 GHz domain index.
struct halphy_regdb_pair_row {
  uint16_t pair_id;
  uint8_t dom5g;
  uint8_t dom2g;
};
static_assert(sizeof(halphy_regdb_pair_row) == HALPHY_REGDB_PAIR_ROW_BYTES, "a pair row is 4 bytes");
// One domain: region code, two bytes, the attribute copied into each of its
// rule records, the rule count, a byte, the rule indices.
struct halphy_regdb_domain_row {
  uint8_t region;
  uint8_t b1, b2;
  uint8_t attr;
  uint8_t rule_count;
  uint8_t b5;
  uint8_t rule[HALPHY_REGDB_DOMAIN_RULES_MAX];
};
static_assert(sizeof(halphy_regdb_domain_row) == HALPHY_REGDB_DOMAIN_ROW_BYTES, "a domain row is 16 bytes");
// One rule: frequency range and widest channel in MHz, maximum power, a
// zero byte, flags.
struct halphy_regdb_rule_row {
  uint16_t start_mhz;
  uint16_t end_mhz;
  uint16_t max_bw_mhz;
  uint8_t max_power;
  uint8_t zero;
  uint16_t flags;
};
static_assert(sizeof(halphy_regdb_rule_row) == HALPHY_REGDB_RULE_ROW_BYTES, "a rule row is 10 bytes");

// The rule record the rule lookup writes (12 bytes).
struct halphy_reg_rule_record {
  uint16_t start_mhz;
  uint16_t end_mhz;
  uint16_t max_bw_mhz;
  uint16_t flags;
  uint8_t max_power;
  uint8_t attr;
  uint8_t pad[2];
};
static_assert(sizeof(halphy_reg_rule_record) == 12, "a rule record is 12 bytes");

extern const halphy_regdb_country_row halphy_regdb_country_table[HALPHY_REGDB_COUNTRIES];
extern const halphy_regdb_pair_row halphy_regdb_domain_pair_table[HALPHY_REGDB_DOMAIN_PAIRS];
extern const halphy_regdb_domain_row halphy_regdb_2g_domain_table[HALPHY_REGDB_2G_DOMAINS];
extern const halphy_regdb_domain_row halphy_regdb_5g_domain_table[HALPHY_REGDB_5G_DOMAINS];
extern const halphy_regdb_rule_row halphy_regdb_2g_rule_table[HALPHY_REGDB_2G_RULES];
extern const halphy_regdb_rule_row halphy_regdb_5g_rule_table[HALPHY_REGDB_5G_RULES];

// Fills `out` with the built-in tables' addresses, the country count (199)
// and the domain pair count; the MAC hardware abstraction's initialisation
// stores this when neither the regulatory download nor the board data
// carries tables.
void halphy_regdb_GetBuiltinTables(halphy_regdb_tables_t* out);

// 1 when a country row's three code bytes equal `code` byte for byte, 0
// otherwise (also with no table or a count of 0).
uint32_t halphy_regdb_IsCountryKnown(const char code[3]);

// Writes *count2g rule records of 2.4 GHz domain `dom2g`, then *count5g of
// 5 GHz domain `dom5g`, one after the other into `out` (room for both counts
// is the caller's). Record k of a domain is the rule its row names at rule
// position k, with the domain's attribute byte. A count above the ten rule
// positions of a row, or a domain or rule index outside a built-in table,
// is refused: logged, and that band's count set to 0 with nothing written.
void halphy_regdb_GetRegRules(uint32_t dom2g, uint32_t dom5g, halphy_reg_rule_record* out, uint16_t* count2g,
                              uint16_t* count5g);
