#include "studio/panels/explorer_panel.h"

#include "studio/common/trim.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

namespace Studio {

namespace {

constexpr int ARROW = 12, ICON = 12, GAP = 4, RENAME_WIDTH = 160, KIND_MARK = 8;

// The shapes are drawn in a cell of 12 by 12 with its corner at `at`; they do not scale with ICON.
// Saving and restoring the painter keeps the shift and the antialiasing away from the row's text.
void drawIcon(QPainter& p, ExplorerRow::Kind kind, QPointF at, const QColor& text) {
    p.save();
    p.translate(at);
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case ExplorerRow::Kind::Workspace:
        p.setPen(QPen(text, 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(6, 6), 4.5, 4.5);
        break;
    case ExplorerRow::Kind::Base:
    case ExplorerRow::Kind::Part:
        p.setPen(QPen(text, 1));
        p.setBrush(QColor(0xa3, 0xa2, 0xa5));
        p.drawRect(QRectF(1.5, 3, 9, 6));
        break;
    case ExplorerRow::Kind::Folder: {
        QPainterPath path;
        path.moveTo(1, 3);
        path.lineTo(5, 3);
        path.lineTo(6, 4);
        path.lineTo(11, 4);
        path.lineTo(11, 10);
        path.lineTo(1, 10);
        path.closeSubpath();
        p.setPen(QPen(text, 0.8));
        p.setBrush(QColor(0xe8, 0xb3, 0x39));
        p.drawPath(path);
        break;
    }
    case ExplorerRow::Kind::Spawn:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x00, 0xc8, 0x53));
        p.drawRect(QRectF(1, 7, 10, 3));
        break;
    }
    p.restore();
}

}  // namespace

ExplorerPanel::ExplorerPanel(EditorDocument& doc, EditingCommands& commands, QWidget* parent)
    : QAbstractScrollArea(parent), doc_(doc), commands_(commands), tree_(doc), theme_(&lightTheme()) {
    setObjectName("explorer");
    setFrameShape(QFrame::NoFrame);
    viewport()->setObjectName("panelViewport");
    // Without tracking, moves arrive only while a button is held, and hovering would not show.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::PointingHandCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clicks in the tree leave the keyboard focus where it was; the rename field asks for it
    // itself.
    setFocusPolicy(Qt::NoFocus);
    // The rows must exist before the scroll range is worked out from their number.
    tree_.rebuild();
    updateScrollRange();
}

// Keeps a pointer, not a copy, so the theme has to live until another one is set or the panel
// goes.
void ExplorerPanel::setTheme(const Theme& theme) {
    theme_ = &theme;
    viewport()->update();
}

int ExplorerPanel::rowHeight() const { return fontMetrics().height() + 8; }

// In viewport coordinates: with rows of 24 pixels and the bar at 100, row 10 has its top at 140.
// Rows scrolled off above have a negative top.
QRect ExplorerPanel::rowRect(size_t row) const {
    return {0, int(row) * rowHeight() - verticalScrollBar()->value(), viewport()->width(), rowHeight()};
}

// Given for a row of any kind, with an arrow or not; callers that need a folder check the kind
// themselves.
QRect ExplorerPanel::arrowRect(size_t row) const {
    QRect r = rowRect(row);
    return {indent(tree_.rows()[row]), r.top(), ARROW, r.height()};
}

// The name starts 32 pixels after the indent (12 + 4 + 12 + 4). startRename() adds up the same sum
// to lay its field over the name, so the two must change together.
int ExplorerPanel::nameLeft(size_t row) const { return indent(tree_.rows()[row]) + ARROW + GAP + ICON + GAP; }

std::optional<size_t> ExplorerPanel::rowAt(QPoint pos) const {
    int y = pos.y() + verticalScrollBar()->value();
    // Checked before the division, which rounds towards zero: y = -5 would otherwise count as row
    // 0.
    if (y < 0 || pos.x() < 0 || pos.x() >= viewport()->width()) return std::nullopt;
    size_t row = size_t(y / rowHeight());
    if (row >= tree_.rows().size()) return std::nullopt;
    return row;
}

// Must follow each change in the number of rows or the viewport's height. Fifty rows of 24 pixels
// in a viewport of 400 give a range of 0 to 800; a list that fits gives 0.
void ExplorerPanel::updateScrollRange() {
    int total = int(tree_.rows().size()) * rowHeight();
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(rowHeight());
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
}

void ExplorerPanel::refresh() {
    // A rename under way keeps its name: committed first (which refreshes).
    if (rename_ && !renameDone_) {
        // When no name changed, finishRename() calls back here with rename_ already null, so the
        // nesting stops after one level.
        finishRename(true);
        return;
    }
    if (rename_) {
        rename_->deleteLater();
        rename_ = nullptr;
    }
    // Read before the range is set, because a shorter range pulls the bar's value down with it.
    int offset = verticalScrollBar()->value();
    tree_.rebuild();
    updateScrollRange();
    verticalScrollBar()->setValue(offset);  // the tree keeps its place
    // Both are row indexes and would point at other rows after the rebuild.
    hover_.reset();
    outline_.reset();
    viewport()->update();
}

// A repaint is enough, since paintEvent() asks the document which rows are selected.
void ExplorerPanel::selectionChanged() { viewport()->update(); }

void ExplorerPanel::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void ExplorerPanel::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const Theme& t = *theme_;
    p.fillRect(viewport()->rect(), t.panel);
    const auto& rows = tree_.rows();
    if (rows.empty()) return;
    size_t first = size_t(std::max(0, verticalScrollBar()->value() / rowHeight()));
    // The two extra rows cover those cut off at the top and bottom. With the bar at 100, rows of
    // 24 and a viewport of 400, first is 4 and last is 22, so rows 4 to 21 are painted.
    size_t last = std::min(rows.size(), first + size_t(viewport()->height() / rowHeight()) + 2);
    for (size_t i = first; i < last; ++i) {
        const ExplorerRow& row = rows[i];
        QRect r = rowRect(i);
        bool selected = row.kind != ExplorerRow::Kind::Workspace && row.selId() && doc_.isSelected(*row.selId());
        if (selected) p.fillRect(r, t.sel);
        else if (hover_ == i && row.kind != ExplorerRow::Kind::Base) p.fillRect(r, t.hover);
        if (outline_ == i) {
            p.setPen(QPen(t.sel, 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            // drawRect() with this pen reaches one pixel past the rectangle's size, so -2 leaves
            // the same gap at the right and bottom as 1 does at the left and top.
            p.drawRect(r.adjusted(1, 1, -2, -2));
        }
        QColor text = selected ? QColor(Qt::white) : row.kind == ExplorerRow::Kind::Base ? t.muted : t.text;
        int x = indent(row);
        if (row.kind == ExplorerRow::Kind::Folder) {
            p.setPen(selected ? QColor(Qt::white) : t.muted);
            p.drawText(QRect(x, r.top(), ARROW, r.height()), Qt::AlignCenter,
                       QString::fromUtf8(row.open ? "\u25BE" : "\u25B8"));
        }
        // Every row keeps the arrow cell, shown or not, so rows of one depth
        // line up whatever they are.
        drawIcon(p, row.kind, QPointF(x + ARROW + GAP, r.top() + (r.height() - ICON) / 2.0), selected ? QColor(Qt::white) : t.text);
        x = nameLeft(i);
        // The rename field lies over this name. The numbered() test keeps a row that is no record
        // from matching by id alone.
        if (rename_ && renaming_ == row.id && row.numbered()) continue;
        p.setPen(text);
        // A part with a kind: a small mark of the kind's colour after its name.
        const Engine::Part* kindOf = row.kind == ExplorerRow::Kind::Part ? doc_.part(row.id) : nullptr;
        const bool marked = kindOf && !kindOf->k.empty();
        const QString name = QString::fromStdString(row.name);
        // Room for the mark is set aside before the name is shortened. In a viewport of 240 with
        // the name at 40, a marked part gets 182 pixels and an unmarked one 194.
        const int room = viewport()->width() - x - 6 - (marked ? KIND_MARK + GAP : 0);
        const QString shown = fontMetrics().elidedText(name, Qt::ElideRight, room);
        p.drawText(QRect(x, r.top(), room, r.height()), Qt::AlignVCenter | Qt::TextSingleLine, shown);
        if (marked) {
            // Measured on the shortened text, so the mark stands right after what is really shown.
            const int mx = x + fontMetrics().horizontalAdvance(shown) + GAP;
            const QRectF mark(mx, r.top() + (r.height() - KIND_MARK) / 2.0, KIND_MARK, KIND_MARK);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(selected ? QColor(Qt::white) : t.text, 1));
            p.setBrush(QColor::fromRgb(Engine::kindColor(kindOf->k)));
            if (kindOf->k == "kill") p.drawRect(mark);                              // a square
            else if (kindOf->k == "checkpoint") p.drawEllipse(mark);                // a dot
            else p.drawPolygon(QPolygonF({mark.topLeft(), mark.bottomLeft(), QPointF(mark.right(), mark.center().y())}));  // a pennant
            p.restore();
        }
    }
}

void ExplorerPanel::leaveEvent(QEvent* event) {
    hover_.reset();
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

// Finds the pressed row again in the rows as they are now. Empty when nothing is pressed or the
// row has left the tree, for example inside a folder since closed; a release then counts as no
// click.
std::optional<size_t> ExplorerPanel::pressedRow() const {
    if (!pressed_) return std::nullopt;
    const auto& rows = tree_.rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == pressed_->kind && rows[i].id == pressed_->id) return i;
    return std::nullopt;
}

// Only records the press. The click is carried out at the release, because until then it may still
// turn into a drag.
void ExplorerPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    std::optional<size_t> row = rowAt(event->position().toPoint());
    pressAt_ = event->position().toPoint();
    pressOnArrow_ = row && arrowRect(*row).contains(pressAt_);
    // Kept by what it shows: the rows may be rebuilt before the release.
    pressed_.reset();
    if (row) pressed_ = Pressed{tree_.rows()[*row].kind, tree_.rows()[*row].id};
}

void ExplorerPanel::mouseMoveEvent(QMouseEvent* event) {
    QPoint at = event->position().toPoint();
    std::optional<size_t> row = rowAt(at);
    if (row != hover_) {
        hover_ = row;
        viewport()->update();
    }
    // From here on only a left-button press that began on a row matters; hovering is dealt with
    // above.
    if (!(event->buttons() & Qt::LeftButton) || !pressed_) return;
    if (!dragIds_) {
        std::optional<size_t> index = pressedRow();
        if (!index) {
            pressed_.reset();  // its record went: nothing to drag
            return;
        }
        const ExplorerRow& pressed = tree_.rows()[*index];
        // With a start distance of 10, a shift of (4, 5) adds up to 9 and is still a click. Rows
        // that are not records cannot be dragged.
        if (!pressed.numbered() || (at - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
        // The ids are taken once, at the start, so the drag does not depend on row indexes
        // afterwards.
        dragIds_ = tree_.startDrag(*index);
    }
    // The test is whether there is a target at all, not its value, so a target id of 0 counts too.
    std::optional<size_t> over = row && tree_.dropTarget(tree_.rows()[*row]) ? row : std::nullopt;
    viewport()->setCursor(over ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
    if (over != outline_) {
        outline_ = over;
        viewport()->update();
    }
}

void ExplorerPanel::endDrag() {
    dragIds_.reset();
    outline_.reset();
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->update();
}

void ExplorerPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Looked up before pressed_ is cleared, as pressedRow() reads it.
    std::optional<size_t> pressed = pressedRow();
    pressed_.reset();
    std::optional<size_t> row = rowAt(event->position().toPoint());
    if (dragIds_) {
        // Moved out first, because endDrag() clears dragIds_.
        std::vector<int64_t> ids = std::move(*dragIds_);
        endDrag();
        std::optional<int64_t> target = row ? tree_.dropTarget(tree_.rows()[*row]) : std::nullopt;
        if (!target || ids.empty()) refresh();
        else commands_.moveInto(ids, *target);
        return;
    }
    // A click counts only when it is released on the row where it was pressed.
    if (!pressed || pressed != row) return;
    Qt::KeyboardModifiers held = event->modifiers();
    tree_.click(*row, pressOnArrow_,
                {held.testFlag(Qt::ControlModifier) || held.testFlag(Qt::MetaModifier), held.testFlag(Qt::ShiftModifier)});
    // Opening or closing a folder changes which rows there are, so they have to be rebuilt.
    if (pressOnArrow_) refresh();
}

void ExplorerPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    std::optional<size_t> row = rowAt(event->position().toPoint());
    if (!row) return;
    const ExplorerRow& r = tree_.rows()[*row];
    if (arrowRect(*row).contains(event->position().toPoint()) && r.kind == ExplorerRow::Kind::Folder) {
        // Qt sends the second press of a quick pair as a double click instead of a press.
        // Recording it as a press lets the release that follows act as a click.
        mousePressEvent(event);  // a quick second click on the arrow toggles again
        return;
    }
    // No press is recorded on this path, so the release that follows does nothing.
    if (r.numbered()) startRename(r.id);
    else if (r.kind == ExplorerRow::Kind::Spawn && focusOn) focusOn();
}

void ExplorerPanel::contextMenuEvent(QContextMenuEvent* event) {
    std::optional<size_t> row = rowAt(event->pos());
    // Accepted even where no menu opens, so the event does not go on to the parent widget.
    event->accept();
    if (!row || tree_.rows()[*row].kind == ExplorerRow::Kind::Base) return;
    openMenu(*row, event->globalPos());
}

void ExplorerPanel::openMenu(size_t index, QPoint globalPos) {
    // Runs first, so that the row and the selection read below are as it leaves them.
    tree_.prepareMenu(index);
    // A copy, because the entries capture it and the rows may be rebuilt while the menu is open.
    const ExplorerRow row = tree_.rows()[index];
    const bool record = row.numbered();
    const bool none = doc_.selectedIds().empty();
    const bool pasteable = commands_.clipboard.has_value();
    // The folder is found when an entry is chosen: the map may change while
    // the menu is open (Delete still works), and a folder that went is no
    // target.
    auto folder = [this, row] { return tree_.rowFolder(row); };
    // The third field greys an entry out: Rename needs a record, Copy a selection, Ungroup a
    // folder.
    std::vector<MenuItem> items{
        {"Rename", "F2", !record, [this, id = row.id] { startRename(id); }},
        MenuItem::rule(),
        {"Copy", "Ctrl+C", none, [this] { commands_.copy(); }},
        {"Paste", "Ctrl+V", !pasteable, [this, folder] { commands_.paste(folder()); }},
        {"Duplicate", "Ctrl+D", none, [this] { commands_.duplicate(); }},
        {"Delete", "Del", none, [this] { commands_.deleteSelected(); }},
        MenuItem::rule(),
        {"New folder", {}, false, [this, folder] { commands_.newFolder(folder()); }},
        {"Insert part", {}, false, [this, folder] { commands_.insertPart(folder()); }},
        {"Group into folder", "Ctrl+G", none, [this] { commands_.group(); }},
        {"Ungroup", "Ctrl+U", row.kind != ExplorerRow::Kind::Folder, [this] { commands_.ungroup(); }},
        MenuItem::rule(),
        {"Zoom to", "F", none && row.kind != ExplorerRow::Kind::Spawn,
         [this] {
             if (focusOn) focusOn();
         }},
    };
    if (showMenu) showMenu(globalPos, items);
}

// --- renaming -----------------------------------------------------------------

void ExplorerPanel::startRename(int64_t id) {
    if (!doc_.part(id) && !doc_.folder(id)) return;
    std::optional<size_t> row = tree_.rowOf(id);
    if (!row) return;  // inside a closed folder
    if (rename_) finishRename(true);
    QRect r = rowRect(*row);
    // Scrolls a row that is out of view to about the middle: row 40 at 24 pixels in a viewport of
    // 400 asks for 960 - 200 = 760, and the bar keeps that within its range.
    if (r.top() < 0 || r.bottom() > viewport()->height())
        verticalScrollBar()->setValue(int(*row) * rowHeight() - viewport()->height() / 2);
    // Worked out again, since scrolling may have moved the row.
    r = rowRect(*row);
    renaming_ = id;
    renameDone_ = false;
    rename_ = new QLineEdit(viewport());
    rename_->setObjectName("renameField");
    rename_->setMaxLength(int(Engine::NAME_LIMIT));
    rename_->setText(QString::fromStdString(tree_.rows()[*row].name));
    rename_->setTextMargins(3, 0, 3, 0);
    int x = indent(tree_.rows()[*row]) + ARROW + GAP + ICON + GAP;
    rename_->setGeometry(x, r.top() + 2, RENAME_WIDTH, r.height() - 4);
    rename_->installEventFilter(this);
    // Sent on Enter and also when the field loses focus, so clicking elsewhere keeps the typed
    // name.
    connect(rename_, &QLineEdit::editingFinished, this, [this] { finishRename(true); });
    rename_->show();
    rename_->setFocus(Qt::OtherFocusReason);
    rename_->selectAll();
    viewport()->update();
}

bool ExplorerPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rename_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        finishRename(false);
        // Escape is used up here, so neither the field nor a parent widget acts on it.
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ExplorerPanel::finishRename(bool accept) {
    // Hiding the field takes its focus away, which can send editingFinished and call this method
    // again. The flag and the cleared pointer make that second call return at once.
    if (!rename_ || renameDone_) return;
    renameDone_ = true;
    QString typed = rename_->text();
    int64_t id = renaming_;
    QLineEdit* field = rename_;
    rename_ = nullptr;
    field->hide();
    // The call may come from the field's own signal or key event, so deleting it directly would
    // destroy it while it is still at work.
    field->deleteLater();
    std::string name = trimmed(typed).toStdString();
    bool changed = false;
    // A name that is empty after trimming counts as giving up, just like Escape.
    if (accept && !name.empty()) {
        changed = doc_.change([&] {
            // The record may have gone while the field was open; then neither branch applies and
            // nothing is edited.
            if (doc_.part(id)) doc_.editPart(id).n = name;
            else if (doc_.folder(id)) doc_.editFolder(id).n = name;
        });
    }
    if (!changed) refresh();  // the old name back
}

}  // namespace Studio
