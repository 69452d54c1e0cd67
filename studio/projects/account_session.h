// The account of the game website: the start-up check of a stored login,
// logging in and out, the home screen's list of the account's published
// games, and the Publish dialog that sends the open game. Every request
// goes through the server link; replies land whenever they come, each on
// its own message line or list, so a late one on a hidden screen is harmless.
//
// Owns: who is logged in (and the stored login's keys in the local store),
// the Publish dialog. Writes the login screen's message and fields and the
// home screen's published list.
// Calls: the server link, the open project (to open a published game, and
// to take the slug a publish gives), the document's map, and the studio
// through its hooks (screens, the toast).
#pragma once

#include "engine/json.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace Net {
class ServerLink;
}

namespace Studio {

class BestTimesDialog;
class EditorDocument;
class HomeScreen;
class LocalStore;
class LoginScreen;
class ProjectSession;
class PublishDialog;

// Who is logged in: the token, the user name, whether the account may
// publish, and whether the server could not be reached at start-up.
struct Account {
    std::string token;
    std::string name;
    bool creator = false;
    bool offline = false;
};

class AccountSession : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> showLogin, openHome;
        std::function<void(const QString&)> toast;
        std::function<void()> dialogShown;  // the toast stays on top of it
        std::function<bool()> gameShown;    // the editor is up (a game file opened meanwhile, say)
    };

    AccountSession(Net::ServerLink& link, LocalStore& store, LoginScreen& login, HomeScreen& home, ProjectSession& projects,
                   const EditorDocument& doc, QWidget& window, Hooks hooks);

    void startUp();
    void logIn();
    // Forgets the login on this computer (the server is not told).
    void logOutLocal();
    void logOut();
    // The home screen's list of the account's published games.
    void fillPublished();
    void openPublishDialog();
    void publish();
    // The open published game's best times, asked of the server each time.
    void openBestTimes();

    const std::optional<Account>& account() const { return account_; }
    PublishDialog* publishDialog() const { return publishDialog_; }
    BestTimesDialog* bestTimesDialog() const;

private:
    void openPublished(const std::string& title, const std::string& slug, const std::string& desc, const Engine::Json& map);

    Net::ServerLink& link_;
    LocalStore& store_;
    LoginScreen& login_;
    HomeScreen& home_;
    ProjectSession& projects_;
    const EditorDocument& doc_;
    QWidget& window_;
    Hooks hooks_;
    std::optional<Account> account_;
    QPointer<PublishDialog> publishDialog_;
    QPointer<BestTimesDialog> timesDialog_;
};

}  // namespace Studio
