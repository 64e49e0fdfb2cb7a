// The WLAN threads' settings, read from the firmware configuration block
// (wlan_fw_config_init must have run: the WLAN start-up makes the block
// before it creates the threads).
#include "os/cmnos_thread_cfg.h"

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_fw_config.h"

CMNOS_ASSERT_FILE("cmnos_thread_cfg");

namespace {
constexpr uint32_t kNoEntry = 0xffffffff;
// Thread index -> position in the block's priority and stack arrays.
constexpr uint32_t kThrPos[CMNOS_THREAD_COUNT] = {
    WLAN_FW_CFG_THR_RT,  WLAN_FW_CFG_THR_BE,    WLAN_FW_CFG_THR_TAC0, WLAN_FW_CFG_THR_TAC1,    WLAN_FW_CFG_THR_CXR,
    WLAN_FW_CFG_THR_CXT, WLAN_FW_CFG_THR_POWER, WLAN_FW_CFG_THR_PA,   WLAN_FW_CFG_THR_MEM_DPD0,
};
// Thread index -> position in the message counts ("WLAN CXR" has none).
constexpr uint32_t kMsgPos[CMNOS_THREAD_COUNT] = {
    WLAN_FW_CFG_MSG_RT,  WLAN_FW_CFG_MSG_BE,    WLAN_FW_CFG_MSG_TAC0, WLAN_FW_CFG_MSG_TAC1,    kNoEntry,
    WLAN_FW_CFG_MSG_CXT, WLAN_FW_CFG_MSG_POWER, WLAN_FW_CFG_MSG_PA,   WLAN_FW_CFG_MSG_MEM_DPD0,
};

const wlan_fw_config* cfg() {
  A_ASSERT(g_wlan_fw_config != nullptr);
  return g_wlan_fw_config;
}
}  // namespace

uint32_t cmnos_thread_cfg_priority(uint32_t i) {
  A_ASSERT(i < CMNOS_THREAD_COUNT);
  return cfg()->thread_prio[kThrPos[i]];
}

uint32_t cmnos_thread_cfg_stack_bytes(uint32_t i) {
  A_ASSERT(i < CMNOS_THREAD_COUNT);
  return cfg()->thread_stack[kThrPos[i]];
}

uint32_t cmnos_thread_cfg_msg_count(uint32_t i) {
  A_ASSERT(i < CMNOS_THREAD_COUNT);
  return kMsgPos[i] == kNoEntry ? 0 : cfg()->msg_count[kMsgPos[i]];
}

uint32_t cmnos_thread_cfg_own_ring_bytes(uint32_t i) {
  return i == WLAN_THREAD_RT ? cfg()->own_ring_bytes_rt : cfg()->own_ring_bytes;
}

uint32_t cmnos_thread_cfg_preempt_priority(void) { return cfg()->preempt_disable_prio; }
