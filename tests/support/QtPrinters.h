#pragma once

#include <QString>
#include <QVariant>

#include <ostream>

// Readable QString and QVariant values in the messages of failed expectations.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QVariant& value, std::ostream* out)
{
    *out << value.typeName() << "(" << value.toString().toStdString() << ")";
}
QT_END_NAMESPACE
