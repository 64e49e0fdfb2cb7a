// Enhanced green AP: the device's settings, the defaults applied at start and
// the host's command 0xe003 that changes them.
#include "wlan/power/wlan_egap.h"

#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/power/power_api.h"

namespace {
// 0xe003: enable, inactivity time (ms), wait time (ms), flags (bit 0
// receive-filter bits, bit 1 all-asleep trigger, bit 2 inactivity trigger).
enum : uint32_t {
  WMI_AP_PS_EGAP_PARAM_CMDID = 0xe003,
  WMITLV_TAG_AP_PS_EGAP_CMD = 0x4f,
  WMI_AP_PS_EGAP_W_ENABLE = 1,
  WMI_AP_PS_EGAP_W_INACTIVITY_MS = 2,
  WMI_AP_PS_EGAP_W_WAIT_MS = 3,
  WMI_AP_PS_EGAP_W_FLAGS = 4,
};
constexpr uint32_t WMI_AP_PS_EGAP_CMD_SIZE = 20;

WLAN_BSS wlan_egap_ctx g_egap;
WLAN_BSS uint32_t g_egap_wmi_registered;

constexpr uint32_t kWmiDesc[] = {
    WMITLV_ROW(WMI_AP_PS_EGAP_PARAM_CMDID, WMITLV_STRUC(WMITLV_TAG_AP_PS_EGAP_CMD, WMI_AP_PS_EGAP_CMD_SIZE)),
};
constexpr wmi_dispatch_entry kWmiRows[] = {
    {wlan_egap_wmi_handler, WMI_AP_PS_EGAP_PARAM_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table g_egap_wmi_table = wmi_dispatch_table_of(kWmiRows, WMI_DISPATCH_THREAD_RX, kWmiDesc);

uint32_t ms_to_us(uint32_t ms) {
  const uint64_t us = (uint64_t)ms * 1000u;
  return us > UINT32_MAX ? UINT32_MAX : (uint32_t)us;
}

void set_bit(uint32_t& w, uint32_t bit, bool on) { w = on ? (w | bit) : (w & ~bit); }
}  // namespace

wlan_egap_ctx* wlan_egap_ctx_of(wlan_dev* dev) { return dev && g_egap.dev == dev ? &g_egap : nullptr; }

void wlan_egap_apply_config(wlan_egap_ctx* ctx, uint32_t id, uint32_t value) {
  if (!ctx) {
    WLAN_MSG(MSG_LEGACY_ERROR, "egap: setting %u without a context", id);
    return;
  }
  switch (id) {
    case WLAN_EGAP_SET_ENABLED: set_bit(ctx->cfg, WLAN_EGAP_CFG_ENABLED, value != 0); break;
    case WLAN_EGAP_SET_INACTIVITY_MS:
      ctx->inactivity_us = ms_to_us(value);
      if (ctx->inactivity_us == UINT32_MAX) WLAN_MSG(MSG_LEGACY_MED, "egap: inactivity time %u ms held at %u us", value, UINT32_MAX);
      break;
    case WLAN_EGAP_SET_WAIT_MS:
      ctx->wait_us = ms_to_us(value);
      if (ctx->wait_us == UINT32_MAX) WLAN_MSG(MSG_LEGACY_MED, "egap: wait time %u ms held at %u us", value, UINT32_MAX);
      break;
    case WLAN_EGAP_SET_RXFILTER: set_bit(ctx->cfg, WLAN_EGAP_CFG_RXFILTER, value != 0); break;
    case WLAN_EGAP_SET_INACTIVITY_TRIGGER:
      set_bit(ctx->cfg, WLAN_EGAP_CFG_INACTIVITY, value != 0);
      if (value) WLAN_MSG(MSG_LEGACY_MED, "egap: inactivity trigger on");
      break;
    case WLAN_EGAP_SET_ALL_ASLEEP_TRIGGER: set_bit(ctx->cfg, WLAN_EGAP_CFG_ALL_ASLEEP, value != 0); break;
    default: break;
  }
}

void wlan_egap_init(wlan_dev* dev) {
  if (!dev) return;
  g_egap = {};
  g_egap.dev = dev;
  static constexpr uint32_t kDefaults[][2] = {{0, 0}, {1, 1000}, {2, 100}, {3, 0}, {4, 0}, {5, 0}};
  for (const auto& d : kDefaults) wlan_egap_apply_config(&g_egap, d[0], d[1]);
}

void wlan_egap_wmi_register(void) {
  if (g_egap_wmi_registered) return;
  _WMI_RegisterDispatchTable(&g_egap_wmi_table);
  g_egap_wmi_registered = 1;
}

void wlan_egap_wmi_handler(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  wlan_egap_ctx* ctx = g_egap.dev ? &g_egap : nullptr;
  if (!ctx) {
    WLAN_MSG(MSG_LEGACY_ERROR, "egap: command 0xe003 before start, dropped");
    return;
  }
  const uint32_t enable = wmitlv_word(e, WMI_AP_PS_EGAP_W_ENABLE);
  const uint32_t inactivity = wmitlv_word(e, WMI_AP_PS_EGAP_W_INACTIVITY_MS);
  const uint32_t wait = wmitlv_word(e, WMI_AP_PS_EGAP_W_WAIT_MS);
  const uint32_t flags = wmitlv_word(e, WMI_AP_PS_EGAP_W_FLAGS);
  if (!enable) {
    WLAN_MSG(MSG_LEGACY_MED, "egap: command with enable 0, settings kept");
    return;
  }
  set_bit(ctx->cfg, WLAN_EGAP_CFG_HOST_RXFILTER, flags & 1u);
  wlan_egap_apply_config(ctx, WLAN_EGAP_SET_ENABLED, enable);
  wlan_egap_apply_config(ctx, WLAN_EGAP_SET_INACTIVITY_MS, inactivity);
  wlan_egap_apply_config(ctx, WLAN_EGAP_SET_WAIT_MS, wait);
  wlan_egap_apply_config(ctx, WLAN_EGAP_SET_RXFILTER, 0);
  wlan_egap_apply_config(ctx, WLAN_EGAP_SET_INACTIVITY_TRIGGER, (flags >> 2) & 1u);
  wlan_egap_apply_config(ctx, WLAN_EGAP_SET_ALL_ASLEEP_TRIGGER, (flags >> 1) & 1u);
}
