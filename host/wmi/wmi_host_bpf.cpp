// Host end of the byte-code packet filter offload (wmi_host_bpf.h).
#include "wmi/wmi_host_bpf.h"

namespace wmi_host {
namespace {
constexpr uint32_t kTagCaps = 0x1bc, kTagStats = 0x1be, kTagLoad = 0x1c0, kTagRelease = 0x1c1, kTagModes = 0x26b,
                   kTagEnable = 0x2cc, kTagWrite = 0x2cd, kTagRead = 0x2ce;
constexpr uint32_t kTagCapsEvt = 0x1bd, kTagReadoutEvt = 0x2cf, kTagBytes = 17;
}  // namespace

std::vector<uint8_t> build_bpf_get_capability(uint32_t vdev) {
  return build_cmd(WMI_BPF_GET_CAPABILITY_CMDID, TlvWriter().struc(kTagCaps, {vdev}).bytes());
}
std::vector<uint8_t> build_bpf_get_vdev_stats(uint32_t vdev) {
  return build_cmd(WMI_BPF_GET_VDEV_STATS_CMDID, TlvWriter().struc(kTagStats, {vdev, 0}).bytes());
}
std::vector<uint8_t> build_bpf_load(uint32_t vdev, uint32_t version, uint32_t total, uint32_t offset,
                                    const std::vector<uint8_t>& chunk, std::optional<uint32_t> stated_len) {
  const uint32_t c = stated_len ? *stated_len : (uint32_t)chunk.size();
  return build_cmd(WMI_BPF_SET_VDEV_INSTRUCTIONS_CMDID,
                   TlvWriter().struc(kTagLoad, {vdev, 0, version, total, offset, c}).array_bytes(chunk).bytes());
}
std::vector<uint8_t> build_bpf_release(uint32_t vdev) {
  return build_cmd(WMI_BPF_DEL_VDEV_INSTRUCTIONS_CMDID, TlvWriter().struc(kTagRelease, {vdev, 0}).bytes());
}
std::vector<uint8_t> build_bpf_modes(uint32_t vdev, uint32_t mode_a, uint32_t mode_b) {
  return build_cmd(WMI_BPF_SET_VDEV_ACTIVE_MODE_CMDID, TlvWriter().struc(kTagModes, {vdev, mode_a, mode_b}).bytes());
}
std::vector<uint8_t> build_bpf_enable(uint32_t vdev, uint32_t enable) {
  return build_cmd(WMI_BPF_SET_VDEV_ENABLE_CMDID, TlvWriter().struc(kTagEnable, {vdev, enable}).bytes());
}
std::vector<uint8_t> build_bpf_write_memory(uint32_t vdev, uint32_t prog_len, uint32_t offset,
                                            const std::vector<uint8_t>& data, std::optional<uint32_t> stated_len) {
  const uint32_t n = stated_len ? *stated_len : (uint32_t)data.size();
  return build_cmd(WMI_BPF_SET_VDEV_WORK_MEMORY_CMDID,
                   TlvWriter().struc(kTagWrite, {vdev, 0, prog_len, offset, n}).array_bytes(data).bytes());
}
std::vector<uint8_t> build_bpf_read_memory(uint32_t vdev, uint32_t offset, uint32_t length) {
  return build_cmd(WMI_BPF_GET_VDEV_WORK_MEMORY_CMDID, TlvWriter().struc(kTagRead, {vdev, offset, length}).bytes());
}

std::optional<BpfCapability> parse_bpf_capability(const Event& e) {
  if (e.id != WMI_BPF_CAPABILITY_INFO_EVENTID || e.tlvs.empty() || e.tlvs[0].tag != kTagCapsEvt ||
      e.tlvs[0].value.size() < 20)
    return std::nullopt;
  const Tlv& t = e.tlvs[0];
  return BpfCapability{t.word(0), t.word(1), t.word(2)};
}

std::optional<BpfReadoutChunk> parse_bpf_readout(const Event& e) {
  if (e.id != WMI_BPF_VDEV_WORK_MEMORY_EVENTID || e.tlvs.size() < 2 || e.tlvs[0].tag != kTagReadoutEvt ||
      e.tlvs[0].value.size() < 16 || e.tlvs[1].tag != kTagBytes)
    return std::nullopt;
  const Tlv& t = e.tlvs[0];
  BpfReadoutChunk c{t.word(0), t.word(1), t.word(2), t.word(3), {}};
  const std::vector<uint8_t>& b = e.tlvs[1].value;
  if (c.length > b.size() || b.size() != ((c.length + 3u) & ~3u)) return std::nullopt;
  c.data.assign(b.begin(), b.begin() + c.length);
  return c;
}

}  // namespace wmi_host
