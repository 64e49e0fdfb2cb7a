// The host's end of the regulatory commands and the rules event (wmi_host_regdb.h).
#include "wmi/wmi_host_regdb.h"

namespace wmi_host {
namespace {
enum : uint32_t { kTagCurrentCountry = 0x262, kTagInitCountry = 0x263, kTag11dStart = 0x265, kTag11dStop = 0x266 };
}  // namespace

std::vector<uint8_t> build_set_current_country(uint32_t pdev, const char* country) {
  return build_cmd(WMI_SET_CURRENT_COUNTRY_CMDID,
                   TlvWriter().struc(kTagCurrentCountry, {pdev, country_word(country)}).bytes());
}

std::vector<uint8_t> build_set_init_country(uint32_t pdev, uint32_t code_type, uint32_t value) {
  return build_cmd(WMI_SET_INIT_COUNTRY_CMDID,
                   TlvWriter().struc(kTagInitCountry, {pdev, code_type, value}).bytes());
}

std::optional<RegRules> parse_reg_rules(const Event& e, std::string* why) {
  auto fail = [&](const std::string& w) -> std::optional<RegRules> {
    if (why) *why = w;
    return std::nullopt;
  };
  if (e.id != WMI_REG_RULES_EVENTID) return fail("not 0x3a001");
  if (!e.ok) return fail(e.error);
  if (e.tlvs.size() != 2) return fail("two TLVs expected");
  const Tlv& h = e.tlvs[0];
  RegRules r{};
  r.status = h.word(0);
  r.mac = h.word(1);
  const uint32_t c = h.word(2);
  if (c >> 16) return fail("country word's bytes 2 and 3 not zero");
  r.country = std::string{(char)(c & 0xff), (char)(c >> 8 & 0xff)};
  r.phy_count = h.word(3), r.code = h.word(4), r.pair = h.word(5), r.b1_5g = h.word(6), r.flags = h.word(7);
  r.b2_2g = h.word(8), r.bw_2g = h.word(9), r.b2_5g = h.word(10), r.bw_5g = h.word(11);
  r.n_2g = h.word(12), r.n_5g = h.word(13);
  for (const Tlv& t : parse_struc_array(e.tlvs[1])) {
    const uint32_t w1 = t.word(0), w2 = t.word(1), w3 = t.word(2);
    if (w3 >> 16) return fail("rule flags word's upper half not zero");
    r.rules.push_back({w1 & 0xffff, w1 >> 16, w2 & 0xffff, w2 >> 16 & 0xff, w2 >> 24, w3 & 0xffff});
  }
  if (r.rules.size() != r.n_2g + r.n_5g) return fail("rule counts disagree with the rules carried");
  return r;
}

std::vector<uint8_t> build_11d_scan_start(uint32_t vdev_id, uint32_t period_ms) {
  return build_cmd(WMI_11D_SCAN_START_CMDID, TlvWriter().struc(kTag11dStart, {vdev_id, period_ms}).bytes());
}

std::vector<uint8_t> build_11d_scan_stop(uint32_t vdev_id) {
  return build_cmd(WMI_11D_SCAN_STOP_CMDID, TlvWriter().struc(kTag11dStop, {vdev_id}).bytes());
}

std::optional<std::string> parse_11d_new_country(const Event& e) {
  if (e.id != WMI_11D_NEW_COUNTRY_EVENTID || !e.ok || e.tlvs.size() != 1) return std::nullopt;
  const uint32_t w = e.tlvs[0].word(0);
  if (w >> 16) return std::nullopt;
  return std::string{(char)(w & 0xff), (char)(w >> 8 & 0xff)};
}

}  // namespace wmi_host
