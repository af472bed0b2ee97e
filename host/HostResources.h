#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace dravon
{

// The program's own name: message box caption, settings file name when the path is unknown.
inline constexpr const char* kProgramName = "KelmarApp";

constexpr uint32_t LCID_HOST_ENGLISH = 1033;
constexpr uint32_t LCID_HOST_GERMAN = 1031;

// A language the menus and texts exist in; the string offset is added to every text and menu
// number the main window loads.
struct HostLanguage {
    uint32_t lcid;
    uint32_t stringOffset;
    uint32_t menuId;
    const char* helpFile;
};
// Null for a language the program has no texts in.
const HostLanguage* FindHostLanguage(uint32_t lcid);

// Command numbers, the same in both menu bars.
enum HostCommand : uint32_t {
    ID_QUIT = 1,
    ID_EXPORT_DEVICE_LIST = 32800,
    ID_PROTOCOL_VINTREL = 32773,
    ID_PROTOCOL_DCP = 32774,
    ID_LANGUAGE_GERMAN = 32776,
    ID_LANGUAGE_ENGLISH = 32777,
    ID_APP_ABOUT = 32779,
    ID_DCP_CONFIGURATION = 32789,
    ID_PROTOCOL_VINTREL_V2 = 32792,
    ID_HELP = 57670,
};

// Text numbers in English; the German text is 1000 higher.
enum HostString : uint32_t {
    IDS_ABOUT_CAPTION = 1002,
    IDS_ABOUT_VERSION = 1004,
    IDS_ERROR_PROGRAM_PATH = 1005,
    IDS_ERROR_HELP_NOT_FOUND = 1006,
    IDS_ERROR_NO_BROWSER = 1007,
    IDS_ERROR_DISPATCH = 1008,
    IDS_CONTROL_NOT_LOADED = 1010,
    IDS_FILE_UNREADABLE = 1011,
    IDS_MANIFEST_BAD_LINE = 1012,
    IDS_MANIFEST_UNKNOWN_NAME = 1013,
    IDS_MANIFEST_MISSING_NAME = 1014,
    IDS_MANIFEST_NOT_A_CLASS_ID = 1015,
    IDS_MANIFEST_OTHER_CONTROL = 1016,
    IDS_PLUGIN_MISSING = 1017,
    IDS_PLUGIN_UNLOADABLE = 1018,
    IDS_PLUGIN_NO_FACTORY = 1019,
    IDS_PLUGIN_WRONG_CLASS_ID = 1020,
    IDS_PLUGIN_NO_CONTROL = 1021,
    IDS_FILE_NOT_TRUSTED = 1022,
    IDS_SETTING_NOT_A_NUMBER = 1023,
};

// The text of a number that already carries the language's offset; empty when there is none.
QString HostText(uint32_t id);

// One entry of a menu bar: a command, a popup with its entries, or a separator (command 0
// and no entries).
struct HostMenuItem {
    uint32_t command;
    QString text;
    std::vector<HostMenuItem> popup;
};
// The menu bar with that number (1100 English, 2100 German); empty for any other number.
const std::vector<HostMenuItem>& HostMenu(uint32_t menuId);

} // namespace dravon
