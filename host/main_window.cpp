#include "host/main_window.h"

#include "assets/asset_lookup.h"

#include <QCloseEvent>
#include <QPointer>
#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QVBoxLayout>

namespace Host {

namespace {

QIcon programIcon() {
    QIcon icon;
    for (const char* name : {"/icons/32x32.png", "/icons/128x128.png", "/icons/128x128@2x.png"}) {
        Assets::AssetResponse png = Assets::fetchAsset(name);
        QPixmap pixmap;
        if (png.status == 200 && pixmap.loadFromData(reinterpret_cast<const uchar*>(png.body.data()),
                                                     uint(png.body.size()), "PNG"))
            icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

MainWindow::MainWindow(const WindowConfig& config, QWidget* content) {
    setObjectName(QString::fromUtf8(config.label));
    setWindowTitle(QString::fromUtf8(config.title));
    setWindowIcon(programIcon());
    resize(config.width, config.height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout makes this window the parent of the content, which is then deleted with it.
    layout->addWidget(content);
    if (config.maximized) setWindowState(Qt::WindowMaximized);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!leaving_ && mayClose && !mayClose([self = QPointer<MainWindow>(this)] {
            if (!self) return;
            self->leaving_ = true;
            self->close();
        })) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    if (event->isAccepted()) QCoreApplication::quit();
}

}  // namespace Host
