/*
 * Gives a host the class id, creates control widgets under the host's parent, and finds a widget's
 * interface, with null for a widget of another class.
 */
#include "ui/plugin/KelmarCtrlPlugin.h"

#include "control/CDravonCtrl.h"
#include "ui/DravonControlWidget.h"

namespace dravon
{

QString KelmarCtrlPlugin::classId() const
{
    return QString::fromLatin1(Kelmar::ClassId_Dravon);
}

QWidget* KelmarCtrlPlugin::createControl(QWidget* parent)
{
    return new DravonControlWidget(parent);
}

Kelmar::IKelmarBase* KelmarCtrlPlugin::kelmarBase(QWidget* control) const
{
    auto* widget = qobject_cast<DravonControlWidget*>(control);
    return widget ? widget->control().kelmarBase() : nullptr;
}

} // namespace dravon
