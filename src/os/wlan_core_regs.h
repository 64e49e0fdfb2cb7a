// The SoC version word and the WLAN core's power-state words in the SoC
// register window: whether the core (and with it the copy-engine wrapper)
// is out of reset, and whether the core and each MAC are asleep. The copy
// engine, the PHY, its calibration and the MAC hardware abstraction all
// read them before touching the core's blocks.
#pragma once
#include <stdint.h>

#include "os/wlan_bits.h"

constexpr uint32_t WLAN_CORE_STATE = 0x20008;
constexpr uint32_t WLAN_CORE_OUT_OF_RESET = 1u << 3;  // the core (the wrapper) is up
constexpr uint32_t WLAN_CORE_SLEEP_STATUS = 0x22068;
constexpr uint32_t WLAN_CORE_ASLEEP = 1u << 23;
constexpr uint32_t WLAN_CORE_MAC0_ASLEEP = 1u << 24;  // MAC 0 and its PHY
constexpr uint32_t WLAN_CORE_MAC1_ASLEEP = 1u << 25;

// The SoC version word: its family, its device and the two together (the
// chip id the PHY and its calibration compare).
constexpr uint32_t SOC_HW_VERSION_REG = 0x80000;
constexpr wlan_field32 SOC_HW_VERSION_FAMILY = {28, 4};
constexpr wlan_field32 SOC_HW_VERSION_DEVICE = {16, 12};
constexpr wlan_field32 SOC_HW_VERSION_CHIP = {16, 16};  // family and device together
