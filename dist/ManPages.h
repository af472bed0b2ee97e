#pragma once

// The manual pages dravon-doc writes.
#include <QString>

namespace dravon::doc
{

// dravon(1), from the command table and the help the command line prints.
QString dravonPage(bool german);
// KelmarApp(1): the window program prints no help of its own.
QString kelmarAppPage(bool german);
// dravon-sim(1) from what 'dravon-sim --help' printed.
QString simPage(const QString& help);

} // namespace dravon::doc
