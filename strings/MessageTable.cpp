#include "strings/StringTable.h"

namespace dravon
{

const std::span<const MessageEntry> messageTable()
{
    static const MessageEntry entries[] = {
        {0x80048000, u"Error creating thread\r\n", u"Fehler beim Erstellen des Threads\r\n"},
        {0x80048001, u"Operation timed out\r\n", u"Keine Antwort vom Gerät erhalten\r\n"},
        {0x80048002, u"Option unsupported by device (DCP error)\r\n",
         u"Option vom Gerät nicht unterstützt (DCP Fehler)\r\n"},
        {0x80048003, u"Suboption unsupported by device (DCP error)\r\n",
         u"Suboption vom Gerät nicht unterstützt (DCP Fehler)\r\n"},
        {0x80048004, u"Suboption has not been set (DCP error)\r\n",
         u"Suboption vom Gerät nicht gesetzt (DCP Fehler)\r\n"},
        {0x80048005, u"Device reported resource error. This might be a temporary error (DCP error)\r\n",
         u"Gerät meldet Resourcen Fehler. Dies kann ein temporärer Fehler sein (DCP Fehler)\r\n"},
        {0x80048006, u"Device rejected set request (DCP error)\r\n",
         u"Gerät hat Befehl abgelehnt (DCP Fehler)\r\n"},
        {0x80048007, u"Unknown DCP error\r\n", u"Unbekannter DCP Fehler\r\n"},
        {0x80048008, u"Vintrel: Error during device search\r\n",
         u"Vintrel: Fehler während der Gerätesuche\r\n"},
        {0x80048009, u"vintrel: Error during startup\r\n", u"Fehler beim Start\r\n"},
        {0x8004800A, u"No search protocol available\r\n", u"Kein Suchprotokoll definiert\r\n"},
        {0x8004800B, u"There are no running scans to terminate\r\n", u"Gerätesuche ist nicht aktiv\r\n"},
        {0x8004800C,
         u"Answers were lost during the device search: the receive buffer of an adapter was full. The device "
         u"list is incomplete.\r\n",
         u"Bei der Gerätesuche gingen Antworten verloren: der Empfangspuffer eines Adapters war voll. Die "
         u"Geräteliste ist unvollständig.\r\n"},
        {0x8004800D,
         u"Another device on the network already holds this name or IP address. Nothing was sent.\r\n",
         u"Ein anderes Gerät im Netz hat diesen Namen oder diese IP-Adresse bereits. Es wurde nichts "
         u"gesendet.\r\n"},
        {0x8004800E, u"The request could not be sent on the network adapter. Nothing was sent.\r\n",
         u"Die Anfrage konnte über den Netzwerkadapter nicht gesendet werden. Es wurde nichts gesendet.\r\n"},
        {0x8004800F, u"The device does not support this request (DCP error). Nothing was changed.\r\n",
         u"Das Gerät unterstützt diese Anfrage nicht (DCP Fehler). Es wurde nichts geändert.\r\n"},
        {0x80048010,
         u"The link of a network adapter was down during the device search: the device list may be "
         u"incomplete.\r\n",
         u"Die Verbindung eines Netzwerkadapters war während der Gerätesuche unterbrochen: die Geräteliste "
         u"kann unvollständig sein.\r\n"},
    };
    return entries;
}

} // namespace dravon
