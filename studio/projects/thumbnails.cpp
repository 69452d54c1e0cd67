/*
 * Keeps one PNG picture per project and redraws it in the background after saves. saved() notes
 * the newest map text and starts a timer; drawNext() hands that text to the single worker thread,
 * which parses, draws and encodes it and then posts the result to the application's thread. There
 * the picture is stored as base64 text and pictureReady is emitted. The worker never touches
 * waiting_, drawing_ or the store, so none of them needs a lock.
 */
#include "studio/projects/thumbnails.h"

#include "engine/map_picture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>

namespace Studio {

namespace {
std::string keyOf(const std::string& projectId) { return "studio-thumb-" + projectId; }
}  // namespace

QImage drawThumbnail(const Engine::Map& map, const Engine::Registries& registries) {
    std::vector<uint8_t> pixels = Engine::drawMapPicture(map, registries, THUMB_WIDTH, THUMB_HEIGHT);
    if (pixels.empty()) return {};
    // This QImage only borrows the vector's memory, with rows of 256 * 4 = 1024 bytes. The vector
    // dies on return, so the caller must get a deep copy.
    QImage image(pixels.data(), THUMB_WIDTH, THUMB_HEIGHT, THUMB_WIDTH * 4, QImage::Format_RGBA8888);
    return image.copy();
}

Thumbnails::Thumbnails(LocalStore& store, const Engine::Registries& registries, QObject* parent)
    : QObject(parent), store_(store), registries_(registries) {
    worker_.setMaxThreadCount(1);
    wait_.setSingleShot(true);
    connect(&wait_, &QTimer::timeout, this, [this] { drawNext(); });
}

// A running job reads the registries through a plain pointer, so it has to end before this object
// goes.
Thumbnails::~Thumbnails() { worker_.waitForDone(); }

void Thumbnails::saved(const std::string& projectId, std::string mapText) {
    // Nothing changed since the last picture asked for: none.
    auto last = asked_.find(projectId);
    if (last != asked_.end() && *last->second == mapText) return;
    const Text text = std::make_shared<const std::string>(std::move(mapText));
    asked_[projectId] = text;
    waiting_ = std::pair{projectId, text};
    if (drawing_ || wait_.isActive()) return;  // the latest map is drawn next
    // The pause counts from the start of the last drawing: begun 1000 ms ago, the next waits 2000
    // ms; begun 5000 ms ago, -2000 is raised to 0. Before the first drawing there is no wait.
    qint64 since = sinceLast_.isValid() ? sinceLast_.elapsed() : MIN_INTERVAL_MS;
    wait_.start(int(std::max<qint64>(0, MIN_INTERVAL_MS - since)));
}

void Thumbnails::drawNext() {
    if (!waiting_ || drawing_) return;
    auto [id, text] = std::move(*waiting_);
    waiting_.reset();
    drawing_ = true;
    sinceLast_.start();
    QPointer<Thumbnails> self(this);
    const Engine::Registries* registries = &registries_;
    worker_.start([self, id, text = std::move(text), registries] {
        const std::variant<Engine::Map, Engine::JsonError> map = Engine::readMap(*text);
        QImage image;
        if (const Engine::Map* read = std::get_if<Engine::Map>(&map)) image = drawThumbnail(*read, *registries);
        QByteArray png;
        if (!image.isNull()) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        // The job runs on the worker, so this call is queued to the application's thread. The
        // object may be gone by the time it runs, hence the check of self.
        QMetaObject::invokeMethod(qApp, [self, id, png] {
            if (!self) return;
            self->drawing_ = false;
            if (!png.isEmpty()) {
                self->store_.set(keyOf(id), Engine::Json(png.toBase64().toStdString()));
                ++self->drawn_;
                emit self->pictureReady(QString::fromStdString(id));
            }
            if (self->waiting_ && !self->wait_.isActive())
                self->wait_.start(MIN_INTERVAL_MS);  // edits came meanwhile: the latest next
        });
    });
}

QImage Thumbnails::picture(const std::string& projectId) const {
    Engine::Json stored = store_.get(keyOf(projectId), Engine::Json(nullptr));
    // forget() stores a JSON null, which ends here as "no picture", just like a key that was never
    // set.
    if (!stored.isString()) return {};
    QImage image;
    image.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(stored.asString())), "PNG");
    return image;
}

void Thumbnails::forget(const std::string& projectId) { store_.set(keyOf(projectId), Engine::Json(nullptr)); }

}  // namespace Studio
