// The host's end of the OBSS scan offload (wmi_host_obss.h).
#include "wmi/wmi_host_obss.h"

namespace wmi_host {

// The fixed part is 13 words, 56 bytes with its header, and the last word is 0. The default
// channels {1, 6, 11} announce 3; a given channel_count changes only that word, not the bytes
// sent. The two empty arrays hold their places after the channels.
std::vector<uint8_t> build_obss_enable(const ObssEnable& e) {
  const uint32_t count = e.channel_count == ~0u ? (uint32_t)e.channels.size() : e.channel_count;
  return build_cmd(WMI_OBSS_SCAN_ENABLE_CMDID,
                   TlvWriter()
                       .struc(269, {e.vdev_id, e.scan_type, e.dwell_passive, e.dwell_active, e.interval_s, e.values[0],
                                    e.values[1], e.values[2], e.values[3], e.intolerant, e.op_class, count, 0})
                       .array_bytes(e.channels)
                       .array_bytes({})
                       .array_u32({})
                       .bytes());
}

std::vector<uint8_t> build_obss_disable(uint32_t vdev_id) {
  return build_cmd(WMI_OBSS_SCAN_DISABLE_CMDID, TlvWriter().struc(270, {vdev_id}).bytes());
}

}  // namespace wmi_host
