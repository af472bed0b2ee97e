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
    });
}

void RequestProgress::start()
{
    m_bar->setValue(0);
    m_label->show();
    m_bar->show();
    m_timer.start();
}

void RequestProgress::stop()
{
    m_timer.stop();
    m_label->hide();
    m_bar->hide();
    m_bar->setValue(0);
}

} // namespace dravon
