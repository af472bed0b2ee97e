#include "host/HostResources.h"

#include <array>
#include <map>

namespace dravon
{

namespace
{

constexpr std::array<HostLanguage, 2> kLanguages{{
    {LCID_HOST_ENGLISH, 0, 1100, "Kelmar_en.html"},
    {LCID_HOST_GERMAN, 1000, 2100, "Kelmar_de.html"},
}};

struct TextPair {
    uint32_t id;
    const char* english;
    const char* german;
};

// The help pages are HTML opened in the desktop's browser, so the not-found text speaks of
// the file; %1 and %2 are filled in by the caller.
constexpr TextPair kTexts[] = {
    {IDS_ABOUT_CAPTION, "About Dravon", " Über Dravon"},
    {IDS_ABOUT_VERSION, "Version:", "Version:"},
    {IDS_ERROR_PROGRAM_PATH, "Error reading program path information!",
     "Fehler beim Lesen der Programm-Pfad Information!"},
    {IDS_ERROR_HELP_NOT_FOUND, "Help file not found!", "Hilfedatei nicht gefunden!"},
    {IDS_ERROR_NO_BROWSER, "No program could show the help file %1.",
     "Kein Programm konnte die Hilfedatei %1 anzeigen."},
    {IDS_ERROR_DISPATCH, "The control did not carry out %1.", "Das Steuerelement hat %1 nicht ausgeführt."},
    {IDS_CONTROL_NOT_LOADED, "The Dravon control could not be loaded.\n\n%1:\n%2",
     "Das Dravon-Steuerelement konnte nicht geladen werden.\n\n%1:\n%2"},
    {IDS_FILE_UNREADABLE, "the file cannot be read (%1).", "die Datei kann nicht gelesen werden (%1)."},
    {IDS_MANIFEST_BAD_LINE, "line %1 is not of the form Name=Value.",
     "Zeile %1 hat nicht die Form Name=Wert."},
    {IDS_MANIFEST_UNKNOWN_NAME, "line %1 gives %2, which is not known (File and ClassId are).",
     "Zeile %1 nennt %2, das unbekannt ist (bekannt sind File und ClassId)."},
    {IDS_MANIFEST_MISSING_NAME, "the manifest gives no %1.", "das Manifest nennt kein %1."},
    {IDS_MANIFEST_NOT_A_CLASS_ID, "%1 is not a class id.", "%1 ist keine Klassen-ID."},
    {IDS_MANIFEST_OTHER_CONTROL, "the manifest declares the control %1, not the Dravon control %2.",
     "das Manifest nennt das Steuerelement %1, nicht das Dravon-Steuerelement %2."},
    {IDS_PLUGIN_MISSING, "the file does not exist.", "die Datei existiert nicht."},
    {IDS_PLUGIN_UNLOADABLE, "the file is no loadable plugin: %1", "die Datei ist kein ladbares Plugin: %1"},
    {IDS_PLUGIN_NO_FACTORY, "the plugin makes no Dravon control.",
     "das Plugin erzeugt kein Dravon-Steuerelement."},
    {IDS_PLUGIN_WRONG_CLASS_ID, "the plugin makes the control %1, not %2.",
     "das Plugin erzeugt das Steuerelement %1, nicht %2."},
    {IDS_PLUGIN_NO_CONTROL, "the plugin made no control.", "das Plugin hat kein Steuerelement erzeugt."},
    {IDS_FILE_NOT_TRUSTED,
     "the program runs with raised privileges and loads only files that belong to root and that no one "
     "else may change.",
     "das Programm läuft mit erweiterten Rechten und lädt nur Dateien, die root gehören und die niemand "
     "sonst ändern darf."},
    {IDS_SETTING_NOT_A_NUMBER, "%1: the value %2 of %3 is not a number; %4 is used.",
     "%1: der Wert %2 von %3 ist keine Zahl; %4 wird verwendet."},
};

HostMenuItem Command(uint32_t command, const char* text)
{
    return {command, QString::fromUtf8(text), {}};
}

HostMenuItem Popup(const char* text, std::vector<HostMenuItem> items)
{
    return {0, QString::fromUtf8(text), std::move(items)};
}

HostMenuItem Separator()
{
    return {0, QString(), {}};
}

std::map<uint32_t, std::vector<HostMenuItem>> BuildMenus()
{
    std::map<uint32_t, std::vector<HostMenuItem>> menus;
    menus[1100] = {
        Popup("&File", {Command(ID_EXPORT_DEVICE_LIST, "&Export device list..."), Separator(),
                        Command(ID_QUIT, "&Quit")}),
        Popup("&Options", {Popup("&Protocols", {Command(ID_PROTOCOL_VINTREL, "&Vintrel"),
                                                Command(ID_PROTOCOL_VINTREL_V2, "Vintrel&V2"),
                                                Command(ID_PROTOCOL_DCP, "&DCP")}),
                           Popup("&Language", {Command(ID_LANGUAGE_ENGLISH, "&English"),
                                               Command(ID_LANGUAGE_GERMAN, "&Deutsch")}),
                           Separator(), Command(ID_DCP_CONFIGURATION, "&DCP configuration...")}),
        Popup("&?", {Command(ID_HELP, "Help"), Separator(), Command(ID_APP_ABOUT, "&About...")}),
    };
    menus[2100] = {
        Popup("&Datei", {Command(ID_EXPORT_DEVICE_LIST, "Geräteliste &exportieren..."), Separator(),
                         Command(ID_QUIT, "&Beenden")}),
        Popup("&Optionen", {Popup("&Protokolle", {Command(ID_PROTOCOL_VINTREL, "&Vintrel"),
                                                  Command(ID_PROTOCOL_VINTREL_V2, "Vintrel&V2"),
                                                  Command(ID_PROTOCOL_DCP, "&DCP")}),
                            Popup("&Sprache", {Command(ID_LANGUAGE_ENGLISH, "&English"),
                                               Command(ID_LANGUAGE_GERMAN, "&Deutsch")}),
                            Separator(), Command(ID_DCP_CONFIGURATION, "&DCP Konfiguration...")}),
        Popup("&?", {Command(ID_HELP, "Hilfe"), Separator(), Command(ID_APP_ABOUT, "&Über...")}),
    };
    return menus;
}

} // namespace

const HostLanguage* FindHostLanguage(uint32_t lcid)
{
    for (const HostLanguage& language : kLanguages) {
        if (language.lcid == lcid)
            return &language;
    }
    return nullptr;
}

QString HostText(uint32_t id)
{
    for (const TextPair& text : kTexts) {
        if (text.id == id)
            return QString::fromUtf8(text.english);
        if (text.id + 1000 == id)
            return QString::fromUtf8(text.german);
    }
    return QString();
}

const std::vector<HostMenuItem>& HostMenu(uint32_t menuId)
{
    static const std::map<uint32_t, std::vector<HostMenuItem>> menus = BuildMenus();
    static const std::vector<HostMenuItem> none;
    const auto it = menus.find(menuId);
    return it == menus.end() ? none : it->second;
}

} // namespace dravon
