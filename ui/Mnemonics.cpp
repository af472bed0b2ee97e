#include "ui/Mnemonics.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QRadioButton>
#include <QShortcutEvent>

namespace dravon
{

namespace
{

class AtOnce : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || event->type() != QEvent::Shortcut)
            return QObject::eventFilter(watched, event);
        // An accelerator two controls share only moves the focus; the button handles that.
        if (static_cast<QShortcutEvent*>(event)->isAmbiguous() || !button->isEnabled())
            return QObject::eventFilter(watched, event);
        button->setFocus(Qt::ShortcutFocusReason);
        button->click();
        return true;
    }
};

} // namespace

void changeOnMnemonicAtOnce(QWidget* dialog)
{
    auto* filter = new AtOnce(dialog);
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
            button->installEventFilter(filter);
}

} // namespace dravon
