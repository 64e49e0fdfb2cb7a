// Fuzz target of the board-data and calibration segment handlers: the
// firmware is booted and brought to the download state once; each input is a
// series of segments. Each segment takes 12 bytes of the input: kind (0x25
// board data, 0x27 calibration download, 0x29 upload), type, segment id,
// end, field mask, total size (u32), data length (u16), fill byte; or, with
// kind bit 7 set, the rest of the input as a raw TLV body. With kind 0x40
// (bit 7 clear) the rest of the input is a whole file the host downloads
// in segments as it does a board file: byte 1 names its type (0 or 1 board
// data, 4 regulatory, 5 CTL: type = byte % 8), byte 2 bit 0 has its check
// word computed again after the fuzzer's changes, so that the contents get
// past the checksum; the seeds are the host board builder's images
// (host/bdf). Every segment must be answered without a fatal error
// (reported with its file and line, fuzz_fatal.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/sim_core.h"
#include "core/sim_xri.h"
#include "ctrl/ctrl_bdf.h"
#include "ctrl/ctrl_bringup.h"
#include "bdf/bdf_image.h"
#include "fuzz/fuzz_fatal.h"
#include "platform/plat_main.h"

namespace {
host::ctrl::WlfwClient* g_client = nullptr;

void boot() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  std::thread([] { plat_process_main(); }).detach();
  if (!sim::xri_wait_service(0x45, 0)) std::abort();
  g_client = new host::ctrl::WlfwClient();
  if (!g_client->connect(0)) std::abort();
  host::ctrl::BringupResult r = host::ctrl::ctrl_bringup_steps(*g_client, host::ctrl::BringupOptions());
  if (!r.ok) std::abort();
}

void check(const host::ctrl::Response& r, uint16_t id) {
  char what[32];
  std::snprintf(what, sizeof what, "request 0x%x", id);
  fuzz_fatal_check(what);
  if (!r.answered) {
    std::fprintf(stderr, "%s not answered\n", what);
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace host::ctrl;
  size_t off = 0;
  while (off < size) {
    uint8_t kind = data[off];
    if (kind & 0x80) {
      Bytes body(data + off + 1, data + size);
      uint16_t id = (kind & 1) ? kCalDownload : kBdfDownload;
      check(g_client->request(id, body), id);
      break;
    }
    if (kind == 0x40) {
      if (size - off < 3) break;
      const uint8_t type = data[off + 1] % 8;
      const bool refresh = data[off + 2] & 1;
      Bytes file(data + off + 3, data + size);
      if (file.empty()) file.push_back(0);
      if (refresh) {
        if (type == 4 && file.size() >= 2 * host::bdf::kRegDownloadCheckWords) {
          const uint32_t at = 2 * (host::bdf::kRegDownloadCheckWords - 1);
          host::bdf::put16(file, at, 0);
          host::bdf::put16(file, at, (uint16_t)~host::bdf::xor_words(file, host::bdf::kRegDownloadCheckWords));
        } else if (type < 2 && file.size() >= host::bdf::kImageBytes) {
          host::bdf::refresh_checksum(file);
        }
      }
      check(download_bdf(*g_client, type, file), kBdfDownload);
      break;
    }
    if (size - off < 12) break;
    const uint8_t* p = data + off;
    off += 12;
    uint8_t mask = p[4];
    DownloadSeg s;
    s.valid = (mask & 1) ? 1 : 0;
    if (mask & 2) s.file_id = p[1] % 40;
    if (mask & 4) s.total_size = (uint32_t)p[5] | (uint32_t)p[6] << 8 | (uint32_t)p[7] << 16 | (uint32_t)p[8] << 24;
    if (mask & 8) s.seg_id = p[2] % 8;
    uint32_t len = ((uint32_t)p[9] | (uint32_t)p[10] << 8) % 6200;
    if (mask & 0x10) s.data = Bytes(len, p[11]);
    if (mask & 0x20) s.end = p[3] & 1;
    if (mask & 0x40) s.type = p[1] % 8;
    switch (kind % 3) {
      case 0: check(g_client->request(kBdfDownload, build_bdf_segment(s)), kBdfDownload); break;
      case 1: check(g_client->request(kCalDownload, build_cal_segment(s)), kCalDownload); break;
      default: check(g_client->request(kCalUpload, build_cal_upload(p[1] % 40, p[2] % 4)), kCalUpload); break;
    }
  }
  (void)g_client->take_indications();
  return 0;
}
