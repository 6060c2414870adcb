#pragma once
// What the chat/notice link needs of the rest of the program: the settings' chat id and logged-in
// flag, the peer engine's address and port, the subscription total and the user's message box.
// The main program implements it over its settings object, the peer engine and the subscription
// pane; the link reaches them only through it (user-interface thread).

#include <QByteArray>
#include <QString>
#include <cstdint>

class ChatLinkHost {
public:
    virtual ~ChatLinkHost() = default;
    // The chat id (20 letters and digits).
    virtual QByteArray GetChatId() const = 0;
    // Makes, stores and returns a fresh chat id (after a NICK collision).
    virtual QByteArray MakeChatId() = 0;
    // The settings' chat logged-in flag, which lets the peer engine run.
    virtual void SetChatLoggedIn(int flag) = 0;
    virtual bool IsClosing() const = 0;
    // The peer engine's own IPv4 address (dotted) and listen port.
    virtual QString GetEngineAddress() const = 0;
    virtual void SetEngineAddress(const QString& address) = 0;
    virtual int GetEnginePort() const = 0;
    virtual void CollectLocalAddresses() = 0;
    // The number of posts the subscriptions hold.
    virtual int SubscriptionPostTotal() const = 0;
    // Tells the user that the chat server cannot be reached (string 51477).
    virtual void ShowCannotConnect() = 0;
};
