#pragma once

#include <QDialog>

namespace dravon
{

// The control's about box: its icon, the name and version line, the module's type name and OK.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

} // namespace dravon
