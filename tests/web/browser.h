// Headless Chromium driven from a test over its DevTools protocol: one
// page, whose script the test runs (`eval`) and to which it sends real key
// presses (`key`) and typing (`type`), and whose picture it can take. The
// browser draws with SwiftShader, as it does with no GPU.
#pragma once

#include "engine/json.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <map>
#include <optional>
#include <string>

class Browser {
public:
    using Json = Engine::Json;

    static QString chromium() {
        for (const char* name : {"chromium", "chromium-browser"})
            if (QString path = QStandardPaths::findExecutable(name); !path.isEmpty()) return path;
        return {};
    }

    // Starts the browser with a window of `width` by `height`; false when it
    // did not come up.
    bool start(int width, int height) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(chromium(), {"--headless", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                                    "--no-first-run", "--remote-debugging-port=0",
                                    QString("--window-size=%1,%2").arg(width).arg(height),
                                    "--user-data-dir=" + profile_.path(), "about:blank"});
        QFile active(profile_.filePath("DevToolsActivePort"));
        if (!QTest::qWaitFor([&] { return active.exists() && active.size() > 0; }, 60000)) return false;
        if (!active.open(QIODevice::ReadOnly)) return false;
        const QList<QByteArray> lines = active.readAll().split('\n');
        if (lines.size() < 2) return false;
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
            auto parsed = Engine::parseJson(text.toStdString());
            auto* msg = std::get_if<Json>(&parsed);
            if (!msg || !msg->isObject()) return;
            if (const Json* id = msg->find("id"); id && id->isNumber()) replies_[int(id->asNumber())] = *msg;
        });
        socket_.setMaxAllowedIncomingMessageSize(256 << 20);
        socket_.setMaxAllowedIncomingFrameSize(256 << 20);
        socket_.open(QUrl("ws://127.0.0.1:" + QString::fromUtf8(lines[0].trimmed()) + QString::fromUtf8(lines[1].trimmed())));
        if (!QTest::qWaitFor([&] { return socket_.state() == QAbstractSocket::ConnectedState; }, 30000)) return false;
        auto target = call("Target.createTarget", Json(Json::Object{{"url", Json("about:blank")}}), false);
        const Json* targetId = target ? target->find("targetId") : nullptr;
        if (!targetId) return false;
        auto attached = call("Target.attachToTarget", Json(Json::Object{{"targetId", *targetId}, {"flatten", Json(true)}}), false);
        const Json* sessionId = attached ? attached->find("sessionId") : nullptr;
        if (!sessionId || !sessionId->isString()) return false;
        session_ = sessionId->asString();
        // Keys go to the page as to a focused window.
        call("Emulation.setFocusEmulationEnabled", Json(Json::Object{{"enabled", Json(true)}}));
        return bool(call("Page.enable", Json(Json::Object{})));
    }

    // Closed as a user closes it, so that its helper processes end with it
    // and its profile can go.
    ~Browser() {
        if (socket_.state() == QAbstractSocket::ConnectedState) {
            const int id = next_++;
            socket_.sendTextMessage(QString("{\"id\":%1,\"method\":\"Browser.close\"}").arg(id));
            socket_.flush();
        }
        if (!process_.waitForFinished(20000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
        socket_.abort();
    }

    // One command to the page (or to the browser itself); its result.
    std::optional<Json> call(const std::string& method, const Json& params = Json(Json::Object{}), bool onPage = true) {
        const int id = next_++;
        Json::Object msg{{"id", Json(id)}, {"method", Json(method)}, {"params", params}};
        if (onPage) msg.push_back({"sessionId", Json(session_)});
        socket_.sendTextMessage(QString::fromStdString(Engine::writeJson(Json(std::move(msg)))));
        if (!QTest::qWaitFor([&] { return replies_.count(id) > 0; }, 60000)) return std::nullopt;
        Json reply = std::move(replies_[id]);
        replies_.erase(id);
        const Json* result = reply.find("result");
        if (!result) qWarning("%s failed: %s", method.c_str(), Engine::writeJson(reply).c_str());
        return result ? std::optional(*result) : std::nullopt;
    }

    bool open(const QString& url) { return bool(call("Page.navigate", Json(Json::Object{{"url", Json(url.toStdString())}}))); }

    // The value of a script's expression in the page (JSON-like values),
    // null when it threw.
    Json eval(const std::string& expression) {
        auto result = call("Runtime.evaluate", Json(Json::Object{{"expression", Json(expression)}, {"returnByValue", Json(true)}}));
        const Json* value = result ? result->find("result") : nullptr;
        if (!value || (result->find("exceptionDetails"))) return Json();
        const Json* v = value->find("value");
        return v ? *v : Json();
    }
    std::string text(const std::string& expression) {
        Json v = eval(expression);
        return v.isString() ? v.asString() : std::string();
    }

    // A key pressed or let go, by its KeyboardEvent.code, as a keyboard
    // sends it.
    void key(const std::string& type, const std::string& code, const std::string& key, int keyCode) {
        call("Input.dispatchKeyEvent", Json(Json::Object{{"type", Json(type)}, {"code", Json(code)}, {"key", Json(key)},
                                                         {"windowsVirtualKeyCode", Json(keyCode)}}));
    }
    void type(const std::string& text) { call("Input.insertText", Json(Json::Object{{"text", Json(text)}})); }

    // The page's picture as PNG bytes.
    QByteArray screenshot() {
        auto shot = call("Page.captureScreenshot", Json(Json::Object{{"format", Json("png")}}));
        const Json* data = shot ? shot->find("data") : nullptr;
        return data && data->isString() ? QByteArray::fromBase64(QByteArray::fromStdString(data->asString())) : QByteArray();
    }

private:
    QProcess process_;
    QTemporaryDir profile_;
    QWebSocket socket_;
    std::string session_;
    int next_ = 1;
    std::map<int, Json> replies_;
};
