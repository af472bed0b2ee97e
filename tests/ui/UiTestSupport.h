#pragma once

#include "tests/support/GuiApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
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
    // How a question (Yes and No, no OK) is answered; the default button is recorded.
    QMessageBox::StandardButton answerQuestions = QMessageBox::No;
    std::vector<QMessageBox::StandardButton> questionDefaults;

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
            // A box that shows its text as a table gives the text itself for screen readers.
            const QString text =
                box->accessibleDescription().isEmpty() ? box->text() : box->accessibleDescription();
            boxes.push_back({box->windowTitle(), text, box->icon()});
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                ok->click();
                continue;
            }
            questionDefaults.push_back(box->defaultButton() ? box->standardButton(box->defaultButton())
                                                            : QMessageBox::NoButton);
            box->button(answerQuestions)->click();
        }
    }
    QTimer m_timer;
};

// Runs action once on the first modal dialog of type T that opens (the test's hand on a
// dialog that a command opens with exec()).
// Types keys as a person does: each key goes to the widget that has the focus at that moment.
// Plain characters are typed as they are; <BS>, <Home>, <End>, <Left>, <Right>, <Tab>, <Enter>,
// <Esc> and <Paste> (Ctrl+V) name the other keys.
inline void typeKeys(const QString& keys)
{
    static const std::pair<const char*, std::pair<Qt::Key, Qt::KeyboardModifiers>> named[] = {
        {"<BS>", {Qt::Key_Backspace, Qt::NoModifier}}, {"<Home>", {Qt::Key_Home, Qt::NoModifier}},
        {"<End>", {Qt::Key_End, Qt::NoModifier}},      {"<Left>", {Qt::Key_Left, Qt::NoModifier}},
        {"<Right>", {Qt::Key_Right, Qt::NoModifier}},  {"<Tab>", {Qt::Key_Tab, Qt::NoModifier}},
        {"<Enter>", {Qt::Key_Return, Qt::NoModifier}}, {"<Esc>", {Qt::Key_Escape, Qt::NoModifier}},
        {"<Paste>", {Qt::Key_V, Qt::ControlModifier}}};
    for (qsizetype i = 0; i < keys.size();) {
        QWidget* target = QApplication::focusWidget();
        if (!target)
            return;
        bool done = false;
        for (const auto& [name, key] : named) {
            const QString token = QString::fromLatin1(name);
            if (keys.mid(i, token.size()) == token) {
                QTest::keyClick(target, key.first, key.second);
                i += token.size();
                done = true;
                break;
            }
        }
        if (!done)
            QTest::keyClick(target, keys.at(i++).toLatin1());
    }
}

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
