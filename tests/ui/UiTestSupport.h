#pragma once

#include "tests/support/GuiApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

namespace dravon::test
{

// Answers every message box that opens while it lives, the way a user reads and closes it:
// records caption, text and icon, then presses OK.
class MessageBoxWatcher
{
public:
    struct Box {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
    };

    MessageBoxWatcher()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }
    std::vector<Box> boxes;

    // Waits until count boxes were answered; false when they did not come within timeoutMs.
    bool waitFor(size_t count, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return boxes.size() >= count; }, timeoutMs);
    }

private:
    void answer()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || box->property("answered").toBool())
                continue;
            box->setProperty("answered", true);
            boxes.push_back({box->windowTitle(), box->text(), box->icon()});
            box->button(QMessageBox::Ok)->click();
        }
    }
    QTimer m_timer;
};

// Runs action once on the first modal dialog of type T that opens (the test's hand on a
// dialog that a command opens with exec()).
template <typename T> void whenModal(std::function<void(T*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        action(dialog);
    });
    timer->start();
}

} // namespace dravon::test
