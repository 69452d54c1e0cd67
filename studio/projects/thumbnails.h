// Pictures of the games for the home screen's cards: the map drawn from the
// studio's start view, 256 x 160, by a worker thread with an offscreen GL
// context of its own (the UI thread never waits for it), kept in the local
// store as PNG under "studio-thumb-<project id>". A save asks for a new
// picture with the map's text as stored (the worker reads it; the UI thread
// only compares it with the last one); while edits keep coming, at most one
// is drawn every few seconds, of the latest map.
#pragma once

#include "engine/map.h"
#include "engine/registries.h"
#include "studio/common/local_store.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>

namespace Studio {

inline constexpr int THUMB_WIDTH = 256, THUMB_HEIGHT = 160;

// Draws the map from the start view (blocking, on the calling thread, which
// gets its own offscreen context); a null image when no GL is available.
QImage drawThumbnail(const Engine::Map& map, const Engine::Registries& registries);

class Thumbnails : public QObject {
    Q_OBJECT
public:
    static constexpr int MIN_INTERVAL_MS = 3000;

    Thumbnails(LocalStore& store, const Engine::Registries& registries, QObject* parent = nullptr);
    ~Thumbnails() override;

    // The project was saved with this map text (as writeMap gives it).
    void saved(const std::string& projectId, std::string mapText);
    // The stored picture; null when there is none (or it cannot be read).
    QImage picture(const std::string& projectId) const;
    void forget(const std::string& projectId);
    int drawnCount() const { return drawn_; }
    // Whether a picture is being drawn or waits to be.
    bool busy() const { return drawing_ || wait_.isActive() || waiting_.has_value(); }

signals:
    void pictureReady(const QString& projectId);

private:
    void drawNext();

    LocalStore& store_;
    const Engine::Registries& registries_;
    QThreadPool worker_;
    QTimer wait_;
    QElapsedTimer sinceLast_;
    using Text = std::shared_ptr<const std::string>;
    std::optional<std::pair<std::string, Text>> waiting_;
    std::map<std::string, Text> asked_;  // the last map text asked for, by project
    bool drawing_ = false;
    int drawn_ = 0;
};

}  // namespace Studio
