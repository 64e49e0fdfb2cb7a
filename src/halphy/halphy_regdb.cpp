// The built-in regulatory database and its two lookups: whether a country
// code is known, and the expansion of a pair of regulatory domains into the
// rule records of both bands. The tables in use are those whose addresses
// the MAC hardware abstraction's initialisation stored in
// halphy_regdb_tables; they are read byte by byte through the row layouts of
// halphy_regdb.h, because a downloaded table need not be aligned.
#include "halphy/halphy_regdb.h"

#include <string.h>

#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

WLAN_BSS halphy_regdb_tables_t halphy_regdb_tables;

// Countries: ISO 3166 numeric code, domain pair, the two-letter code twice.
const halphy_regdb_country_row halphy_regdb_country_table[HALPHY_REGDB_COUNTRIES] = {
    {4, 2, "AF", "AF", {0x28, 0xa0}, {0, 0}}, {8, 2, "AL", "AL", {0x28, 0xa0}, {0, 0}}, {12, 2, "DZ", "DZ", {0x28, 0xa0}, {0, 0}},
    {16, 1, "AS", "AS", {0x28, 0xa0}, {0, 0}}, {20, 2, "AD", "AD", {0x28, 0xa0}, {0, 0}}, {24, 2, "AO", "AO", {0x28, 0xa0}, {0, 0}},
    {28, 1, "AG", "AG", {0x28, 0xa0}, {0, 0}}, {32, 1, "AR", "AR", {0x28, 0xa0}, {0, 0}}, {51, 2, "AM", "AM", {0x28, 0xa0}, {0, 0}},
    {36, 7, "AU", "AU", {0x28, 0xa0}, {0, 0}}, {40, 2, "AT", "AT", {0x28, 0xa0}, {0, 0}}, {31, 2, "AZ", "AZ", {0x28, 0xa0}, {0, 0}},
    {44, 1, "BS", "BS", {0x28, 0xa0}, {0, 0}}, {48, 2, "BH", "BH", {0x28, 0xa0}, {0, 0}}, {50, 0, "BD", "BD", {0x28, 0xa0}, {0, 0}},
    {52, 1, "BB", "BB", {0x28, 0xa0}, {0, 0}}, {112, 2, "BY", "BY", {0x28, 0xa0}, {0, 0}}, {56, 2, "BE", "BE", {0x28, 0xa0}, {0, 0}},
    {84, 1, "BZ", "BZ", {0x28, 0xa0}, {0, 0}}, {204, 2, "BJ", "BJ", {0x28, 0xa0}, {0, 0}}, {60, 1, "BM", "BM", {0x28, 0xa0}, {0, 0}},
    {64, 2, "BT", "BT", {0x28, 0xa0}, {0, 0}}, {68, 0, "BO", "BO", {0x28, 0xa0}, {0, 0}}, {70, 2, "BA", "BA", {0x28, 0xa0}, {0, 0}},
    {72, 2, "BW", "BW", {0x28, 0xa0}, {0, 0}}, {76, 1, "BR", "BR", {0x28, 0xa0}, {0, 0}}, {96, 2, "BN", "BN", {0x28, 0xa0}, {0, 0}},
    {100, 2, "BG", "BG", {0x28, 0xa0}, {0, 0}}, {854, 2, "BF", "BF", {0x28, 0xa0}, {0, 0}}, {108, 2, "BI", "BI", {0x28, 0xa0}, {0, 0}},
    {116, 2, "KH", "KH", {0x28, 0xa0}, {0, 0}}, {120, 2, "CM", "CM", {0x28, 0xa0}, {0, 0}}, {124, 1, "CA", "CA", {0x28, 0xa0}, {0, 0}},
    {132, 2, "CV", "CV", {0x28, 0xa0}, {0, 0}}, {136, 1, "KY", "KY", {0x28, 0xa0}, {0, 0}}, {140, 2, "CF", "CF", {0x28, 0xa0}, {0, 0}},
    {148, 2, "TD", "TD", {0x28, 0xa0}, {0, 0}}, {152, 1, "CL", "CL", {0x28, 0xa0}, {0, 0}}, {156, 5, "CN", "CN", {0x28, 0xa0}, {0, 0}},
    {170, 1, "CO", "CO", {0x28, 0xa0}, {0, 0}}, {174, 2, "KM", "KM", {0x28, 0xa0}, {0, 0}}, {178, 2, "CG", "CG", {0x28, 0xa0}, {0, 0}},
    {180, 2, "CD", "CD", {0x28, 0xa0}, {0, 0}}, {188, 1, "CR", "CR", {0x28, 0xa0}, {0, 0}}, {384, 2, "CI", "CI", {0x28, 0xa0}, {0, 0}},
    {191, 2, "HR", "HR", {0x28, 0xa0}, {0, 0}}, {192, 2, "CU", "CU", {0x28, 0xa0}, {0, 0}}, {196, 2, "CY", "CY", {0x28, 0xa0}, {0, 0}},
    {203, 2, "CZ", "CZ", {0x28, 0xa0}, {0, 0}}, {208, 2, "DK", "DK", {0x28, 0xa0}, {0, 0}}, {262, 2, "DJ", "DJ", {0x28, 0xa0}, {0, 0}},
    {212, 1, "DM", "DM", {0x28, 0xa0}, {0, 0}}, {214, 1, "DO", "DO", {0x28, 0xa0}, {0, 0}}, {218, 1, "EC", "EC", {0x28, 0xa0}, {0, 0}},
    {818, 2, "EG", "EG", {0x28, 0xa0}, {0, 0}}, {222, 1, "SV", "SV", {0x28, 0xa0}, {0, 0}}, {226, 2, "GQ", "GQ", {0x28, 0xa0}, {0, 0}},
    {232, 2, "ER", "ER", {0x28, 0xa0}, {0, 0}}, {233, 2, "EE", "EE", {0x28, 0xa0}, {0, 0}}, {748, 2, "SZ", "SZ", {0x28, 0xa0}, {0, 0}},
    {231, 2, "ET", "ET", {0x28, 0xa0}, {0, 0}}, {242, 2, "FJ", "FJ", {0x28, 0xa0}, {0, 0}}, {246, 2, "FI", "FI", {0x28, 0xa0}, {0, 0}},
    {250, 2, "FR", "FR", {0x28, 0xa0}, {0, 0}}, {254, 2, "GF", "GF", {0x28, 0xa0}, {0, 0}}, {258, 2, "PF", "PF", {0x28, 0xa0}, {0, 0}},
    {266, 2, "GA", "GA", {0x28, 0xa0}, {0, 0}}, {270, 2, "GM", "GM", {0x28, 0xa0}, {0, 0}}, {268, 2, "GE", "GE", {0x28, 0xa0}, {0, 0}},
    {276, 2, "DE", "DE", {0x28, 0xa0}, {0, 0}}, {288, 2, "GH", "GH", {0x28, 0xa0}, {0, 0}}, {300, 2, "GR", "GR", {0x28, 0xa0}, {0, 0}},
    {308, 1, "GD", "GD", {0x28, 0xa0}, {0, 0}}, {312, 2, "GP", "GP", {0x28, 0xa0}, {0, 0}}, {316, 1, "GU", "GU", {0x28, 0xa0}, {0, 0}},
    {320, 1, "GT", "GT", {0x28, 0xa0}, {0, 0}}, {324, 2, "GN", "GN", {0x28, 0xa0}, {0, 0}}, {624, 2, "GW", "GW", {0x28, 0xa0}, {0, 0}},
    {328, 0, "GY", "GY", {0x28, 0xa0}, {0, 0}}, {332, 1, "HT", "HT", {0x28, 0xa0}, {0, 0}}, {340, 1, "HN", "HN", {0x28, 0xa0}, {0, 0}},
    {344, 0, "HK", "HK", {0x28, 0xa0}, {0, 0}}, {348, 2, "HU", "HU", {0x28, 0xa0}, {0, 0}}, {352, 2, "IS", "IS", {0x28, 0xa0}, {0, 0}},
    {356, 6, "IN", "IN", {0x28, 0xa0}, {0, 0}}, {360, 0, "ID", "ID", {0x28, 0xa0}, {0, 0}}, {364, 2, "IR", "IR", {0x28, 0xa0}, {0, 0}},
    {368, 2, "IQ", "IQ", {0x28, 0xa0}, {0, 0}}, {372, 2, "IE", "IE", {0x28, 0xa0}, {0, 0}}, {376, 2, "IL", "IL", {0x28, 0xa0}, {0, 0}},
    {380, 2, "IT", "IT", {0x28, 0xa0}, {0, 0}}, {388, 1, "JM", "JM", {0x28, 0xa0}, {0, 0}}, {392, 3, "JP", "JP", {0x28, 0xa0}, {0, 0}},
    {400, 2, "JO", "JO", {0x28, 0xa0}, {0, 0}}, {398, 2, "KZ", "KZ", {0x28, 0xa0}, {0, 0}}, {404, 2, "KE", "KE", {0x28, 0xa0}, {0, 0}},
    {408, 4, "KP", "KP", {0x28, 0xa0}, {0, 0}}, {410, 4, "KR", "KR", {0x28, 0xa0}, {0, 0}}, {414, 2, "KW", "KW", {0x28, 0xa0}, {0, 0}},
    {417, 2, "KG", "KG", {0x28, 0xa0}, {0, 0}}, {418, 2, "LA", "LA", {0x28, 0xa0}, {0, 0}}, {428, 2, "LV", "LV", {0x28, 0xa0}, {0, 0}},
    {422, 2, "LB", "LB", {0x28, 0xa0}, {0, 0}}, {426, 2, "LS", "LS", {0x28, 0xa0}, {0, 0}}, {430, 2, "LR", "LR", {0x28, 0xa0}, {0, 0}},
    {434, 2, "LY", "LY", {0x28, 0xa0}, {0, 0}}, {438, 2, "LI", "LI", {0x28, 0xa0}, {0, 0}}, {440, 2, "LT", "LT", {0x28, 0xa0}, {0, 0}},
    {442, 2, "LU", "LU", {0x28, 0xa0}, {0, 0}}, {446, 0, "MO", "MO", {0x28, 0xa0}, {0, 0}}, {450, 2, "MG", "MG", {0x28, 0xa0}, {0, 0}},
    {454, 2, "MW", "MW", {0x28, 0xa0}, {0, 0}}, {458, 0, "MY", "MY", {0x28, 0xa0}, {0, 0}}, {462, 2, "MV", "MV", {0x28, 0xa0}, {0, 0}},
    {466, 2, "ML", "ML", {0x28, 0xa0}, {0, 0}}, {470, 2, "MT", "MT", {0x28, 0xa0}, {0, 0}}, {584, 1, "MH", "MH", {0x28, 0xa0}, {0, 0}},
    {478, 2, "MR", "MR", {0x28, 0xa0}, {0, 0}}, {480, 2, "MU", "MU", {0x28, 0xa0}, {0, 0}}, {484, 1, "MX", "MX", {0x28, 0xa0}, {0, 0}},
    {583, 1, "FM", "FM", {0x28, 0xa0}, {0, 0}}, {498, 2, "MD", "MD", {0x28, 0xa0}, {0, 0}}, {492, 2, "MC", "MC", {0x28, 0xa0}, {0, 0}},
    {496, 2, "MN", "MN", {0x28, 0xa0}, {0, 0}}, {499, 2, "ME", "ME", {0x28, 0xa0}, {0, 0}}, {504, 2, "MA", "MA", {0x28, 0xa0}, {0, 0}},
    {508, 2, "MZ", "MZ", {0x28, 0xa0}, {0, 0}}, {104, 2, "MM", "MM", {0x28, 0xa0}, {0, 0}}, {516, 2, "NA", "NA", {0x28, 0xa0}, {0, 0}},
    {524, 0, "NP", "NP", {0x28, 0xa0}, {0, 0}}, {528, 2, "NL", "NL", {0x28, 0xa0}, {0, 0}}, {540, 2, "NC", "NC", {0x28, 0xa0}, {0, 0}},
    {554, 7, "NZ", "NZ", {0x28, 0xa0}, {0, 0}}, {558, 1, "NI", "NI", {0x28, 0xa0}, {0, 0}}, {562, 2, "NE", "NE", {0x28, 0xa0}, {0, 0}},
    {566, 2, "NG", "NG", {0x28, 0xa0}, {0, 0}}, {807, 2, "MK", "MK", {0x28, 0xa0}, {0, 0}}, {578, 2, "NO", "NO", {0x28, 0xa0}, {0, 0}},
    {512, 2, "OM", "OM", {0x28, 0xa0}, {0, 0}}, {586, 0, "PK", "PK", {0x28, 0xa0}, {0, 0}}, {585, 1, "PW", "PW", {0x28, 0xa0}, {0, 0}},
    {591, 1, "PA", "PA", {0x28, 0xa0}, {0, 0}}, {598, 7, "PG", "PG", {0x28, 0xa0}, {0, 0}}, {600, 1, "PY", "PY", {0x28, 0xa0}, {0, 0}},
    {604, 1, "PE", "PE", {0x28, 0xa0}, {0, 0}}, {608, 1, "PH", "PH", {0x28, 0xa0}, {0, 0}}, {616, 2, "PL", "PL", {0x28, 0xa0}, {0, 0}},
    {620, 2, "PT", "PT", {0x28, 0xa0}, {0, 0}}, {630, 1, "PR", "PR", {0x28, 0xa0}, {0, 0}}, {634, 2, "QA", "QA", {0x28, 0xa0}, {0, 0}},
    {642, 2, "RO", "RO", {0x28, 0xa0}, {0, 0}}, {643, 8, "RU", "RU", {0x28, 0xa0}, {0, 0}}, {646, 2, "RW", "RW", {0x28, 0xa0}, {0, 0}},
    {659, 1, "KN", "KN", {0x28, 0xa0}, {0, 0}}, {662, 1, "LC", "LC", {0x28, 0xa0}, {0, 0}}, {670, 1, "VC", "VC", {0x28, 0xa0}, {0, 0}},
    {882, 7, "WS", "WS", {0x28, 0xa0}, {0, 0}}, {674, 2, "SM", "SM", {0x28, 0xa0}, {0, 0}}, {682, 2, "SA", "SA", {0x28, 0xa0}, {0, 0}},
    {686, 2, "SN", "SN", {0x28, 0xa0}, {0, 0}}, {688, 2, "RS", "RS", {0x28, 0xa0}, {0, 0}}, {690, 2, "SC", "SC", {0x28, 0xa0}, {0, 0}},
    {694, 2, "SL", "SL", {0x28, 0xa0}, {0, 0}}, {702, 0, "SG", "SG", {0x28, 0xa0}, {0, 0}}, {703, 2, "SK", "SK", {0x28, 0xa0}, {0, 0}},
    {705, 2, "SI", "SI", {0x28, 0xa0}, {0, 0}}, {90, 7, "SB", "SB", {0x28, 0xa0}, {0, 0}}, {706, 2, "SO", "SO", {0x28, 0xa0}, {0, 0}},
    {710, 2, "ZA", "ZA", {0x28, 0xa0}, {0, 0}}, {724, 2, "ES", "ES", {0x28, 0xa0}, {0, 0}}, {144, 0, "LK", "LK", {0x28, 0xa0}, {0, 0}},
    {729, 2, "SD", "SD", {0x28, 0xa0}, {0, 0}}, {740, 1, "SR", "SR", {0x28, 0xa0}, {0, 0}}, {752, 2, "SE", "SE", {0x28, 0xa0}, {0, 0}},
    {756, 2, "CH", "CH", {0x28, 0xa0}, {0, 0}}, {760, 2, "SY", "SY", {0x28, 0xa0}, {0, 0}}, {158, 9, "TW", "TW", {0x28, 0xa0}, {0, 0}},
    {762, 2, "TJ", "TJ", {0x28, 0xa0}, {0, 0}}, {834, 2, "TZ", "TZ", {0x28, 0xa0}, {0, 0}}, {764, 0, "TH", "TH", {0x28, 0xa0}, {0, 0}},
    {768, 2, "TG", "TG", {0x28, 0xa0}, {0, 0}}, {776, 7, "TO", "TO", {0x28, 0xa0}, {0, 0}}, {780, 1, "TT", "TT", {0x28, 0xa0}, {0, 0}},
    {788, 2, "TN", "TN", {0x28, 0xa0}, {0, 0}}, {792, 2, "TR", "TR", {0x28, 0xa0}, {0, 0}}, {795, 2, "TM", "TM", {0x28, 0xa0}, {0, 0}},
    {800, 2, "UG", "UG", {0x28, 0xa0}, {0, 0}}, {804, 2, "UA", "UA", {0x28, 0xa0}, {0, 0}}, {784, 2, "AE", "AE", {0x28, 0xa0}, {0, 0}},
    {826, 2, "GB", "GB", {0x28, 0xa0}, {0, 0}}, {840, 1, "US", "US", {0x28, 0xa0}, {0, 0}}, {858, 1, "UY", "UY", {0x28, 0xa0}, {0, 0}},
    {860, 2, "UZ", "UZ", {0x28, 0xa0}, {0, 0}}, {548, 7, "VU", "VU", {0x28, 0xa0}, {0, 0}}, {862, 1, "VE", "VE", {0x28, 0xa0}, {0, 0}},
    {704, 0, "VN", "VN", {0x28, 0xa0}, {0, 0}}, {887, 2, "YE", "YE", {0x28, 0xa0}, {0, 0}}, {894, 2, "ZM", "ZM", {0x28, 0xa0}, {0, 0}},
    {716, 2, "ZW", "ZW", {0x28, 0xa0}, {0, 0}},
};

// 2.4 GHz rules: start, end and widest channel (MHz), maximum power, 0, flags.
const halphy_regdb_rule_row halphy_regdb_2g_rule_table[HALPHY_REGDB_2G_RULES] = {
    {2402, 2472, 40, 30, 0, 0}, {2457, 2477, 20, 20, 0, 2}, {2474, 2494, 20, 23, 0, 64},
    {2402, 2482, 40, 20, 0, 0}, {2402, 2482, 40, 23, 0, 0}, {2402, 2472, 40, 20, 0, 0},
    {2402, 2472, 40, 23, 0, 0}, {2402, 2462, 40, 30, 0, 0}, {2457, 2482, 20, 20, 0, 2},
    {2474, 2494, 20, 20, 0, 66}, {2402, 2482, 40, 27, 0, 0}, {2412, 2462, 40, 30, 0, 2},
};

// 5 GHz rules, as the 2.4 GHz ones (flags 0x10: radar detection, 0x20: indoor only).
const halphy_regdb_rule_row halphy_regdb_5g_rule_table[HALPHY_REGDB_5G_RULES] = {
    {4910, 4990, 20, 20, 0, 0x0}, {5170, 5250, 80, 23, 0, 0x0}, {4910, 4990, 20, 17, 0, 0x0},
    {5030, 5090, 20, 20, 0, 0x0}, {5170, 5250, 20, 23, 0, 0x0}, {5250, 5330, 20, 17, 0, 0x10},
    {5490, 5730, 20, 20, 0, 0x10}, {5735, 5835, 20, 23, 0, 0x0}, {5170, 5330, 20, 17, 0, 0x0},
    {5490, 5710, 20, 20, 0, 0x10}, {5735, 5875, 20, 23, 0, 0x0}, {5150, 5350, 20, 17, 0, 0x10},
    {5470, 5725, 20, 20, 0, 0x10}, {5725, 5850, 20, 23, 0, 0x0}, {5850, 5925, 20, 17, 0, 0x20},
    {4910, 4990, 40, 20, 0, 0x0}, {5030, 5090, 40, 23, 0, 0x0}, {5170, 5250, 40, 17, 0, 0x0},
    {5250, 5330, 40, 20, 0, 0x10}, {5490, 5730, 40, 23, 0, 0x10}, {5735, 5835, 40, 17, 0, 0x0},
    {5170, 5330, 40, 20, 0, 0x0}, {5490, 5710, 40, 23, 0, 0x10}, {5735, 5875, 40, 17, 0, 0x0},
    {5150, 5350, 40, 20, 0, 0x10}, {5470, 5725, 40, 23, 0, 0x10}, {5725, 5850, 40, 17, 0, 0x0},
    {5850, 5925, 40, 20, 0, 0x20}, {4910, 4990, 80, 23, 0, 0x0}, {5170, 5250, 80, 20, 0, 0x0},
    {5250, 5330, 80, 23, 0, 0x10}, {5490, 5730, 80, 17, 0, 0x10}, {5735, 5835, 80, 20, 0, 0x0},
    {5170, 5330, 80, 23, 0, 0x0}, {5490, 5710, 80, 17, 0, 0x10}, {5735, 5875, 80, 20, 0, 0x0},
    {5150, 5350, 80, 23, 0, 0x10}, {5470, 5725, 80, 17, 0, 0x10}, {5725, 5850, 80, 20, 0, 0x0},
    {5490, 5730, 160, 20, 0, 0x10}, {5170, 5330, 160, 17, 0, 0x0}, {5490, 5710, 160, 20, 0, 0x10},
    {5150, 5350, 160, 17, 0, 0x10}, {5470, 5725, 160, 20, 0, 0x10}, {4910, 4990, 20, 23, 0, 0x0},
    {5030, 5090, 20, 24, 0, 0x0}, {5170, 5250, 20, 20, 0, 0x0}, {5250, 5330, 20, 23, 0, 0x10},
    {5490, 5730, 20, 24, 0, 0x10}, {5735, 5835, 20, 20, 0, 0x0}, {5170, 5330, 20, 23, 0, 0x0},
    {5490, 5710, 20, 24, 0, 0x10}, {5735, 5875, 20, 20, 0, 0x0}, {5150, 5350, 20, 23, 0, 0x10},
    {5470, 5725, 20, 24, 0, 0x10}, {5725, 5850, 20, 20, 0, 0x0}, {5850, 5925, 20, 23, 0, 0x20},
    {4910, 4990, 40, 24, 0, 0x0}, {5030, 5090, 40, 20, 0, 0x0}, {5170, 5250, 40, 23, 0, 0x0},
    {5250, 5330, 40, 24, 0, 0x10}, {5490, 5730, 40, 20, 0, 0x10}, {5735, 5835, 40, 23, 0, 0x0},
    {5170, 5330, 40, 24, 0, 0x0}, {5490, 5710, 40, 20, 0, 0x10}, {5735, 5875, 40, 23, 0, 0x0},
    {5150, 5350, 40, 24, 0, 0x10}, {5470, 5725, 40, 20, 0, 0x10}, {5725, 5850, 40, 23, 0, 0x0},
    {5850, 5925, 40, 24, 0, 0x20}, {4910, 4990, 80, 20, 0, 0x0}, {5170, 5250, 80, 24, 0, 0x0},
    {5250, 5330, 80, 20, 0, 0x10}, {5490, 5730, 80, 23, 0, 0x10}, {5735, 5835, 80, 24, 0, 0x0},
    {5170, 5330, 80, 20, 0, 0x0}, {5490, 5710, 80, 23, 0, 0x10}, {5735, 5875, 80, 24, 0, 0x0},
    {5150, 5350, 80, 20, 0, 0x10}, {5470, 5725, 80, 23, 0, 0x10}, {5725, 5850, 80, 24, 0, 0x0},
};

// 2.4 GHz domains: region code, two bytes, rule attribute, rule count, a byte, rule indices.
const halphy_regdb_domain_row halphy_regdb_2g_domain_table[HALPHY_REGDB_2G_DOMAINS] = {
    {0x10, 0, 0, 0, 2, 0, {6, 8, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0x10, 0, 0, 1, 1, 0, {10, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0x30, 0, 0, 2, 1, 0, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0x40, 0, 0, 3, 2, 0, {4, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0x30, 0, 0, 4, 1, 0, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0x10, 0, 0, 5, 2, 0, {6, 10, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0xff, 0, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

// 5 GHz domains, as the 2.4 GHz ones.
const halphy_regdb_domain_row halphy_regdb_5g_domain_table[HALPHY_REGDB_5G_DOMAINS] = {
    {0x10, 0, 0, 0, 4, 0, {2, 3, 4, 5, 0, 0, 0, 0, 0, 0}},
    {0x30, 0, 0, 1, 2, 0, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0x40, 0, 0, 2, 4, 0, {14, 23, 32, 41, 0, 0, 0, 0, 0, 0}},
    {0x10, 0, 0, 3, 5, 0, {21, 30, 39, 48, 57, 0, 0, 0, 0, 0}},
    {0x30, 0, 0, 4, 6, 0, {28, 37, 46, 55, 64, 73, 0, 0, 0, 0}},
    {0x40, 0, 0, 5, 7, 0, {35, 44, 53, 62, 71, 80, 8, 0, 0, 0}},
    {0x10, 0, 0, 0, 8, 0, {42, 51, 60, 69, 78, 6, 15, 24, 0, 0}},
    {0x30, 0, 0, 1, 9, 0, {49, 58, 67, 76, 4, 13, 22, 31, 40, 0}},
    {0x40, 0, 0, 2, 10, 0, {56, 65, 74, 2, 11, 20, 29, 38, 47, 56}},
    {0x10, 0, 0, 3, 2, 0, {63, 72, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0x30, 0, 0, 4, 3, 0, {70, 79, 7, 0, 0, 0, 0, 0, 0, 0}},
    {0x40, 0, 0, 5, 4, 0, {77, 5, 14, 23, 0, 0, 0, 0, 0, 0}},
    {0x10, 0, 0, 0, 5, 0, {3, 12, 21, 30, 39, 0, 0, 0, 0, 0}},
    {0x30, 0, 0, 1, 6, 0, {10, 19, 28, 37, 46, 55, 0, 0, 0, 0}},
    {0x40, 0, 0, 2, 7, 0, {17, 26, 35, 44, 53, 62, 71, 0, 0, 0}},
    {0x10, 0, 0, 3, 8, 0, {24, 33, 42, 51, 60, 69, 78, 6, 0, 0}},
    {0x30, 0, 0, 4, 9, 0, {31, 40, 49, 58, 67, 76, 4, 13, 22, 0}},
    {0x40, 0, 0, 5, 10, 0, {38, 47, 56, 65, 74, 2, 11, 20, 29, 38}},
    {0x10, 0, 0, 0, 2, 0, {45, 54, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0x30, 0, 0, 1, 3, 0, {52, 61, 70, 0, 0, 0, 0, 0, 0, 0}},
    {0x40, 0, 0, 2, 4, 0, {59, 68, 77, 5, 0, 0, 0, 0, 0, 0}},
    {0x10, 0, 0, 3, 5, 0, {66, 75, 3, 12, 21, 0, 0, 0, 0, 0}},
    {0x30, 0, 0, 4, 6, 0, {73, 1, 10, 19, 28, 37, 0, 0, 0, 0}},
    {0x40, 0, 0, 5, 7, 0, {80, 8, 17, 26, 35, 44, 53, 0, 0, 0}},
    {0x10, 0, 0, 0, 8, 0, {6, 15, 24, 33, 42, 51, 60, 69, 0, 0}},
};

// Domain pairs: pair id, 5 GHz domain, 2.4 GHz domain.
const halphy_regdb_pair_row halphy_regdb_domain_pair_table[HALPHY_REGDB_DOMAIN_PAIRS] = {
    {0, 0, 0}, {1, 2, 1}, {2, 3, 2}, {3, 4, 3}, {4, 5, 4}, {5, 6, 2}, {6, 7, 1}, {7, 8, 5},
    {8, 9, 2}, {9, 10, 1}, {10, 10, 4}, {11, 11, 5}, {12, 12, 0}, {13, 13, 1}, {14, 14, 2}, {15, 15, 3},
    {16, 16, 4}, {17, 17, 5}, {18, 18, 0}, {19, 19, 1}, {20, 20, 2}, {21, 21, 3}, {22, 22, 4}, {23, 23, 5},
    {24, 24, 0}, {25, 0, 1}, {26, 1, 2}, {27, 2, 3}, {28, 3, 4}, {29, 4, 5}, {30, 5, 0}, {31, 6, 1},
    {32, 7, 2}, {33, 8, 3}, {34, 9, 4}, {35, 10, 5}, {36, 11, 0}, {37, 12, 1}, {38, 13, 2}, {39, 14, 3},
    {40, 15, 4}, {41, 16, 5}, {42, 17, 0}, {43, 18, 1}, {44, 19, 2}, {45, 20, 3}, {46, 21, 4}, {47, 22, 5},
    {48, 23, 0}, {49, 24, 1}, {50, 0, 2}, {51, 1, 3}, {52, 2, 4}, {53, 3, 5}, {54, 4, 0}, {55, 5, 1},
    {56, 6, 2}, {57, 7, 3}, {58, 8, 4}, {59, 9, 5}, {60, 10, 0}, {61, 11, 1}, {62, 12, 2}, {63, 13, 3},
    {64, 14, 4}, {65, 15, 5}, {66, 16, 0}, {67, 17, 1}, {68, 18, 2}, {69, 19, 3}, {70, 20, 4}, {71, 21, 5},
    {72, 22, 0}, {73, 23, 1}, {74, 24, 2},
};

void halphy_regdb_GetBuiltinTables(halphy_regdb_tables_t* out) {
  *out = {};
  out->table[HALPHY_REGDB_TBL_COUNTRY] = halphy_regdb_country_table;
  out->table[HALPHY_REGDB_TBL_DOMAIN_PAIR] = halphy_regdb_domain_pair_table;
  out->table[HALPHY_REGDB_TBL_2G_RULES] = halphy_regdb_2g_rule_table;
  out->table[HALPHY_REGDB_TBL_2G_DOMAINS] = halphy_regdb_2g_domain_table;
  out->table[HALPHY_REGDB_TBL_5G_RULES] = halphy_regdb_5g_rule_table;
  out->table[HALPHY_REGDB_TBL_5G_DOMAINS] = halphy_regdb_5g_domain_table;
  out->country_count = HALPHY_REGDB_COUNTRIES;
  out->pair_count = HALPHY_REGDB_DOMAIN_PAIRS;
}

uint32_t halphy_regdb_IsCountryKnown(const char code[3]) {
  const auto* rows = static_cast<const uint8_t*>(halphy_regdb_tables.table[HALPHY_REGDB_TBL_COUNTRY]);
  if (!rows || !code) return 0;
  for (uint32_t i = 0; i < halphy_regdb_tables.country_count; ++i) {
    const uint8_t* row = rows + i * HALPHY_REGDB_COUNTRY_ROW_BYTES;
    if (memcmp(row + HALPHY_REGDB_COUNTRY_CODE_OFF, code, HALPHY_REGDB_CODE_BYTES) == 0) return 1;
  }
  return 0;
}

namespace {
// One band's tables: the domain and rule rows, and their row counts when
// they are the built-in tables (0: a downloaded table of unknown length,
// bounded only by its u8 indices).
struct regdb_band {
  const uint8_t* domains;
  const uint8_t* rules;
  uint32_t domain_rows;
  uint32_t rule_rows;
};

regdb_band band_tables(bool is_2g) {
  const halphy_regdb_tables_t& t = halphy_regdb_tables;
  regdb_band b{};
  b.domains = static_cast<const uint8_t*>(t.table[is_2g ? HALPHY_REGDB_TBL_2G_DOMAINS : HALPHY_REGDB_TBL_5G_DOMAINS]);
  b.rules = static_cast<const uint8_t*>(t.table[is_2g ? HALPHY_REGDB_TBL_2G_RULES : HALPHY_REGDB_TBL_5G_RULES]);
  const void* builtin_domains = is_2g ? (const void*)halphy_regdb_2g_domain_table : (const void*)halphy_regdb_5g_domain_table;
  const void* builtin_rules = is_2g ? (const void*)halphy_regdb_2g_rule_table : (const void*)halphy_regdb_5g_rule_table;
  b.domain_rows = b.domains == builtin_domains ? (uint32_t)(is_2g ? HALPHY_REGDB_2G_DOMAINS : HALPHY_REGDB_5G_DOMAINS) : 0u;
  b.rule_rows = b.rules == builtin_rules ? (uint32_t)(is_2g ? HALPHY_REGDB_2G_RULES : HALPHY_REGDB_5G_RULES) : 0u;
  return b;
}

// Writes the `count` rule records of domain `dom` of one band at `out`;
// false (nothing written) when the domain, the count or a rule index is
// outside the tables.
bool expand_domain(bool is_2g, uint32_t dom, uint32_t count, halphy_reg_rule_record* out) {
  const regdb_band b = band_tables(is_2g);
  constexpr uint32_t kU8Rows = 256;  // domain and rule indices of the tables are bytes
  const uint32_t domain_rows = b.domain_rows ? b.domain_rows : (uint32_t)kU8Rows;
  if (!b.domains || !b.rules || dom >= domain_rows || count > HALPHY_REGDB_DOMAIN_RULES_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "regdb: band %u domain %u count %u refused", is_2g ? 2u : 5u, dom, count);
    return false;
  }
  const uint8_t* row = b.domains + dom * HALPHY_REGDB_DOMAIN_ROW_BYTES;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t r = row[HALPHY_REGDB_DOMAIN_RULES_OFF + k];
    if (b.rule_rows && r >= b.rule_rows) {
      WLAN_MSG(MSG_LEGACY_ERROR, "regdb: band %u domain %u rule index %u refused", is_2g ? 2u : 5u, dom, r);
      return false;
    }
  }
  const uint8_t attr = row[HALPHY_REGDB_DOMAIN_ATTR_OFF];
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* rule = b.rules + row[HALPHY_REGDB_DOMAIN_RULES_OFF + k] * HALPHY_REGDB_RULE_ROW_BYTES;
    halphy_reg_rule_record& rec = out[k];
    rec = {};
    rec.start_mhz = wlan_get_le16(rule + __builtin_offsetof(halphy_regdb_rule_row, start_mhz));
    rec.end_mhz = wlan_get_le16(rule + __builtin_offsetof(halphy_regdb_rule_row, end_mhz));
    rec.max_bw_mhz = wlan_get_le16(rule + __builtin_offsetof(halphy_regdb_rule_row, max_bw_mhz));
    rec.flags = wlan_get_le16(rule + __builtin_offsetof(halphy_regdb_rule_row, flags));
    rec.max_power = rule[__builtin_offsetof(halphy_regdb_rule_row, max_power)];
    rec.attr = attr;
  }
  return true;
}
}  // namespace

void halphy_regdb_GetRegRules(uint32_t dom2g, uint32_t dom5g, halphy_reg_rule_record* out, uint16_t* count2g,
                              uint16_t* count5g) {
  if (!out || !count2g || !count5g) return;
  if (*count2g && !expand_domain(true, dom2g, *count2g, out)) *count2g = 0;
  if (*count5g && !expand_domain(false, dom5g, *count5g, out + *count2g)) *count5g = 0;
}
