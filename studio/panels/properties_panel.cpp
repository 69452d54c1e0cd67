#include "studio/panels/properties_panel.h"

#include "engine/world.h"
#include "studio/common/count_text.h"
#include "studio/common/plain_label.h"
#include "studio/common/trim.h"

#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace Studio {

namespace {

constexpr int KEY_WIDTH = 90;
constexpr int SWATCHES_PER_LINE = 8;

// A stored value as a field shows it: rounded to 3 decimals, unless that
// would overflow (a map read from a file may hold 1e308): then as it is.
QString numberText(double v) {
    const double shown = Engine::round3(v);
    return QString::fromStdString(Engine::numberToText(std::isfinite(shown) ? shown : v));
}

// Ends a field's life quietly: the panel is rebuilt from inside the field's
// own signal, so it goes later and says nothing more.
void retire(QWidget* w) {
    // Disconnecting must come before hide: hiding a field that has the focus takes the focus away,
    // which makes a QLineEdit emit editingFinished, and its handler would then store text that was
    // being dropped.
    for (QObject* o : w->findChildren<QObject*>()) o->disconnect();
    w->disconnect();
    w->setProperty(RETIRED, true);
    w->hide();
    w->setParent(nullptr);
    // The field whose signal led here may still be running its own code, so it is deleted only
    // when control returns to the event loop.
    w->deleteLater();
}

}  // namespace

// Only the low 24 bits count, padded to six digits: 0xff gives "#0000ff". The style sheet and the
// swatches' rgb property both use this text, so they match.
QString hexColor(uint32_t rgb) { return QString("#%1").arg(rgb & 0xffffff, 6, 16, QChar('0')); }

std::optional<double> vectorEntry(const QString& text, VectorKind kind) {
    QString entry = text.trimmed();
    double v = 0;
    if (!entry.isEmpty()) {
        bool ok = false;
        v = entry.toDouble(&ok);
        if (!ok || !std::isfinite(v)) return std::nullopt;
    }
    // A size too small is raised to the minimum, so an empty size field gives MIN_SIZE; values
    // beyond the upper limits below are refused instead of clamped.
    if (kind == VectorKind::Size) v = std::max(Engine::MIN_SIZE, v);
    v = Engine::round3(v);
    if (!std::isfinite(v)) return std::nullopt;  // 1e306 passes above, and rounds to infinity
    if (kind == VectorKind::Position && std::abs(v) > POSITION_LIMIT) return std::nullopt;
    if (kind == VectorKind::Size && v > SIZE_LIMIT) return std::nullopt;
    // Wraps the angle into -180 up to but not including 180. For 270: 270 + 540 = 810, the
    // remainder by 360 is 90, minus 180 gives -90. 180 itself becomes -180. The inner fmod keeps
    // the sum positive for negative angles too: -190 + 540 = 350, which gives 170. The second
    // rounding removes digits the arithmetic may have added.
    if (kind == VectorKind::Orientation) v = Engine::round3(std::fmod(std::fmod(v, 360) + 540, 360) - 180);
    return v == 0 ? 0.0 : v;  // no -0
}

TextureChoices textureChoices(const std::vector<const Engine::Part*>& parts, const Engine::Json& textures) {
    TextureChoices out;
    // On an empty list all_of is true without calling the test, so front() is not reached here;
    // the later uses of front() check for empty themselves.
    bool same = std::all_of(parts.begin(), parts.end(), [&](const Engine::Part* p) { return p->t == parts.front()->t; });
    if (!same) {
        out.entries.push_back({"(different)", {}});
        out.different = true;
    }
    out.entries.push_back({"None (smooth)", {}});
    if (textures.isObject())
        for (const auto& [name, _] : textures.asObject()) {
            QString label = QString::fromStdString(name);
            // The capital is for display only; the entry keeps the name as registered, since that
            // is what gets compared and stored. Indexing an empty label would be out of range,
            // hence the check.
            if (!label.isEmpty()) label[0] = label[0].toUpper();
            out.entries.push_back({label, name});
            // The index of the entry just added. When the parts agree, "None (smooth)" is entry 0
            // and the first texture is 1. Without a match, shown keeps its initial value.
            if (same && !parts.empty() && parts.front()->t == name) out.shown = int(out.entries.size()) - 1;
        }
    return out;
}

// Works as textureChoices does, but takes its names from the fixed PART_KINDS instead of a
// registry read at run time.
TextureChoices kindChoices(const std::vector<const Engine::Part*>& parts) {
    TextureChoices out;
    const bool same = std::all_of(parts.begin(), parts.end(), [&](const Engine::Part* p) { return p->k == parts.front()->k; });
    if (!same) {
        out.entries.push_back({"(different)", {}});
        out.different = true;
    }
    out.entries.push_back({"None", ""});
    for (std::string_view kind : Engine::PART_KINDS) {
        QString label = QString::fromUtf8(kind.data(), qsizetype(kind.size()));
        label[0] = label[0].toUpper();
        out.entries.push_back({label, std::string(kind)});
        if (same && !parts.empty() && parts.front()->k == kind) out.shown = int(out.entries.size()) - 1;
    }
    return out;
}

TextureChoices motionChoices(const std::vector<const Engine::Part*>& parts) {
    auto form = [](const Engine::Part* p) -> std::string {
        if (!p->m) return "";
        return p->m->kind == Engine::Motion::Kind::Move ? "move" : "spin";
    };
    TextureChoices out;
    const bool same = std::all_of(parts.begin(), parts.end(), [&](const Engine::Part* p) { return form(p) == form(parts.front()); });
    if (!same) {
        out.entries.push_back({"(different)", {}});
        out.different = true;
    }
    for (const char* f : {"", "move", "spin"}) {
        out.entries.push_back({*f ? QString(f).replace(0, 1, QChar(f[0]).toUpper()) : QString("None"), f});
        if (same && !parts.empty() && form(parts.front()) == f) out.shown = int(out.entries.size()) - 1;
    }
    return out;
}

std::optional<Engine::Motion> defaultMotion(const std::string& form) {
    if (form == "move") return Engine::Motion{.kind = Engine::Motion::Kind::Move, .move = {0, 0, 8}, .period = 4};
    if (form == "spin") return Engine::Motion{.kind = Engine::Motion::Kind::Spin, .spin = 90};
    return std::nullopt;
}

namespace {

double& motionValue(Engine::Motion& m, MotionField field) {
    switch (field) {
    case MotionField::OffsetX: return m.move[0];
    case MotionField::OffsetY: return m.move[1];
    case MotionField::OffsetZ: return m.move[2];
    case MotionField::Period: return m.period;
    case MotionField::Speed: break;
    }
    return m.spin;
}

}  // namespace

std::optional<Engine::Motion> motionEntry(const Engine::Motion& motion, MotionField field, const QString& text) {
    bool ok = false;
    const double typed = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(typed)) return std::nullopt;
    double v = Engine::round3(typed);
    if (v == 0) v = 0;  // no -0
    Engine::Motion out = motion;
    motionValue(out, field) = v;
    if (!Engine::motionKept(out)) return std::nullopt;
    return out;
}

PropertiesPanel::PropertiesPanel(EditorDocument& doc, const Engine::Registries& registries, QWidget* parent)
    : QWidget(parent), doc_(doc), registries_(registries), theme_(&lightTheme()) {
    setObjectName("panelBody");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Must come after the layout is made, because fill adds the body to layout().
    refresh();
}

void PropertiesPanel::setTheme(const Theme& theme) {
    // Only the address is kept, so the theme must live as long as the panel uses it.
    theme_ = &theme;
    refresh();
}

// Each cell: 3 px above and below, 6 px left and right, a line under it,
// at least 26 px high.
void PropertiesPanel::addRow(const QString& key, QWidget* value) {
    int row = grid_->rowCount();
    auto cell = [this](QWidget* content) {
        auto* box = new QWidget(body_);
        box->setObjectName("propCell");
        box->setAttribute(Qt::WA_StyledBackground);
        box->setMinimumHeight(26);
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(6, 3, 6, 3);
        layout->addWidget(content, 1);
        return box;
    };
    auto* keyLabel = plainLabel(key, body_);
    keyLabel->setObjectName("propKey");
    QWidget* keyCell = cell(keyLabel);
    keyCell->setFixedWidth(KEY_WIDTH);
    grid_->addWidget(keyCell, row, 0);
    grid_->addWidget(cell(value), row, 1);
    // Records the editor itself, not the padded cell around it, so valueOf hands back the widget
    // that was passed in.
    rows_.push_back({key, value});
}

QWidget* PropertiesPanel::valueOf(const QString& key) const {
    for (const auto& [k, w] : rows_)
        if (k == key) return w;
    return nullptr;
}

QStringList PropertiesPanel::keys() const {
    QStringList out;
    for (const auto& row : rows_) out << row.first;
    return out;
}

QWidget* PropertiesPanel::textValue(const QString& text) { return plainLabel(text, body_); }

// The name is taken by value and the record is known only by its id, so the field stays valid if
// the record moves or is deleted while it is open.
QWidget* PropertiesPanel::nameField(std::string name, int64_t id) {
    auto* field = new QLineEdit(QString::fromStdString(name), body_);
    field->setMaxLength(int(Engine::NAME_LIMIT));
    field->installEventFilter(this);
    // Fires on Enter and when the field loses the focus. A name of nothing but spaces is ignored
    // and the stored one stays. The id is tried as a part, then as a folder; if neither exists any
    // more, nothing is written.
    connect(field, &QLineEdit::editingFinished, this, [this, field, id] {
        std::string typed = trimmed(field->text()).toStdString();
        if (typed.empty()) return;
        doc_.change([&] {
            if (doc_.part(id)) doc_.editPart(id).n = typed;
            else if (doc_.folder(id)) doc_.editFolder(id).n = typed;
        });
    });
    return field;
}

// Three fields for the components of one vector. target is called only when an edit is made,
// inside doc_.change, so it yields the address of the record as it is then; a null result means
// the record is gone and nothing is written.
QWidget* PropertiesPanel::vectorCell(const Engine::Vec3& v, VectorKind kind,
                                     const std::function<Engine::Vec3*()>& target) {
    auto* cell = new QWidget(body_);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    for (int k = 0; k < 3; ++k) {
        auto* field = new QLineEdit(numberText(v[size_t(k)]), cell);
        field->setObjectName(QString("xyz%1").arg(k));
        field->setMinimumWidth(0);
        field->installEventFilter(this);
        row->addWidget(field, 1);
        connect(field, &QLineEdit::editingFinished, this, [this, field, kind, target, k] {
            std::optional<double> value = vectorEntry(field->text(), kind);
            if (!value) {
                // This retires the very field that is emitting, so nothing after it may use the
                // field; the handler returns at once.
                refresh();  // the stored values again
                return;
            }
            // Only component k is replaced, so the other two keep their full stored precision even
            // though their fields show rounded numbers. When change reports false, typing "1.50"
            // over a stored 1.5 for instance, the rebuild puts the field back to "1.5".
            if (!doc_.change([&] {
                    if (Engine::Vec3* to = target()) (*to)[size_t(k)] = *value;
                }))
                refresh();  // the same value, perhaps typed another way: shown as stored
        });
    }
    return cell;
}

QWidget* PropertiesPanel::colorCell() {
    auto* cell = new QWidget(body_);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    std::vector<const Engine::Part*> parts = doc_.selectedParts();
    // The button shows the first part's colour even when the selected parts differ.
    uint32_t first = parts.empty() ? Engine::DEFAULT_COLOR : parts.front()->c;
    auto* picker = new QPushButton(cell);
    picker->setObjectName("colorPicker");
    picker->setFixedSize(42, 20);
    picker->setToolTip(hexColor(first));
    // One style sheet for the cell: each swatch is picked by its colour.
    QString sheet = QString("QPushButton#colorPicker { background: %1; border: 1px solid rgba(0,0,0,77); }\n")
                        .arg(hexColor(first));
    for (uint32_t rgb : PALETTE)
        sheet += QString("QPushButton#swatch[rgb=\"%1\"] { background: %1; border: 1px solid rgba(0,0,0,77); padding: 0; }\n")
                     .arg(hexColor(rgb));
    cell->setStyleSheet(sheet);
    connect(picker, &QPushButton::clicked, this, [this, first] {
        // The dialog belongs to the window rather than to this cell, so a rebuild of the panel
        // while it is open does not delete it. open() returns at once; the colour goes to the
        // parts selected when the user accepts, not to those selected when the dialog opened.
        auto* dialog = new QColorDialog(QColor::fromRgb(first), window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // QColor::rgb() carries the alpha in its top 8 bits; the mask leaves plain RGB.
        connect(dialog, &QColorDialog::colorSelected, this,
                [this](const QColor& c) { chooseColor(uint32_t(c.rgb()) & 0xffffff); });
        dialog->open();
    });
    row->addWidget(picker, 0, Qt::AlignTop);
    auto* swatches = new QWidget(cell);
    auto* grid = new QGridLayout(swatches);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(3);
    for (size_t i = 0; i < PALETTE.size(); ++i) {
        auto* swatch = new QPushButton(swatches);
        swatch->setObjectName("swatch");
        swatch->setFixedSize(14, 14);
        swatch->setToolTip(hexColor(PALETTE[i]));
        // A click on a swatch leaves the keyboard focus where it is, so it does not end an edit in
        // a text field by itself.
        swatch->setFocusPolicy(Qt::NoFocus);
        // The style sheet's selector reads this property when the widget is first styled, so it
        // must be set before the body is shown.
        swatch->setProperty("rgb", hexColor(PALETTE[i]));
        connect(swatch, &QPushButton::clicked, this, [this, rgb = PALETTE[i]] { chooseColor(rgb); });
        grid->addWidget(swatch, int(i) / SWATCHES_PER_LINE, int(i) % SWATCHES_PER_LINE);
    }
    row->addWidget(swatches);
    row->addStretch();
    return cell;
}

QWidget* PropertiesPanel::textureCell() {
    auto* list = new QComboBox(body_);
    list->setObjectName("textureList");
    TextureChoices choices = textureChoices(doc_.selectedParts(), registries_.TEXTURES);
    // The stored name travels as item data, because the label has been capitalised and cannot be
    // written back.
    for (const auto& [label, name] : choices.entries) list->addItem(label, QString::fromStdString(name));
    list->setCurrentIndex(choices.shown);
    bool different = choices.different;
    // activated comes only from the user's choice; setCurrentIndex above does not emit it, so
    // building the list never edits the map.
    connect(list, &QComboBox::activated, this, [this, list, different](int index) {
        if (different && index == 0) return;  // "(different)" does nothing
        std::string name = list->itemData(index).toString().toStdString();
        std::vector<int64_t> ids;
        // The ids are gathered before the change and each is looked up again inside it, so no
        // pointer to a part is held across the edits.
        for (const Engine::Part* p : doc_.selectedParts()) ids.push_back(p->id);
        doc_.change([&] {
            for (int64_t id : ids)
                if (doc_.part(id)) doc_.editPart(id).t = name;
        });
    });
    return list;
}

// Handles Escape for the name and vector fields, which install this filter. The rebuild shows the
// stored values again, and because retire disconnects the field first, the typed text is not
// committed. Returning true keeps the key from going further; the field still exists then, as its
// deletion is deferred.
bool PropertiesPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        qobject_cast<QLineEdit*>(watched)) {
        refresh();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* PropertiesPanel::kindCell() {
    auto* list = new QComboBox(body_);
    list->setObjectName("kindList");
    // When the parts agree, entry 0 is "None" and can be chosen; only when they differ is entry 0
    // the "(different)" line that the handler skips.
    TextureChoices choices = kindChoices(doc_.selectedParts());
    for (const auto& [label, name] : choices.entries) list->addItem(label, QString::fromStdString(name));
    list->setCurrentIndex(choices.shown);
    const bool different = choices.different;
    connect(list, &QComboBox::activated, this, [this, list, different](int index) {
        if (different && index == 0) return;  // "(different)" does nothing
        const std::string kind = list->itemData(index).toString().toStdString();
        std::vector<int64_t> ids;
        for (const Engine::Part* p : doc_.selectedParts()) ids.push_back(p->id);
        doc_.change([&] {
            for (int64_t id : ids)
                if (doc_.part(id)) doc_.editPart(id).k = kind;
        });
    });
    return list;
}

QWidget* PropertiesPanel::motionCell() {
    auto* list = new QComboBox(body_);
    list->setObjectName("motionList");
    TextureChoices choices = motionChoices(doc_.selectedParts());
    for (const auto& [label, form] : choices.entries) list->addItem(label, QString::fromStdString(form));
    list->setCurrentIndex(choices.shown);
    const bool different = choices.different;
    connect(list, &QComboBox::activated, this, [this, list, different](int index) {
        if (different && index == 0) return;  // "(different)" does nothing
        const std::string form = list->itemData(index).toString().toStdString();
        std::vector<int64_t> ids;
        for (const Engine::Part* p : doc_.selectedParts()) ids.push_back(p->id);
        doc_.change([&] {
            for (int64_t id : ids) {
                const Engine::Part* p = doc_.part(id);
                if (!p) continue;
                // A part that keeps its form keeps its values.
                const bool kept = p->m && form == (p->m->kind == Engine::Motion::Kind::Move ? "move" : "spin");
                if (!kept) doc_.editPart(id).m = defaultMotion(form);
            }
        });
    });
    return list;
}

// One value of the selected parts' motions: shown when all have it alike,
// else empty with "(different)"; what is typed goes to every one of them.
QWidget* PropertiesPanel::motionField(MotionField which) {
    auto valueOf = [which](Engine::Motion m) { return motionValue(m, which); };
    const std::vector<const Engine::Part*> parts = doc_.selectedParts();
    const double first = valueOf(*parts.front()->m);
    const bool same = std::all_of(parts.begin(), parts.end(), [&](const Engine::Part* p) { return valueOf(*p->m) == first; });
    auto* field = new QLineEdit(same ? numberText(first) : QString(), body_);
    if (!same) field->setPlaceholderText("(different)");
    field->setMinimumWidth(0);
    field->installEventFilter(this);
    connect(field, &QLineEdit::editingFinished, this, [this, field, which] {
        std::vector<std::pair<int64_t, Engine::Motion>> changed;
        for (const Engine::Part* p : doc_.selectedParts()) {
            std::optional<Engine::Motion> m = p->m ? motionEntry(*p->m, which, field->text()) : std::nullopt;
            if (!m) return refresh();  // out of the rules for one of them: the stored values again
            changed.push_back({p->id, *m});
        }
        if (!doc_.change([&] {
                for (const auto& [id, m] : changed)
                    if (doc_.part(id)) doc_.editPart(id).m = m;
            }))
            refresh();
    });
    return field;
}

void PropertiesPanel::addMotionRows() {
    addRow("Motion", motionCell());
    const std::vector<const Engine::Part*> parts = doc_.selectedParts();
    if (parts.empty() || !parts.front()->m) return;
    const Engine::Motion::Kind kind = parts.front()->m->kind;
    if (!std::all_of(parts.begin(), parts.end(), [&](const Engine::Part* p) { return p->m && p->m->kind == kind; })) return;
    if (kind == Engine::Motion::Kind::Spin) return addRow("Speed", motionField(MotionField::Speed));
    auto* offset = new QWidget(body_);
    auto* row = new QHBoxLayout(offset);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    int k = 0;
    for (MotionField axis : {MotionField::OffsetX, MotionField::OffsetY, MotionField::OffsetZ}) {
        QWidget* field = motionField(axis);
        field->setParent(offset);
        field->setObjectName(QString("xyz%1").arg(k++));
        row->addWidget(field, 1);
    }
    addRow("Offset", offset);
    addRow("Period", motionField(MotionField::Period));
}

// Shared by the swatches and the colour dialog. The selection is read at the moment of the call,
// and the whole set is changed in a single doc_.change.
void PropertiesPanel::chooseColor(uint32_t rgb) {
    std::vector<int64_t> ids;
    for (const Engine::Part* p : doc_.selectedParts()) ids.push_back(p->id);
    doc_.change([&] {
        for (int64_t id : ids)
            if (doc_.part(id)) doc_.editPart(id).c = rgb & 0xffffff;
    });
}

void PropertiesPanel::refresh() {
    // The first call, from the constructor, finds no body to retire.
    if (body_) retire(body_);
    fill();
    // Shown once filled, so every row shows at once.
    body_->show();
}

void PropertiesPanel::fill() {
    rows_.clear();
    body_ = new QWidget(this);
    body_->setObjectName("panelBody");
    layout()->addWidget(body_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* table = new QWidget(body_);
    grid_ = new QGridLayout(table);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(0);
    grid_->setVerticalSpacing(0);
    grid_->setColumnStretch(1, 1);
    column->addWidget(table);
    column->addStretch();

    const std::vector<SelId>& sel = doc_.sel;
    if (sel.empty()) {
        auto* none = plainLabel("Select something to see its properties.", body_);
        none->setObjectName("propNone");
        none->setWordWrap(true);
        none->setContentsMargins(8, 8, 8, 8);
        column->insertWidget(0, none);
        table->hide();
        return;
    }
    if (sel.size() == 1 && sel[0] == SPAWN) {
        addRow("Name", textValue("SpawnLocation"));
        addRow("ClassName", textValue("SpawnLocation"));
        addRow("Position", vectorCell(doc_.map().spawn, VectorKind::Position, [this] { return &doc_.editSpawn(); }));
        return;
    }
    if (sel.size() == 1 && doc_.folder(sel[0])) {
        const Engine::Folder& f = *doc_.folder(sel[0]);
        size_t parts = doc_.selectedParts().size();
        addRow("Name", nameField(f.n, f.id));
        addRow("ClassName", textValue("Folder"));
        addRow("Contains", textValue(QString::fromStdString(partsText(parts))));
        if (parts > 0) {
            addRow("Color", colorCell());
            addRow("Texture", textureCell());
            addRow("Kind", kindCell());
            addMotionRows();
        }
        return;
    }
    if (sel.size() == 1 && doc_.part(sel[0])) {
        const Engine::Part& p = *doc_.part(sel[0]);
        int64_t id = p.id;
        const Engine::Folder* parent = p.f ? doc_.folder(p.f) : nullptr;
        addRow("Name", nameField(p.n, id));
        addRow("ClassName", textValue("Part"));
        addRow("Parent", textValue(QString::fromStdString(parent ? parent->n : "Workspace")));
        auto field = [this, id](Engine::Vec3 Engine::Part::*member) {
            // Called inside the edit that changes the field.
            return [this, id, member]() -> Engine::Vec3* {
                return doc_.part(id) ? &(doc_.editPart(id).*member) : nullptr;
            };
        };
        addRow("Position", vectorCell(p.p, VectorKind::Position, field(&Engine::Part::p)));
        addRow("Size", vectorCell(p.s, VectorKind::Size, field(&Engine::Part::s)));
        addRow("Orientation", vectorCell(p.r, VectorKind::Orientation, field(&Engine::Part::r)));
        addRow("Color", colorCell());
        addRow("Texture", textureCell());
        addRow("Kind", kindCell());
        addMotionRows();
        return;
    }
    size_t parts = doc_.selectedParts().size();
    addRow("Selected", textValue(QString::fromStdString(countText(sel.size(), "item", "items") + " \u00B7 " + partsText(parts))));
    if (parts > 0) {
        addRow("Color", colorCell());
        addRow("Texture", textureCell());
        addRow("Kind", kindCell());
        addMotionRows();
    }
}

}  // namespace Studio
