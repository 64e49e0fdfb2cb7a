#include "wmi/wmi_host_conn_cfg.h"

#include <algorithm>
#include <cstring>

namespace wmi_host {
namespace {
void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = (uint8_t)(v >> (8 * i));
}
void copy(std::vector<uint8_t>& b, size_t off, const std::vector<uint8_t>& v, size_t max) {
  std::memcpy(b.data() + off, v.data(), std::min(v.size(), max));
}
}  // namespace

std::vector<uint8_t> build_conn_ft_block(uint16_t mdid, const std::vector<uint8_t>& r0kh_id,
                                         const std::vector<uint8_t>& xxkey, bool adaptive, bool option) {
  std::vector<uint8_t> f(136, 0);
  f[0] = (uint8_t)mdid;
  f[1] = (uint8_t)(mdid >> 8);
  copy(f, 4, r0kh_id, 48);
  put32(f, 52, (uint32_t)r0kh_id.size());
  const size_t k1 = std::min<size_t>(xxkey.size(), 32), k2 = xxkey.size() > 32 ? xxkey.size() - 32 : 0;
  std::memcpy(f.data() + 56, xxkey.data(), k1);
  put32(f, 88, (uint32_t)k1);
  put32(f, 92, (uint32_t)k2);
  if (k2) std::memcpy(f.data() + 96, xxkey.data() + 32, std::min<size_t>(k2, 32));
  put32(f, 128, adaptive ? 1 : 0);
  put32(f, 132, option ? 1 : 0);
  return f;
}

std::vector<uint8_t> build_conn_cckm_block(const std::vector<uint8_t>& krk, const std::vector<uint8_t>& btk) {
  std::vector<uint8_t> c(52, 0);
  copy(c, 4, krk, 16);
  copy(c, 20, btk, 32);
  return c;
}

std::vector<uint8_t> build_conn_fils_block(const FilsBlock& in) {
  std::vector<uint8_t> b(8 + 420, 0);
  const size_t o = 8;
  copy(b, o, std::vector<uint8_t>(in.user.begin(), in.user.end()), 16);
  put32(b, o + 16, (uint32_t)in.user.size());
  put32(b, o + 20, in.next_erp_seq);
  copy(b, o + 24, in.rrk, 64);
  put32(b, o + 88, (uint32_t)in.rrk.size());
  copy(b, o + 92, in.rik, 64);
  put32(b, o + 156, (uint32_t)in.rik.size());
  copy(b, o + 160, std::vector<uint8_t>(in.realm.begin(), in.realm.end()), 256);
  put32(b, o + 416, (uint32_t)in.realm.size());
  return b;
}

}  // namespace wmi_host
