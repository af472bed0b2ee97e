#pragma once

#include <QString>

namespace dravon
{

// What the list window shows besides the rows; the widgets render it, tests read it.
struct ButtonState {
    QString text;
    bool enabled = true;
    bool visible = true;
    bool operator==(const ButtonState&) const = default;
};

// One step of a progress bar, a scan's and a request's.
constexpr int kProgressStepMs = 75;

struct ProgressState {
    int minimum = 0;
    int maximum = 200;
    int position = 0;
    int step = 1;
    bool visible = false;
    bool operator==(const ProgressState&) const = default;
};

// The header's sort mark: which column carries it and which way it points.
struct SortMark {
    int column = -1; // none
    bool descending = false;
    bool operator==(const SortMark&) const = default;
};

struct ListViewState {
    ButtonState rescan;
    ButtonState configure;
    ButtonState findNext;
    ButtonState findPrevious;
    ButtonState exportButton;
    bool findBoxEnabled = false;
    bool findBoxVisible = true;
    bool findLabelVisible = true;
    bool listLabelVisible = true;
    bool listVisible = true;
    // The context menu of the list (right click and Configure button) may open.
    bool builtInMenu = true;
    ProgressState progress;
    QString listLabel;
    QString findLabel;
    QString progressLabel;
    bool progressLabelVisible = false;
    SortMark sortMark;
    // The last find found nothing (the find box says so).
    bool findFailed = false;
    // After a scan: how many devices, and whether the scan was stopped early or lost answers.
    QString statusText;
    bool operator==(const ListViewState&) const = default;
};

} // namespace dravon
