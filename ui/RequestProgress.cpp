#include "ui/RequestProgress.h"

#include <QLabel>
#include <QProgressBar>

namespace dravon
{

RequestProgress::RequestProgress(QLabel* label, QProgressBar* bar, int maximum, QObject* parent)
    : QObject(parent), m_label(label), m_bar(bar)
{
    m_bar->setRange(0, maximum);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    // The dialog keeps its size when the progress appears.
    for (QWidget* w : {static_cast<QWidget*>(m_label), static_cast<QWidget*>(m_bar)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    m_label->hide();
    m_bar->hide();
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        const int next = m_bar->value() + 1;
        m_bar->setValue(next > m_bar->maximum() ? m_bar->minimum() : next);
        showRemaining();
    });
}

void RequestProgress::showRemaining()
{
    const int ms = (m_bar->maximum() - m_bar->value()) * kStepMs;
    m_label->setText(QStringLiteral("%1 (%2 s)").arg(m_text).arg((ms + 999) / 1000));
}

void RequestProgress::start()
{
    m_bar->setValue(0);
    if (m_text.isEmpty())
        m_text = m_label->text();
    showRemaining();
    m_label->show();
    m_bar->show();
    m_timer.start();
}

void RequestProgress::stop()
{
    m_timer.stop();
    if (!m_text.isEmpty())
        m_label->setText(m_text);
    m_label->hide();
    m_bar->hide();
    m_bar->setValue(0);
}

} // namespace dravon
