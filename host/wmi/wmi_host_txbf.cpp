// The host's end of transmit beamforming (wmi_host_txbf.h).
#include "wmi/wmi_host_txbf.h"

namespace wmi_host {
namespace {
enum : uint32_t { kTagTxbfCmd = 0x1f7, kTagCapture = 0xc2 };
}  // namespace

std::vector<uint8_t> build_txbf_cmd(uint32_t sub_command, uint32_t value) {
  return build_cmd(WMI_HOST_TXBF_CMDID, TlvWriter().struc(kTagTxbfCmd, {sub_command, value}).bytes());
}

std::optional<TxbfCapture> parse_txbf_capture(const uint8_t* msg, size_t len) {
  if (len < 16 || (rd32(msg) & 0xffffff) != WMI_HOST_TXBF_CAPTURE_EVENTID) return std::nullopt;
  const uint32_t h = rd32(msg + 4);
  if (h >> 16 != kTagCapture || (h & 0xffff) != 12) return std::nullopt;
  TxbfCapture c;
  c.word0 = rd32(msg + 8);
  c.word1 = rd32(msg + 12);
  c.data.assign(msg + 16, msg + len);
  return c;
}

}  // namespace wmi_host
