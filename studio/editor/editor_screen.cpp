#include "studio/editor/editor_screen.h"
#include "studio/editor/shortcuts.h"
#include "studio/common/plain_label.h"

#include "studio/editor/transform_handles.h"
#include "studio/editor/view3d.h"
#include "engine/json.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Studio {

namespace {

// Takes no keyboard focus, so a click on the bar leaves the keys with the widget that had them.
// The "kind" property gives style sheets something to select these buttons by.
QPushButton* barButton(const QString& text, QWidget* parent, const QString& tip = {}) {
    auto* b = new QPushButton(text, parent);
    b->setProperty("kind", "bar");
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// One ribbon button. The tip and the action name go to withKeys together, so the action must match
// its entry in SHORTCUTS.
struct ToolSpec {
    const char* label;
    const char* tip;
    const char* action;  // in SHORTCUTS
    ToolIcon icon;
};
// The order carries meaning: the first four are the modes that stay checked, and the ribbon cuts
// the list into groups of 4, 2 and 2. Moving an entry also changes which button each index in
// tools refers to.
constexpr ToolSpec TOOLS[8] = {
    {"Select", "Select", "Select tool", ToolIcon::Select},
    {"Move", "Move", "Move tool", ToolIcon::Move},
    {"Scale", "Scale", "Scale tool", ToolIcon::Scale},
    {"Rotate", "Rotate", "Rotate tool", ToolIcon::Rotate},
    {"Part", "Insert a part (on the selected one, or where the view looks)", "Insert a part", ToolIcon::Part},
    {"Folder", "New folder", "New folder", ToolIcon::Folder},
    {"Duplicate", "Duplicate", "Duplicate", ToolIcon::Duplicate},
    {"Delete", "Delete", "Delete", ToolIcon::Delete},
};

// A panel: its header over a slot the studio fills.
QWidget* panel(const QString& title, QVBoxLayout*& body, QWidget* parent) {
    // Hands the empty layout back through body, a reference to the caller's pointer, so that
    // content can be added later.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = plainLabel(title, box);
    header->setObjectName("panelHeader");
    layout->addWidget(header);
    body = new QVBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // The stretch gives the body all the height left under the header.
    layout->addLayout(body, 1);
    return box;
}

}  // namespace

EditorScreen::EditorScreen(View3D* view3d, QWidget* parent) : QWidget(parent), view(view3d) {
    setObjectName("editor");
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Top bar.
    auto* top = new QWidget(this);
    top->setObjectName("topBar");
    top->setAttribute(Qt::WA_StyledBackground);
    top->setFixedHeight(32);
    auto* bar = new QHBoxLayout(top);
    bar->setContentsMargins(8, 0, 8, 1);
    bar->setSpacing(2);
    fileButton = barButton("File", top);
    editButton = barButton("Edit", top);
    helpButton = barButton("Help", top);
    undoButton = barButton("Undo", top, withKeys("Undo", "Undo"));
    redoButton = barButton("Redo", top, withKeys("Redo", "Redo"));
    gameName = new QLineEdit(top);
    gameName->setObjectName("gameName");
    gameName->setFixedWidth(260);
    gameName->setAlignment(Qt::AlignCenter);
    gameName->setMaxLength(40);
    gameName->setToolTip("Click to rename your game");
    themeButton = barButton("Dark mode", top);
    timesButton = barButton("Best times", top, "The best times players have set on the published game");
    timesButton->hide();
    testButton = new QPushButton(QString::fromUtf8("\u25B6 Test"), top);
    testButton->setObjectName("testButton");
    testButton->setFocusPolicy(Qt::NoFocus);
    publishButton = new QPushButton("Publish", top);
    publishButton->setObjectName("publishButton");
    publishButton->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(fileButton);
    bar->addWidget(editButton);
    bar->addWidget(helpButton);
    bar->addWidget(undoButton);
    bar->addWidget(redoButton);
    bar->addStretch(1);
    bar->addWidget(gameName);
    bar->addStretch(1);
    bar->addWidget(timesButton);
    bar->addWidget(themeButton);
    bar->addWidget(testButton);
    bar->addWidget(publishButton);
    rows->addWidget(top);

    // Ribbon: three groups of tool buttons and the Step and Turn fields.
    auto* ribbon = new QWidget(this);
    ribbon->setObjectName("ribbon");
    ribbon->setAttribute(Qt::WA_StyledBackground);
    ribbon->setFixedHeight(74);
    auto* groups = new QHBoxLayout(ribbon);
    groups->setContentsMargins(6, 4, 6, 5);
    groups->setSpacing(0);
    auto* toolGroup = new QButtonGroup(this);
    toolGroup->setExclusive(true);
    int toolIndex = 0;
    for (int count : {4, 2, 2}) {
        auto* group = new QWidget(ribbon);
        group->setObjectName("ribbonGroup");
        group->setAttribute(Qt::WA_StyledBackground);
        auto* row = new QHBoxLayout(group);
        row->setContentsMargins(6, 0, 6, 0);
        row->setSpacing(0);
        for (int i = 0; i < count; ++i, ++toolIndex) {
            const ToolSpec& tool = TOOLS[toolIndex];
            auto* b = new QToolButton(group);
            b->setObjectName("tool");
            b->setText(tool.label);
            b->setToolTip(withKeys(tool.tip, tool.action));
            b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            b->setIconSize(QSize(26, 26));
            b->setFixedWidth(62);
            b->setFixedHeight(62);
            b->setFocusPolicy(Qt::NoFocus);
            if (toolIndex < 4) {
                b->setCheckable(true);
                toolGroup->addButton(b);
            }
            tools[size_t(toolIndex)] = b;
            row->addWidget(b);
        }
        groups->addWidget(group);
    }
    tools[0]->setChecked(true);
    auto* fields = new QWidget(ribbon);
    fields->setObjectName("ribbonFields");
    auto* fieldRows = new QVBoxLayout(fields);
    fieldRows->setContentsMargins(10, 4, 10, 4);
    fieldRows->setSpacing(5);
    auto fieldRow = [&](const QString& word, const QString& unit, const QString& tip, QHBoxLayout** rowOut = nullptr) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* before = plainLabel(word, fields);
        before->setFixedWidth(30);
        auto* field = new QLineEdit(fields);
        field->setFixedWidth(80);
        field->setToolTip(tip);
        before->setToolTip(tip);
        row->addWidget(before);
        row->addWidget(field);
        row->addWidget(plainLabel(unit, fields));
        if (rowOut) *rowOut = row;
        else row->addStretch();
        fieldRows->addLayout(row);
        return field;
    };
    QHBoxLayout* stepRow = nullptr;
    stepField = fieldRow("Step", "studs", QString::fromUtf8("How far Move and Scale go per step (0.001 \u2013 100 studs)"),
                         &stepRow);
    stepRow->addSpacing(4);
    static constexpr const char* PRESET_TIPS[] = {"a plate's height", "one stud", "a brick's height", "a brick's width"};
    for (size_t i = 0; i < STEP_PRESETS.size(); ++i) {
        auto* b = new QToolButton(fields);
        b->setObjectName("stepPreset");
        b->setText(QString::fromStdString(Engine::numberToText(STEP_PRESETS[i])));
        b->setToolTip(QString("Step %1 studs: %2").arg(b->text(), PRESET_TIPS[i]));
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedHeight(20);
        b->setMinimumWidth(28);
        stepPresets[i] = b;
        stepRow->addWidget(b);
    }
    stepRow->addStretch();
    turnField = fieldRow("Turn", QString::fromUtf8("\u00B0"), QString::fromUtf8("How far Rotate turns per step (0.01 \u2013 180\u00B0)"));
    stepField->setText("1");
    turnField->setText("15");
    groups->addWidget(fields);
    groups->addStretch();
    rows->addWidget(ribbon);

    // Main row: the view area and the right column.
    auto* main = new QWidget(this);
    auto* mainRow = new QHBoxLayout(main);
    mainRow->setContentsMargins(0, 0, 0, 0);
    mainRow->setSpacing(0);
    viewArea = new QWidget(main);
    viewArea->setObjectName("viewArea");
    viewArea->setMinimumWidth(0);
    auto* viewLayout = new QVBoxLayout(viewArea);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    view->setParent(viewArea);
    view->setMinimumSize(0, 0);
    viewLayout->addWidget(view);
    // The marquee: a rectangle over the view that lets the mouse through.
    marquee = new QWidget(view);
    marquee->setObjectName("marquee");
    marquee->setAttribute(Qt::WA_TransparentForMouseEvents);
    marquee->setAttribute(Qt::WA_StyledBackground);
    marquee->setStyleSheet("QWidget#marquee { border: 1px solid #4fab6d; background: rgba(79, 171, 109, 38); }");
    marquee->hide();
    moveNote = plainLabel(view);
    moveNote->setObjectName("moveNote");
    moveNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    moveNote->setStyleSheet("QLabel#moveNote { color: #ffffff; background: rgba(20, 24, 30, 210); border-radius: 4px;"
                            " padding: 2px 6px; }");
    moveNote->hide();
    testBanner = new QWidget(view);
    testBanner->setObjectName("testBanner");
    testBanner->setAttribute(Qt::WA_StyledBackground);
    auto* bannerRow = new QHBoxLayout(testBanner);
    bannerRow->setContentsMargins(12, 4, 6, 4);
    bannerRow->setSpacing(10);
    testInfo = plainLabel({}, testBanner);
    stopButton = new QPushButton(QString::fromUtf8("\u25A0 Stop"), testBanner);
    stopButton->setFocusPolicy(Qt::NoFocus);
    bannerRow->addWidget(testInfo);
    bannerRow->addWidget(stopButton);
    testBanner->hide();
    mainRow->addWidget(viewArea, 1);
    auto* column = new QWidget(main);
    column->setObjectName("rightColumn");
    column->setAttribute(Qt::WA_StyledBackground);
    column->setFixedWidth(300);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(1, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(panel("Explorer", explorerBody, column), 1);
    auto* divider = new QFrame(column);
    divider->setObjectName("panelDivider");
    divider->setFixedHeight(1);
    columnLayout->addWidget(divider);
    columnLayout->addWidget(panel("Properties", propertiesBody, column), 1);
    mainRow->addWidget(column);
    rows->addWidget(main, 1);

    // Status bar.
    auto* status = new QWidget(this);
    status->setObjectName("statusBar");
    status->setAttribute(Qt::WA_StyledBackground);
    status->setFixedHeight(22);
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(8, 1, 8, 0);
    statusRow->setSpacing(16);
    hint = plainLabel(QString::fromUtf8("Drag parts with the mouse \u00B7 Right mouse = look around \u00B7 WASD = fly \u00B7 "
                                        "Q/E = down/up \u00B7 Shift = slow \u00B7 F = focus"),
                      status);
    handleNote = plainLabel(status);
    handleNote->setObjectName("handleNote");
    handleNote->setMinimumWidth(0);
    handleNote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    partCount = plainLabel("0 parts", status);
    savedNote = plainLabel(status);
    savedNote->setObjectName("savedNote");
    statusRow->addWidget(hint);
    statusRow->addWidget(handleNote, 1);
    statusRow->addWidget(savedNote);
    statusRow->addWidget(partCount);
    rows->addWidget(status);
}

// Centred at the top of the view, 8 px below its edge.
void EditorScreen::placeBanner() {
    // The size must be brought up to date first, as the centring below uses the width. In a view
    // 980 px wide, a banner of 220 goes to x 380; one wider than the view gets a negative x and is
    // cut equally on both sides.
    testBanner->adjustSize();
    testBanner->move((view->width() - testBanner->width()) / 2, 8);
    testBanner->raise();
}

// Redraws the icons for the theme's colours and the screen's pixel ratio, so it has to run again
// when the theme changes. Button and icon are matched by index alone.
void EditorScreen::applyTheme(const Theme& theme) {
    for (size_t i = 0; i < tools.size(); ++i)
        tools[i]->setIcon(QIcon(drawToolIcon(TOOLS[i].icon, theme, devicePixelRatioF())));
}

}  // namespace Studio
