#pragma once

#include <QRect>
#include <QSize>

namespace qel {

// Where the launch screen's views go in its 600 x 400 view: one centred column (logo, title,
// subtitle, spinner, progress bar, status) above the version line at the bottom. The column
// keeps its designed gaps and the logo's designed place when it fits; a taller column (a status
// of several lines) first moves up, then closes its gaps, then shrinks the logo, so that nothing
// overlaps the version line or leaves the view.
struct LaunchLayout {
    struct Sizes {
        QSize view;
        int logo = 120; // the designed logo square
        QSize title;
        QSize subtitle;
        QSize spinner;
        QSize progressBar;
        QSize status; // the status text's height for its width
        QSize version;
    };
    QRect logo;
    QRect title;
    QRect subtitle;
    QRect spinner;
    QRect progressBar;
    QRect status;
    QRect version;

    static constexpr int logoAboveCentre = 60;
    static constexpr int minimumLogo = 64;
    static constexpr int margin = 20; // above the column and below the version line
    static constexpr int gapAboveVersion = 12;

    static LaunchLayout arrange(const Sizes& sizes);
};

} // namespace qel
