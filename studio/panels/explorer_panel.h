// The Explorer panel: paints the explorer's rows (only those in view, so a
// map of thousands of parts redraws quickly), and turns clicks, double
// clicks, drags, right clicks and the rename field into the tree's rules and
// the editing commands. The rows are rebuilt after each change; a selection
// change only repaints.
#pragma once

#include "studio/editor/editing_commands.h"
#include "studio/panels/explorer_tree.h"
#include "studio/common/overlays.h"
#include "studio/common/theme.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <QLineEdit>

namespace Studio {

class ExplorerPanel : public QAbstractScrollArea {
    Q_OBJECT
public:
    ExplorerPanel(EditorDocument& doc, EditingCommands& commands, QWidget* parent = nullptr);

    // The studio's shared pieces: the pop-up menu and focusing the camera.
    std::function<void(QPoint at, const std::vector<MenuItem>& items)> showMenu;
    std::function<void()> focusOn;

    void setTheme(const Theme& theme);
    // After a change of the map or of the open folders: rows rebuilt, the
    // scroll offset kept.
    void refresh();
    // After a selection change: repainted.
    void selectionChanged();

    // Turns the row's name into a 160 px text field (nothing when the id has
    // no record or its row is not drawn).
    void startRename(int64_t id);
    QLineEdit* renameField() const { return rename_; }
    // An open rename ends and keeps what was typed (Escape alone drops it).
    void commitRename() { finishRename(true); }

    const ExplorerTree& tree() const { return tree_; }
    ExplorerTree& tree() { return tree_; }
    int rowHeight() const;
    // The row's rectangle in the viewport, and its arrow cell.
    QRect rowRect(size_t row) const;
    QRect arrowRect(size_t row) const;
    // Where the row's name starts, in the viewport.
    int nameLeft(size_t row) const;
    // The row drawn with the drop outline, if any.
    std::optional<size_t> dropOutline() const { return outline_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<size_t> rowAt(QPoint viewportPos) const;
    int indent(const ExplorerRow& row) const { return 6 + 16 * row.depth; }
    void updateScrollRange();
    void finishRename(bool accept);
    void endDrag();
    void openMenu(size_t row, QPoint globalPos);

    EditorDocument& doc_;
    EditingCommands& commands_;
    ExplorerTree tree_;
    const Theme* theme_;
    std::optional<size_t> hover_;
    // A left press on a row, which becomes a click on release or a drag;
    // the row is found again by what it shows.
    struct Pressed {
        ExplorerRow::Kind kind;
        int64_t id;
    };
    std::optional<Pressed> pressed_;
    std::optional<size_t> pressedRow() const;
    QPoint pressAt_;
    bool pressOnArrow_ = false;
    std::optional<std::vector<int64_t>> dragIds_;
    std::optional<size_t> outline_;
    QPointer<QLineEdit> rename_;
    int64_t renaming_ = 0;
    bool renameDone_ = false;
};

}  // namespace Studio
