#pragma once

#include "core/RequestRules.h"

#include <QObject>
#include <QString>
#include <QTimer>

class QLabel;
class QProgressBar;

namespace dravon
{

// The progress of a dialog's running request: a label and a bar, hidden while idle, the bar
// advancing one step every 75 ms and starting over when full. The label tells the seconds the
// request may still wait (a full bar is the request's time-out), so a long wait for a silent
// device is seen and can be cancelled knowingly.
class RequestProgress : public QObject
{
    Q_OBJECT
public:
    static constexpr int kStepMs = kDialogProgressStepMs;
    // The DCP dialogs' bar: their requests' default time-out in steps.
    static constexpr int kDcpSteps = static_cast<int>(kDcpSetDefaultMs / kStepMs);

    RequestProgress(QLabel* label, QProgressBar* bar, int maximum, QObject* parent);

    void start();
    // Hides both and sets the bar back to 0.
    void stop();
    bool running() const { return m_timer.isActive(); }

private:
    QLabel* m_label;
    QProgressBar* m_bar;
    QTimer m_timer;
    QString m_text;
    void showRemaining();
};

} // namespace dravon
