// Host end of the connection configuration roaming hands the connection
// engine for a firmware roam: the connection block and the FT, CCKM and
// FILS blocks with the host's fast-roaming key material, laid out as the
// firmware reads them (a block is absent when its vector is empty).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace wmi_host {

struct ConnCfgBlocks {
  std::vector<uint8_t> conn = std::vector<uint8_t>(84, 0);
  std::vector<uint8_t> pmk, ft, cckm, fils;
};
// FT block (136 bytes): mobility-domain value, the FT element (the R0KH-ID,
// at most 48 bytes) and its length, the key material (XXKey, at most 64
// bytes) as a first and a second half with their lengths, adaptive and
// option flags.
std::vector<uint8_t> build_conn_ft_block(uint16_t mdid, const std::vector<uint8_t>& r0kh_id,
                                         const std::vector<uint8_t>& xxkey, bool adaptive = false, bool option = false);
// CCKM block (52 bytes): KRK at byte 4, BTK at byte 20.
std::vector<uint8_t> build_conn_cckm_block(const std::vector<uint8_t>& krk, const std::vector<uint8_t>& btk);
// FILS block: 8 header bytes, then the 420-byte re-authentication block
// (user name, its length, next ERP sequence, rRK, rIK and realm with their
// lengths).
struct FilsBlock {
  std::string user, realm;
  uint32_t next_erp_seq = 0;
  std::vector<uint8_t> rrk, rik;
};
std::vector<uint8_t> build_conn_fils_block(const FilsBlock& f);

}  // namespace wmi_host
