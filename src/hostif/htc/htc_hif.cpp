// HTC's binding to the HIF layer and the pipe configuration: the operations
// of htc_hif_ops taken from the HIF and pipe-configuration tables. Pipe
// attributes are read from the table in use with the direction checked, so
// that a host configuration that names a pipe for a direction it does not
// have reads as "no such pipe" instead of stopping the firmware.
#include "hostif/ce/hif.h"
#include "hostif/htc/htc_api.h"
#include "hostif/ce/pipecfg_api.h"

namespace {
const CE_pipe_config* htc_hif_pipe_cfg(uint32_t pipe, uint32_t dir) {
  if (pipe >= PIPECFG_CE_COUNT || !g_pipecfg_ce_config) return nullptr;
  const CE_pipe_config* c = &g_pipecfg_ce_config[pipe];
  return (c->pipedir & dir & PIPEDIR_INOUT) ? c : nullptr;
}

const htc_hif_ops htc_hif_default_ops = {
    [](void) -> void* { return g_hif_ops.get_context(); },
    [](void* hif, htc_hif_send_done_fn sd, htc_hif_recv_fn rc, void* htc) {
      HIF_CALLBACK cb = {sd, rc, htc};
      g_hif_ops.register_callbacks(static_cast<HIF_CE_state*>(hif), &cb);
    },
    [](void* hif, uint32_t pipe, uint32_t dir) {
      return g_hif_ops.pipe_setup(static_cast<HIF_CE_state*>(hif), pipe, dir);
    },
    nullptr,
    [](void* hif, uint32_t pipe, wlan_buf_desc* b) { return g_hif_ops.send(static_cast<HIF_CE_state*>(hif), pipe, b); },
    [](void* hif, uint32_t pipe, wlan_buf_desc* c) {
      return g_hif_ops.send_bufferlist(static_cast<HIF_CE_state*>(hif), pipe, c);
    },
    [](void* hif, uint32_t pipe, wlan_buf_desc* b) {
      return g_hif_ops.return_recv_buf(static_cast<HIF_CE_state*>(hif), pipe, b);
    },
    [](void* hif, uint32_t pipe) { g_hif_ops.service_pipe(static_cast<HIF_CE_state*>(hif), pipe); },
    nullptr,
    [](void* hif) { hif_host_wake(static_cast<HIF_CE_state*>(hif)); },
    [](uint32_t service, uint32_t dir) -> int32_t { return g_pipecfg_ops.pipe_lookup(service, dir); },
    [](uint32_t pipe, uint32_t dir) -> uint32_t {
      const CE_pipe_config* c = htc_hif_pipe_cfg(pipe, dir);
      return c ? c->flags : 0;
    },
    [](uint32_t pipe, uint32_t dir) -> uint32_t {
      const CE_pipe_config* c = htc_hif_pipe_cfg(pipe, dir);
      return c ? c->nentries : 0;
    },
    [](void* hif, uint32_t pipe) { hif_service_pipe_all(static_cast<HIF_CE_state*>(hif), pipe); },
    [](uint32_t pipe, uint32_t dir) -> uint32_t {
      const CE_pipe_config* c = htc_hif_pipe_cfg(pipe, dir);
      return c ? c->nbytes_max : 0;
    },
};
}  // namespace

void htc_hif_attach_default(void) { htc_hif_attach(&htc_hif_default_ops); }
