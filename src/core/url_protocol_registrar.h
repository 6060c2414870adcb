#pragma once
// CUrlProtocolRegistrar: makes the program the handler of the URL schemes "vexo", "feed" and
// "feeds" and of skin packages (".vkz"), so the desktop starts it with the clicked URL or file as
// its one argument. A scheme that another program already handles stays with that program: its
// handler is saved before the program writes its own and put back at once.
//
// The shell's class keys become the desktop's registrations (platform/desktop_integration.h):
//
//   Windows class key                     here
//   S\shell\open\command (default)        the default handler of "x-scheme-handler/S" in
//                                         mimeapps.list, else the desktop entries that declare
//                                         the scheme (mimeinfo.cache), which the desktop then
//                                         uses; the program's own text is "vexo.desktop"
//   the command line, S\DefaultIcon,      the desktop entry vexo.desktop: Exec holds the program's
//   the description, "URL Protocol"       path (a '%' doubled), Icon the program's icon, MimeType
//                                         declares the three schemes and the skin type; it stays
//                                         when a scheme is given back, as those values stay
//   S\DefaultIcon (default) of a handler  the Icon of that handler's desktop entry
//   ".vkz" (default) "vexo"               the MIME type "application/x-vexo-skin" (glob *.vkz,
//                                         $XDG_DATA_HOME/mime/packages/vexo-skin.xml) with
//                                         vexo.desktop as its default handler
//   "OldDefault", "OldIcon"               kept in the registry store under HKEY_CURRENT_USER
//                                         "Software\Classes\S\shell\open\command" and
//                                         "Software\Classes\S\DefaultIcon"
//
// A scheme counts as this program's when its handler is "vexo.desktop" and that entry is
// current (it names this program's path); anything else is rewritten as a changed command
// text is.

#include "core/program_holder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class CUrlProtocolRegistrar {
public:
    // `programPath` is the program the desktop starts (the running program's path by default).
    explicit CUrlProtocolRegistrar(const QString& programPath = QString());
    virtual ~CUrlProtocolRegistrar();
    CUrlProtocolRegistrar(const CUrlProtocolRegistrar&) = delete;
    CUrlProtocolRegistrar& operator=(const CUrlProtocolRegistrar&) = delete;

    // Registers the three schemes and the skin package type without asking; always false.
    bool RegisterAll();
    // Puts the saved handlers of the three schemes back.
    void RestoreAll();

    void RegisterScheme(const QString& scheme);
    void SaveOldHandler(const QString& scheme);
    void RestoreOldHandler(const QString& scheme);

    // Opens (creating it when missing) the "vexo" command key; whether that succeeded.
    bool IsRegistered();

    // The program's handler text ("vexo.desktop") and its desktop entry's content.
    static QString CommandText();
    QByteArray DesktopEntry() const;
    QString DesktopEntryFile() const;
    // Puts the program's icon, shipped in the sizes the desktop looks for, into the user's icon
    // theme (hicolor) under the name the desktop entry gives; the files written (unchanged ones
    // are left alone and not listed).
    QStringList InstallIcons() const;
    // The icon sizes shipped (pixels, square).
    static constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

    static QString CommandKey(const QString& scheme);
    static QString IconKey(const QString& scheme);
    static QString SchemeMimeType(const QString& scheme);

private:
    bool OwnEntryIsCurrent() const;
    bool WriteOwnEntry() const;

    QString m_programPath;
};

// Holds a program's registrar (core/program_holder.h): the first GetUrlProtocolRegistrar makes it,
// and it lives until DeleteUrlProtocolRegistrar or the holder's end, which both end the holder for
// good. VEXO's application object holds one for its life.
class CUrlProtocolRegistrarHolder : public CProgramMadeOnUse<CUrlProtocolRegistrar> {};

// The innermost holder's registrar, made on its first call; null where no holder answers (before
// the program made its holder, once the exit steps ended it). User-interface thread only: a
// worker is handed the registrar.
CUrlProtocolRegistrar* GetUrlProtocolRegistrar();
// Ends the innermost holder and its registrar (the exit steps); nothing is made again.
void DeleteUrlProtocolRegistrar();

extern const char* const kSkinPackageMimeType;  // "application/x-vexo-skin"
