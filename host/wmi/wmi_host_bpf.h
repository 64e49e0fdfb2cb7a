// Host end of the byte-code packet filter offload: builders of 0x36001 to
// 0x36008 and parsers of the capability report (event 0x36001) and of a
// memory read-out chunk (event 0x36003).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

inline constexpr uint32_t WMI_BPF_GET_CAPABILITY_CMDID = 0x36001, WMI_BPF_GET_VDEV_STATS_CMDID = 0x36002,
                          WMI_BPF_SET_VDEV_INSTRUCTIONS_CMDID = 0x36003, WMI_BPF_DEL_VDEV_INSTRUCTIONS_CMDID = 0x36004,
                          WMI_BPF_SET_VDEV_ACTIVE_MODE_CMDID = 0x36005, WMI_BPF_SET_VDEV_ENABLE_CMDID = 0x36006,
                          WMI_BPF_SET_VDEV_WORK_MEMORY_CMDID = 0x36007, WMI_BPF_GET_VDEV_WORK_MEMORY_CMDID = 0x36008;
inline constexpr uint32_t WMI_BPF_CAPABILITY_INFO_EVENTID = 0x36001, WMI_BPF_VDEV_WORK_MEMORY_EVENTID = 0x36003;

std::vector<uint8_t> build_bpf_get_capability(uint32_t vdev);
std::vector<uint8_t> build_bpf_get_vdev_stats(uint32_t vdev);
// One chunk of a program load: {vdev, 0, version, total length, offset, chunk
// length} and the chunk as a byte array; `stated_len` replaces the chunk
// length word when set (the array stays as given).
std::vector<uint8_t> build_bpf_load(uint32_t vdev, uint32_t version, uint32_t total, uint32_t offset,
                                    const std::vector<uint8_t>& chunk, std::optional<uint32_t> stated_len = {});
std::vector<uint8_t> build_bpf_release(uint32_t vdev);
std::vector<uint8_t> build_bpf_modes(uint32_t vdev, uint32_t mode_a, uint32_t mode_b);
std::vector<uint8_t> build_bpf_enable(uint32_t vdev, uint32_t enable);
// A memory write: {vdev, 0, program length, offset, length} and the data.
std::vector<uint8_t> build_bpf_write_memory(uint32_t vdev, uint32_t prog_len, uint32_t offset,
                                            const std::vector<uint8_t>& data,
                                            std::optional<uint32_t> stated_len = {});
std::vector<uint8_t> build_bpf_read_memory(uint32_t vdev, uint32_t offset, uint32_t length);

struct BpfCapability {
  uint32_t version, word2, mem_size;
};
std::optional<BpfCapability> parse_bpf_capability(const Event& e);
struct BpfReadoutChunk {
  uint32_t vdev, offset, length, more;
  std::vector<uint8_t> data;  // `length` bytes (the padding cut off)
};
std::optional<BpfReadoutChunk> parse_bpf_readout(const Event& e);

}  // namespace wmi_host
