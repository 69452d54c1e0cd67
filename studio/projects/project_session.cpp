#include "studio/projects/project_session.h"

#include "engine/camera_pose.h"
#include "engine/value_rules.h"
#include "studio/common/count_text.h"
#include "studio/common/plain_label.h"
#include "studio/common/trim.h"
#include "studio/editor/editor_screen.h"
#include "studio/editor/view3d.h"
#include "engine/game_file.h"
#include "studio/projects/screens.h"
#include "studio/projects/thumbnails.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace Studio {

ProjectSession::ProjectSession(EditorDocument& doc, View3D& view, EditorScreen& editor, HomeScreen& home, Bridge& bridge, LocalStore& store, const Engine::Registries& registries, QWidget& window,
                               Hooks hooks)
    : doc_(doc), view_(view), editor_(editor), home_(home), bridge_(bridge), window_(window), hooks_(std::move(hooks)),
      library_(store) {
    // Pictures of the games for the home screen, drawn off the UI thread.
    thumbnails_ = std::make_unique<Thumbnails>(store, registries);
    connect(thumbnails_.get(), &Thumbnails::pictureReady, this, &ProjectSession::pictureReady);
    openingNote_ = plainLabel(&window);
    openingNote_->setObjectName("toast");  // the toast's look
    openingNote_->hide();
}

ProjectSession::~ProjectSession() = default;

namespace {

constexpr size_t OPEN_IN_STEPS_BYTES = 1 << 20;  // stored maps this big are opened in steps
constexpr size_t OPEN_STEP_PARTS = 8000;         // parts shown per step: about 10 ms
constexpr int OPEN_NOTE_MS = 500;                // an opening this long says how far it is

}  // namespace

void ProjectSession::openProject(const std::string& id) {
    // An edit of the last 300 ms is saved first; a project saved already is
    // not written again (a big one takes a while).
    if (project_) doc_.flushSave();
    dropOpening();
    const uint64_t ticket = openTicket_;
    auto couldNotOpen = [this] {
        hooks_.toast("This project could not be opened");
        hooks_.openHome();
    };
    auto stored = library_.projectTextSize(id);
    if (!stored) return couldNotOpen();
    if (stored->second < OPEN_IN_STEPS_BYTES) {
        const std::optional<std::string> text = library_.projectText(id);
        std::optional<Engine::Map> map = text ? ProjectLibrary::projectMap(stored->first, *text) : std::nullopt;
        if (!map) return couldNotOpen();
        hooks_.stopTest();  // a test plays the project it was started on
        showProject(std::move(stored->first), std::move(*map), false);
        return;
    }
    hooks_.stopTest();
    // A big game: read from the store and normalized on a worker thread
    // while the window stays live. The project is not open until its map is
    // (nothing saves over it before).
    project_.reset();
    unkept_ = false;
    doc_.reset(Engine::Map{});
    opening_ = Opening{ticket, stored->first.name};
    hooks_.showEditor();
    editor_.gameName->setText(QString::fromStdString(stored->first.name));
    editor_.savedNote->clear();
    editor_.timesButton->hide();
    editor_.setEnabled(false);
    QTimer::singleShot(OPEN_NOTE_MS, this, [this, ticket] {
        if (!opening_ || opening_->ticket != ticket) return;
        openingNote_->setText(QString::fromUtf8("Opening %1\u2026").arg(QString::fromStdString(opening_->name)));
        placeOpeningNote();
        openingNote_->show();
        openingNote_->raise();
    });
    using Read = std::optional<Engine::Map>;
    auto* reading = new QFutureWatcher<Read>(this);
    connect(reading, &QFutureWatcher<Read>::finished, this, [this, reading, ticket, project = stored->first] {
        reading->deleteLater();
        if (!opening_ || opening_->ticket != ticket) return;  // another game was opened meanwhile
        Read map = reading->future().takeResult();  // moved out: a copy of a big map costs tens of ms
        if (!map) {
            dropOpening();
            hooks_.toast("This project could not be opened");
            hooks_.openHome();
            return;
        }
        showProject(project, std::move(*map), true);
    });
    reading->setFuture(QtConcurrent::run([project = stored->first, read = library_.projectTextReader(id)] {
        std::optional<std::string> text = read();
        return text ? ProjectLibrary::projectMap(project, *text) : std::nullopt;
    }));
}

// A game still opening is dropped: what its worker reads is thrown away.
void ProjectSession::dropOpening() {
    ++openTicket_;
    if (!opening_) return;
    opening_.reset();
    openingNote_->hide();
    editor_.setEnabled(true);
    view_.world().group->visible = true;
}

void ProjectSession::placeOpeningNote() {
    openingNote_->adjustSize();
    const QRect area = view_.geometry();
    openingNote_->move(area.center().x() - openingNote_->width() / 2, area.center().y() - openingNote_->height() / 2);
}

// The world shows the next slice of parts; the last one ends the opening.
void ProjectSession::openStep(uint64_t ticket) {
    if (!opening_ || opening_->ticket != ticket) return;
    Engine::World& world = view_.world();
    const bool done = world.loadSome(OPEN_STEP_PARTS);
    if (!done) {
        if (openingNote_->isVisible()) {
            const size_t share = world.partsShown() * 100 / std::max<size_t>(1, doc_.map().parts.size());
            openingNote_->setText(QString::fromUtf8("Opening %1\u2026 %2 %").arg(QString::fromStdString(opening_->name)).arg(share));
            placeOpeningNote();
        }
        QTimer::singleShot(0, this, [this, ticket] { openStep(ticket); });
        return;
    }
    opening_.reset();
    openingNote_->hide();
    editor_.setEnabled(true);
    world.group->visible = true;
    hooks_.requestFrame();  // the first frame of the game
}

void ProjectSession::showProject(Project project, Engine::Map map, bool inSteps) {
    project_ = std::move(project);
    unkept_ = false;
    hooks_.showEditor();
    editor_.gameName->setText(QString::fromStdString(project_->name));
    editor_.savedNote->clear();
    editor_.timesButton->setVisible(!project_->slug.empty());
    worldInSteps_ = inSteps;
    doc_.reset(std::move(map));
    worldInSteps_ = false;
    // The first slice of parts in a turn of its own, after the document's.
    if (inSteps) QTimer::singleShot(0, this, [this, ticket = opening_->ticket] { openStep(ticket); });
    // The camera starts looking at the game: its parts that can be seen near
    // the plate, and the spawn.
    std::optional<Bounds> all;
    for (const Engine::Part& p : doc_.map().parts) {
        const std::optional<Bounds> b = seenNearPlate(EditorDocument::partBox(p));
        if (!b) continue;
        all = all ? Bounds{glm::min(all->min, b->min), glm::max(all->max, b->max)} : *b;
    }
    const auto& s = doc_.map().spawn;
    const Bounds spawn{{s[0] - 1.6, s[1], s[2] - 1.6}, {s[0] + 1.6, s[1] + 0.2, s[2] + 1.6}};
    all = all ? Bounds{glm::min(all->min, spawn.min), glm::max(all->max, spawn.max)} : spawn;
    if (hooks_.frameGame) hooks_.frameGame(*all);
    view_.setFocus();
}

void ProjectSession::newGame() {
    std::string name = library_.newGameName();
    Engine::Json empty(Engine::Json::Object{{"name", Engine::Json(name)},
                                            {"spawn", Engine::Json(Engine::Json::Array{0, 0, 0})},
                                            {"parts", Engine::Json::array()}});
    Project p = library_.createProject(name, Engine::normalizeMap(empty));
    openProject(p.id);
}

void ProjectSession::saveLocal() {
    if (!project_) return;
    doc_.renameGame(project_->name);  // saved under its project's name
    ProjectLibrary::Saved saved = library_.saveLocal(*project_, doc_.map());
    unkept_ = !saved.kept;
    thumbnails_->saved(project_->id, std::move(saved.text));
}

void ProjectSession::leave(std::function<void()> then) {
    if (project_) {
        doc_.cancelSave();
        saveLocal();  // the store may have room again
    }
    if (!project_ || !unkept_) return then();
    hooks_.askTwo("Your last changes are not saved",
                  QString::fromStdString("This computer's storage refused the last changes to \"" + project_->name +
                                         "\". Save the game as a file to keep them."),
                  QString::fromUtf8("Save as file\u2026"),
                  [this, then](bool yes) {
                      if (yes) saveAsFile(then);
                  },
                  "Leave without saving", [this, then] {
                      unkept_ = false;  // given up on
                      then();
                  });
}

// --- game files -------------------------------------------------------------

void ProjectSession::saveAsFile(std::function<void()> saved) {
    if (!project_) return;
    Engine::Json args = Engine::Json::object();
    args.set("name", Engine::cleanFileName(project_->name));
    args.set("contents", Engine::fileText(project_->name, doc_.map()));
    if (!project_->file.empty()) args.set("near", project_->file);  // the dialog starts in its folder
    std::string written = project_->id;
    // Answers come later: a studio gone by then hears nothing.
    bridge_.invoke("save_file_as", std::move(args), [this, self = QPointer<ProjectSession>(this), written,
                                                     saved = std::move(saved)](const CommandAnswer& a) {
        if (!self) return;
        if (a.error) {
            hooks_.toast(QString::fromStdString("Could not save: " + *a.error));
            return;
        }
        if (!a.value.isString()) return;  // cancelled
        std::string path = a.value.asString();
        // The path belongs to the project whose game was written, open or not.
        const bool open = project_ && project_->id == written;
        if (open) {
            project_->file = path;
            saveLocal();
            unkept_ = false;  // the file has it all
        } else {
            std::vector<Project> list = library_.listProjects();
            for (Project& p : list)
                if (p.id == written) p.file = path;
            library_.saveProjectList(list);
        }
        hooks_.toast(QString::fromStdString("Saved to " + path));
        showSaved(path);
        updateTitle();
        if (open && saved) saved();
    });
}

void ProjectSession::save() {
    if (!project_) return;
    doc_.cancelSave();
    saveLocal();
    if (project_->file.empty()) {
        saveAsFile();
        return;
    }
    Engine::Json args = Engine::Json::object();
    args.set("path", project_->file);
    args.set("contents", Engine::fileText(project_->name, doc_.map()));
    bridge_.invoke("save_file", std::move(args), [this, self = QPointer<ProjectSession>(this)](const CommandAnswer& a) {
        if (!self) return;
        if (a.error) {
            saveAsFile();  // the user picks a file anew
            return;
        }
        hooks_.toast("Saved");
        unkept_ = false;  // the file has it all
        if (project_) showSaved(project_->file);
    });
}

void ProjectSession::openFileText(const std::string& text, const std::string& path) {
    std::optional<Engine::GameFile> file = Engine::readGameFile(text);
    if (!file) {
        hooks_.toast(QString::fromUtf8(Engine::NOT_A_GAME_FILE.data(), qsizetype(Engine::NOT_A_GAME_FILE.size())));
        return;
    }
    if (project_ && unkept_) {
        // The game left first: saved as a file, or given up.
        return leave([this, self = QPointer<ProjectSession>(this), text, path] {
            if (self && !unkept_) openFileText(text, path);
        });
    }
    if (!path.empty()) {
        for (Project p : library_.listProjects()) {
            if (p.file != path) continue;
            // The file replaces the map of the project that remembers it,
            // also when that project is the one open.
            if (project_) {
                doc_.cancelSave();
                saveLocal();
                project_.reset();
                unkept_ = false;
            }
            file->map.name = p.name;  // stored under the project's name (so not copied to rename it)
            library_.saveLocal(p, file->map);
            openProject(p.id);
            return;
        }
    }
    Project made = library_.createProject(file->name, std::move(file->map), {.slug = std::nullopt, .desc = std::nullopt, .file = path});
    openProject(made.id);
}

void ProjectSession::openFile() {
    Engine::Json args = Engine::Json::object();
    if (project_ && !project_->file.empty()) args.set("near", project_->file);
    bridge_.invoke("open_file", std::move(args), [this, self = QPointer<ProjectSession>(this)](const CommandAnswer& a) {
        if (!self) return;
        if (a.error) {
            hooks_.toast(QString::fromStdString("Could not open: " + *a.error));
            return;
        }
        if (!a.value.isArray() || a.value.asArray().size() != 2) return;  // cancelled
        const auto& pair = a.value.asArray();
        if (!pair[0].isString() || !pair[1].isString()) return;
        openFileText(pair[1].asString(), pair[0].asString());
    });
}

void ProjectSession::rename(const QString& text) {
    if (!project_) return;
    std::string name(Engine::cutUtf16(trimmed(text).toStdString(), Engine::NAME_LIMIT));
    if (name.empty()) {
        editor_.gameName->setText(QString::fromStdString(project_->name));
        return;
    }
    if (name == project_->name) return;
    project_->name = name;
    doc_.renameGame(name);
    saveLocal();
    editor_.gameName->setText(QString::fromStdString(name));
    hooks_.toast("Renamed to " + QString::fromStdString(name));
    updateTitle();
}

void ProjectSession::fillHome() {
    std::vector<QWidget*> cards;
    double now = currentTimeMs();
    for (const Project& p : library_.byLatest()) {
        QStringList lines{QString::fromStdString("Edited " + ageText(p.updated, now) + " \u00B7 " +
                                                 partsText(size_t(p.count)))};
        if (!p.slug.empty()) lines << "Published";
        else if (!p.file.empty()) lines << "Saved as file";
        auto* card = new GameCard(QString::fromStdString(p.name), lines, true, home_.localGrid);
        if (QImage picture = thumbnails_->picture(p.id); !picture.isNull()) card->setPicture(picture);
        std::string id = p.id, name = p.name;
        connect(card, &GameCard::clicked, this, [this, id] { openProject(id); });
        connect(card->deleteButton, &QPushButton::clicked, this, [this, id, name] {
            hooks_.ask(QString::fromStdString("Delete \"" + name + "\"?"),
                "This removes it from this computer. Published games and saved files stay.", "Delete",
                [this, id](bool yes) {
                    if (!yes) return;
                    library_.deleteProject(id);
                    thumbnails_->forget(id);
                    if (project_ && project_->id == id) {
                        doc_.cancelSave();
                        project_.reset();  // nothing of it is written again
                        unkept_ = false;
                    }
                    hooks_.openHome();
                });
        });
        cards.push_back(card);
    }
    home_.emptyNote->setVisible(cards.empty());
    home_.localGrid->setCards(std::move(cards));
}

// The status bar keeps saying where and when the game was saved, after the
// toast has gone.
void ProjectSession::showSaved(const std::string& path) {
    editor_.savedNote->setText("Saved to " + QFileInfo(QString::fromStdString(path)).fileName() + " at " +
                                QTime::currentTime().toString("HH:mm"));
}

void ProjectSession::updateTitle() {
    QWidget* top = window_.window();
    const QString product = QStringLiteral("Tamberly Studio");
    if (!project_ || !hooks_.editorShown()) return top->setWindowTitle(product);
    QString title = QString::fromStdString(project_->name);
    if (!project_->file.empty())
        title += QString::fromUtf8(" \u2014 ") + QFileInfo(QString::fromStdString(project_->file)).fileName();
    top->setWindowTitle(title + QString::fromUtf8(" \u2014 ") + product);
}

void ProjectSession::applyPublished(const std::string& projectId, const std::string& slug, const std::string& title,
                            const std::string& desc) {
    if (project_ && project_->id == projectId) {
        project_->slug = slug;
        project_->desc = desc;
        project_->name = title;
        doc_.renameGame(title);
        saveLocal();
        editor_.gameName->setText(QString::fromStdString(title));
        editor_.timesButton->setVisible(!slug.empty());
        updateTitle();
        return;
    }
    std::vector<Project> list = library_.listProjects();
    for (Project& p : list) {
        if (p.id != projectId) continue;
        p.slug = slug;
        p.desc = desc;
        p.name = title;
        library_.saveProjectList(list);
        return;
    }
}

}  // namespace Studio
