// The editor's layout: top bar (32 px), ribbon (74 px), the main row (the 3D
// view and the 300 px right column with the Explorer and Properties panels)
// and the status bar (22 px). It only builds and themes the widgets; the
// shell wires their actions. While testing, the editing buttons are off
// (`setEditing`).
#pragma once

#include "studio/editor/tool_icons.h"
#include "studio/common/theme.h"

#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace Studio {

class View3D;

class EditorScreen : public QWidget {
    Q_OBJECT
public:
    EditorScreen(View3D* view, QWidget* parent = nullptr);

    void applyTheme(const Theme& theme);

    QPushButton* fileButton;
    QPushButton* editButton;
    QPushButton* helpButton;
    QPushButton* undoButton;
    QPushButton* redoButton;
    QLineEdit* gameName;
    QPushButton* themeButton;
    QPushButton* testButton;
    QPushButton* publishButton;
    QPushButton* timesButton;  // shown while the open game is a published one
    std::array<QToolButton*, 8> tools;  // Select, Move, Scale, Rotate, Part, Folder, Duplicate, Delete
    QLineEdit* stepField;
    std::array<QToolButton*, 4> stepPresets;  // beside the Step field: STEP_PRESETS
    QLineEdit* turnField;
    QWidget* viewArea;
    QWidget* marquee;  // the selection rectangle, over the view
    QLabel* moveNote;  // how far a move drag has gone, beside the pointer
    // Over the view, above the marquee, only while testing.
    QWidget* testBanner;
    QLabel* testInfo;
    QPushButton* stopButton;
    void placeBanner();
    View3D* view;
    QVBoxLayout* explorerBody;
    QVBoxLayout* propertiesBody;
    QLabel* hint;
    QLabel* handleNote;  // what the handle under the pointer does
    QLabel* partCount;
    QLabel* savedNote;  // where and when the game was last saved to its file
};

}  // namespace Studio
