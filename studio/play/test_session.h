// Test mode in the editor: the character walks the map as it is, the
// follow camera behind it; on a course its run's rules apply and the
// project's best run on this map comes along as a ghost, and the banner
// over the view says how the run goes.
//
// Owns: the character (hidden while building), the follow camera, the
// course's run and its ghost. Writes the document's mode and the project's
// best run in the local store ("studio-best-" + the project's id).
// Calls: the view (its world, scene and focus), the editor screen's banner,
// the key table, the pointer lock it shares with the fly camera, and the
// studio through its hooks (a toast, editing switched on or off).
#pragma once

#include "engine/follow_cam.h"
#include "engine/ghost.h"
#include "engine/play_input.h"
#include "engine/player.h"
#include "engine/run.h"
#include "studio/editor/document.h"
#include "studio/projects/project_library.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QEvent;

namespace Studio {

class EditorScreen;
class LocalStore;
class QtPointerLock;
class View3D;

class TestSession : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString&)> toast;
        std::function<void(bool)> allowEditing;  // the tools, fields and panels on or off
        std::function<void()> leavingBuild;      // before a test starts (what is typed is committed)
        std::function<void()> outlinesChanged;   // the selection's outlines follow the mode
    };

    TestSession(View3D& view, EditorDocument& doc, EditorScreen& editor, const std::optional<Project>& project,
                Engine::KeyTable& keys, QtPointerLock& lock, LocalStore& store, const Engine::Registries& registries,
                Hooks hooks, QObject* parent = nullptr);
    ~TestSession() override;

    void start();
    void stop();
    bool testing() const { return doc_.mode == EditorDocument::Mode::Test; }
    // From the spawn again (R), the ghost too.
    void restart();
    // One update of the character, its run and the camera.
    void step(double dt);
    // The view's mouse while testing: it turns and zooms the follow camera.
    bool viewEvent(QEvent* event);
    void shiftPressed(bool autoRepeat, bool typing);

    Engine::Player& player() { return *player_; }
    Engine::Run* run() { return run_.get(); }
    Engine::Ghost* ghost() { return ghost_.get(); }
    Engine::FollowCam& camera() { return *followCam_; }

private:
    void showBanner();
    void runEvent(const Engine::RunEvent& event);
    // The project's best test run on the map as it is now (an empty object
    // when there is none).
    Engine::Json bestRun() const;
    static Engine::WorldClock keptClock(const Engine::Json& best);
    void loadBestSplits();

    View3D& view_;
    EditorDocument& doc_;
    EditorScreen& editor_;
    const std::optional<Project>& project_;
    Engine::KeyTable& keys_;
    QtPointerLock& lock_;
    LocalStore& store_;
    const Engine::Registries& registries_;
    Hooks hooks_;
    std::unique_ptr<Engine::Player> player_;
    std::unique_ptr<Engine::FollowCam> followCam_;
    std::unique_ptr<Engine::Run> run_;
    std::unique_ptr<Engine::Ghost> ghost_;
    std::optional<double> best_;  // the best time on this map, for the banner
    std::vector<double> bestSplits_;  // its splits, which the run's race
    std::optional<std::vector<double>> newBestSplits_;  // a new best's, raced from the next run
};

}  // namespace Studio
