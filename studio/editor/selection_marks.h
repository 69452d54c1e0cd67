// Corner marks around what is selected, drawn over the 3D view in screen
// pixels: at least 18 px across however far or small the part is, dark and
// light so they show on any colour. The outline and tint in the scene show
// the box; these make sure it is found at all from afar.
#pragma once

#include <QRectF>
#include <QWidget>

#include <vector>

namespace Studio {

class SelectionMarks : public QWidget {
    Q_OBJECT
public:
    static constexpr double MIN_SIZE = 18;
    explicit SelectionMarks(QWidget* view);
    // The screen rectangles of the selection (view pixels), as projected.
    void setRects(std::vector<QRectF> rects);
    // As drawn: each at least MIN_SIZE across, about the same centre.
    const std::vector<QRectF>& shown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<QRectF> shown_;
};

}  // namespace Studio
