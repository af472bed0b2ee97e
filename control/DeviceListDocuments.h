#pragma once

#include "platform/ResultCodes.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace dravon
{

class DeviceListModel;

constexpr uint32_t kDocumentFormatXml = 1;
constexpr uint32_t kDocumentFormatCsv = 2;

// What both XML documents carry in their root element besides the protocol.
struct DocumentHeader {
    QString ctrlVersion; // "%u.%04u.%u.%04u" of the control module
    QString sysTime;     // "%02d.%02d.%04d %02d:%02d:%02d", local time
};
DocumentHeader documentHeaderNow();
QString documentTime(const QDateTime& localTime);

struct NetworkConnection {
    QString portID;
    QString description;
    bool selected = false;
};

// The device list as DeviceList XML (format 1) or device CSV (format 2), rows in their
// current order, filtered by protocol number (0 all, 1 Vintrel, 2 DCP).
[[nodiscard]] HRESULT BuildDeviceListDocument(const DeviceListModel& rows, uint32_t format,
                                              uint32_t protocolFilter, const DocumentHeader& header,
                                              QString* out);

// The DCP adapters as NetworkConnectionsList XML.
[[nodiscard]] HRESULT BuildNetworkConnectionsDocument(const std::vector<NetworkConnection>& ports,
                                                      const DocumentHeader& header, QString* out);

// The export file: the CSV text of every row, as UTF-16 little-endian without a byte-order
// mark. E_FAIL when the file cannot be created; the message names the path. With newOnly a
// path that exists (a symbolic link too, even one that points nowhere) is left alone and fails.
[[nodiscard]] HRESULT WriteExportFile(const DeviceListModel& rows, const QString& path, QString* message,
                                      bool newOnly = false);

} // namespace dravon
