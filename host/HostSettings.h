#pragma once

#include <QString>

#include <cstdint>

namespace dravon
{

class SettingsStore;

// The program's per-user values, section "Settings" of its user store.
inline constexpr const char* kSettingLanguage = "Language";
inline constexpr const char* kSettingProtocolFilter = "ProtocolFilter";
// The main window's size and place, as Qt saves a window's geometry (base64).
inline constexpr const char* kSettingWindowGeometry = "WindowGeometry";

// fallback when the value is absent; a value that is no unsigned 32-bit number is reported on
// stderr and also gives fallback (it is overwritten when the program ends).
uint32_t ReadHostSetting(const SettingsStore& store, const char* name, uint32_t fallback);
void WriteHostSetting(SettingsStore& store, const char* name, uint32_t value);

} // namespace dravon
