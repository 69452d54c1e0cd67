// The open project: opening one (a big game read off the UI thread and shown
// a slice of parts at a time), a new game, saving to the local store and to
// game files, opening game files, renaming, and the home screen's list of
// the games on this computer. The window's title names the project and its
// file.
//
// Owns: the open project, the opening under way and its note, the library of
// projects and the pictures of them. Writes the document (the map it opens).
// Calls: the view (its world, focus), the editor screen's name and status,
// the home screen's list, the bridge's file commands, and the studio through
// its hooks (screens, the toast, the ask dialog, a test to end, a frame, the
// camera to look at a game just opened).
#pragma once

#include "studio/common/bridge.h"
#include "studio/editor/document.h"
#include "studio/projects/project_library.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QWidget;

namespace Studio {

class EditorScreen;
class HomeScreen;
class LocalStore;
class Thumbnails;
class View3D;

class ProjectSession : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString&)> toast;
        std::function<void(const QString& title, const QString& text, const QString& yes, std::function<void(bool)>)> ask;
        // The ask dialog with a second choice (`other`) between Cancel and yes.
        std::function<void(const QString& title, const QString& text, const QString& yes, std::function<void(bool)>,
                           const QString& other, std::function<void()>)>
            askTwo;
        std::function<void()> showEditor, openHome;
        std::function<bool()> editorShown;
        std::function<void()> stopTest;      // a test plays the project it was started on
        std::function<void()> requestFrame;  // the first frame of a game opened in steps
        std::function<void(const Bounds&)> frameGame;  // the camera starts looking at these
    };

    ProjectSession(EditorDocument& doc, View3D& view, EditorScreen& editor, HomeScreen& home, Bridge& bridge, LocalStore& store, const Engine::Registries& registries, QWidget& window, Hooks hooks);
    ~ProjectSession() override;

    // Opens a project. A big game (a stored map of a megabyte or more) is
    // read on a worker thread and shown a slice of parts at a time, the window
    // live meanwhile and its editing off; after half a second the share
    // shown so far is said over the view.
    void openProject(const std::string& id);
    bool opening() const { return opening_.has_value(); }
    QLabel* openingNote() const { return openingNote_; }
    // A game still opening is dropped: what its worker reads is thrown away.
    void dropOpening();
    void placeOpeningNote();
    void newGame();
    void saveLocal();
    // `saved` runs once the open game is in the chosen file.
    void saveAsFile(std::function<void()> saved = {});
    void save();
    // The open game has changes kept nowhere: the store refused them, and
    // no game file has had them since.
    bool unkept() const { return unkept_; }
    // Leaves the open game (for Home, another game, the window's end): at
    // once, or, while it has changes kept nowhere, once the user has saved
    // it as a file or chosen to leave them; never when the user stays.
    void leave(std::function<void()> then);
    void openFileText(const std::string& text, const std::string& path);
    void openFile();
    void rename(const QString& text);
    // The game was published from the project `projectId`, open or not.
    void applyPublished(const std::string& projectId, const std::string& slug, const std::string& title,
                        const std::string& desc);
    // The home screen's cards of the games on this computer.
    void fillHome();
    // "Course — course.tamberly — Tamberly Studio" on the window.
    void updateTitle();
    // A whole-map refresh now starts a load in steps.
    bool worldInSteps() const { return worldInSteps_; }

    const std::optional<Project>& project() const { return project_; }
    ProjectLibrary& library() { return library_; }
    Thumbnails& thumbnails() { return *thumbnails_; }

signals:
    // A picture of a game is ready for its card.
    void pictureReady();

private:
    void showProject(Project project, Engine::Map map, bool inSteps);
    void openStep(uint64_t ticket);
    void showSaved(const std::string& path);

    EditorDocument& doc_;
    View3D& view_;
    EditorScreen& editor_;
    HomeScreen& home_;
    Bridge& bridge_;
    QWidget& window_;
    Hooks hooks_;
    ProjectLibrary library_;
    std::unique_ptr<Thumbnails> thumbnails_;
    std::optional<Project> project_;
    struct Opening {
        uint64_t ticket;
        std::string name;
    };
    std::optional<Opening> opening_;
    uint64_t openTicket_ = 0;
    bool worldInSteps_ = false;
    bool unkept_ = false;
    QLabel* openingNote_;
};

}  // namespace Studio
