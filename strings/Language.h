#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace dravon
{

constexpr uint32_t LCID_ENGLISH = 0x409;
constexpr uint32_t LCID_GERMAN = 0x407;
constexpr uint32_t LCID_NEUTRAL = 0;

// Module strings that do not follow the language.
constexpr uint32_t IDS_CONTROL_TYPE_NAME = 1;
constexpr uint32_t IDS_PROPERTY_PAGE_TYPE_NAME = 2;
constexpr uint32_t IDS_APPLICATION_NAME = 3;
constexpr uint32_t IDS_PROPERTY_PAGE_CAPTION = 200;

// Process-wide: switching the language in one control switches the texts of all.
uint32_t currentLanguage();
uint32_t stringOffset();

// Accepts 0x409, 0x407 and 0 only; anything else changes nothing and returns false.
// The caller refreshes its own list window's texts.
bool SetLanguage(uint32_t lcid);

// The text of an English string id in the current language; empty when there is none.
QString LoadText(uint32_t id);

// The text of a result code: the control's message table in the current language, then
// English, then the system's texts; leading and trailing CR, LF and spaces removed.
QString MessageText(uint32_t code);

// The operating system's text of an errno value; empty when it has none.
QString SystemErrorText(uint32_t code);

// The icon of a message box.
enum class MessageKind { Information, Warning, Error };

// Where the module's message boxes go: a box in the widgets, stderr in the command line,
// a recorder in tests. The caption is the application name (string 3).
using MessageSink = std::function<void(const QString& caption, const QString& text)>;
MessageSink setMessageSink(MessageSink sink);
void ShowMessage(const QString& text);

} // namespace dravon
