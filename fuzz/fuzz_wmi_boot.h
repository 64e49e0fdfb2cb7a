// WMI as the WMI fuzz targets start it: the service initialised and its
// HTC service connected, the unit-test, block-ack and packet-log tables
// registered, and one more table that sends every other described command
// (the shared descriptor rows and those the tables brought) to `handler` on
// `thread`. Runs on the thread that is to own WMI.
#pragma once
#include <stdint.h>

#include <vector>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"

namespace fuzz_wmi {

// The ids of the commands the last start described, in descriptor order.
inline std::vector<uint32_t> ids;

inline void start(wmi_cmd_handler handler, uint32_t thread) {
  static std::vector<wmi_dispatch_entry> rows;
  static wmi_dispatch_table table;
  _WMI_Init(nullptr);
  _WMI_htc_connect_cb(&g_wmi_svc_ctxt->htc_svc, 1, nullptr, 0, nullptr, nullptr);
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_ba_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_pktlog_dispatch_table);
  const auto add = [handler](const uint32_t* words, uint32_t count) {
    for (uint32_t w = 0; w < count; w += 1 + (words[w] >> 24)) {
      ids.push_back(words[w] & 0xffffff);
      rows.push_back({handler, ids.back(), 0});
    }
  };
  add(wmitlv_desc, wmitlv_desc_words);
  for (const wmitlv_desc_block* b = wmitlv_desc_blocks(); b; b = b->next) add(b->words, b->word_count);
  table = {nullptr, 0, 0, (uint32_t)rows.size(), rows.data(), thread};
  _WMI_RegisterDispatchTable(&table);
}

}  // namespace fuzz_wmi
