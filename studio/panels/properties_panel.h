// The Properties panel: what is selected, as rows of a key and a value. The
// spawn alone shows its position; a folder its name, how many parts it holds
// and their colour and texture; a part its name, folder, position, size,
// orientation, colour and texture; anything else a count and the colour and
// texture of all its parts. Parts also show their kind and motion, and under
// the motion the rows of its form (the offset and period of a move, the
// speed of a spin) when all the parts have that form. Each committed field is one `change`; the panel
// is rebuilt from the document after every change and selection change.
#pragma once

#include "engine/registries.h"
#include "studio/editor/document.h"
#include "studio/common/theme.h"

#include <QWidget>

#include <array>
#include <optional>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;

namespace Studio {

// A property set on a panel's rows that were replaced while a press was on
// its way to one of them: the press belongs to what replaced them.
inline constexpr const char* RETIRED = "tamberlyRetired";

inline constexpr std::array<uint32_t, 12> PALETTE{0xa3a2a5, 0xf4f4f4, 0x2a2a2a, 0xd01012, 0xfe8a18, 0xffcd03,
                                                  0x9bd21f, 0x00852b, 0x069d9f, 0x0057a8, 0x8a4fb8, 0x7c5c3a};

// "#" and 6 lowercase hex digits.
QString hexColor(uint32_t rgb);

enum class VectorKind { Position, Size, Orientation };
// What the fields take: positions within 100,000 studs of the origin on
// each axis, sizes up to 10,000 studs. Beyond, floats cannot place a part
// (it jitters, then vanishes), and nothing on a 160-stud plate needs more.
inline constexpr double POSITION_LIMIT = 100000, SIZE_LIMIT = 10000;
// The value a vector field stores for its entry: empty reads as 0; Size is
// at least 0.001; Orientation is wrapped into -180..180 (180 as -180);
// rounded to 3 decimals. None when the entry is not a finite number, or
// its rounded value is not, or a position or size is beyond its limit.
std::optional<double> vectorEntry(const QString& text, VectorKind kind);

// The texture list for parts: its entries (label, texture name; the first
// is "(different)" when the parts differ) and the one shown.
struct TextureChoices {
    std::vector<std::pair<QString, std::string>> entries;
    int shown = 0;
    bool different = false;
};
TextureChoices textureChoices(const std::vector<const Engine::Part*>& parts, const Engine::Json& textures);

// The kind list for parts: None, Kill, Checkpoint, Finish (the map's "",
// "kill", "checkpoint", "finish"), after "(different)" when the parts differ.
TextureChoices kindChoices(const std::vector<const Engine::Part*>& parts);

// The motion list for parts: None, Move, Spin ("", "move", "spin"), after
// "(different)" when the parts' forms differ. A form chosen for a part
// starts from its default motion.
TextureChoices motionChoices(const std::vector<const Engine::Part*>& parts);
std::optional<Engine::Motion> defaultMotion(const std::string& form);
// The motion with one of its values typed in (the offset's x, y or z, the
// period or the speed), rounded to 3 decimals; none when the text is not a
// number or the motion would break the map's rules for motions.
enum class MotionField { OffsetX, OffsetY, OffsetZ, Period, Speed };
std::optional<Engine::Motion> motionEntry(const Engine::Motion& motion, MotionField field, const QString& text);

class PropertiesPanel : public QWidget {
    Q_OBJECT
public:
    PropertiesPanel(EditorDocument& doc, const Engine::Registries& registries, QWidget* parent = nullptr);

    void setTheme(const Theme& theme);
    // `drawProps`: rebuilds the rows from the selection.
    void refresh();

    // The parts the colour and texture rows act on get this colour (one
    // change; the picker and the swatches both end here).
    void chooseColor(uint32_t rgb);

    // Finds a row's value widget by its key ("Position", "Color", ...).
    QWidget* valueOf(const QString& key) const;
    QStringList keys() const;

protected:
    // Escape in a field drops what was typed: the stored values come back.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill();
    void addRow(const QString& key, QWidget* value);
    QWidget* textValue(const QString& text);
    QWidget* nameField(std::string name, int64_t id);
    QWidget* vectorCell(const Engine::Vec3& v, VectorKind kind, const std::function<Engine::Vec3*()>& target);
    QWidget* colorCell();
    QWidget* textureCell();
    QWidget* kindCell();
    QWidget* motionCell();
    void addMotionRows();
    QWidget* motionField(MotionField field);

    EditorDocument& doc_;
    const Engine::Registries& registries_;
    const Theme* theme_;
    QWidget* body_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<std::pair<QString, QWidget*>> rows_;
};

}  // namespace Studio
