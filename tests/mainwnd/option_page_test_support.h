#pragma once
// What the option page tests share: WAVE files written on the spot, a watcher that answers the
// message boxes a page shows, and an options dialog holding the real pages built here.

#include "controls/vexo_message_box.h"
#include "core/local_properties.h"
#include "mainwnd/option_dlg.h"
#include "mainwnd/option_page_fields.h"
#include "mainwnd/option_page_notify.h"
#include "mainwnd/option_page_start.h"
#include "mainwnd/option_page_style.h"
#include "mainwnd/option_page_sync.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

namespace optiontest {

inline void PutLe32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutLe16(QByteArray& out, uint16_t v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

struct WaveChunk {
    QByteArray id;
    QByteArray body;
    int64_t declaredSize = -1;  // -1: the body's size
};

// A format chunk of PCM at the given rate, channels and bits (byteRate overrides the computed
// average bytes per second when not -1).
inline WaveChunk FormatChunk(uint32_t rate, uint16_t channels, uint16_t bits, int64_t byteRate = -1)
{
    QByteArray body;
    PutLe16(body, 1);
    PutLe16(body, channels);
    PutLe32(body, rate);
    PutLe32(body, byteRate < 0 ? rate * channels * bits / 8 : static_cast<uint32_t>(byteRate));
    PutLe16(body, static_cast<uint16_t>(channels * bits / 8));
    PutLe16(body, bits);
    return {"fmt ", body};
}

// RIFF/WAVE bytes of the chunks; odd chunks get their pad byte.
inline QByteArray WaveBytes(const QList<WaveChunk>& chunks)
{
    QByteArray inner("WAVE");
    for (const WaveChunk& chunk : chunks) {
        inner.append(chunk.id);
        PutLe32(inner,
                static_cast<uint32_t>(chunk.declaredSize < 0 ? chunk.body.size() : chunk.declaredSize));
        inner.append(chunk.body);
        if (chunk.body.size() % 2 == 1)
            inner.append('\0');
    }
    QByteArray out("RIFF");
    PutLe32(out, static_cast<uint32_t>(inner.size()));
    return out + inner;
}

// A silent PCM file of `milliseconds` at 8 kHz, mono, 8 bits.
inline QByteArray SilentWave(int milliseconds)
{
    return WaveBytes({FormatChunk(8000, 1, 8), {"data", QByteArray(8 * milliseconds, '\x80')}});
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Answers every message box that opens with its first button and keeps its text.
class BoxWatcher {
public:
    BoxWatcher()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = dynamic_cast<CVexoMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            QString text;
            for (const CVexoMessageBox::Glyph& glyph : box->LayoutCharacters())
                text += glyph.text;
            texts.append(text.remove(QLatin1Char(' ')));
            box->OnButton(0);
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

// What the pages ask of the desktop, in the tests: a sound output and the two file pickers. A
// picker left empty answers as a cancelled file dialog; without a sound player the page plays on
// the desktop.
struct PageStandIns {
    std::function<std::unique_ptr<NotifySoundPlayer>()> soundPlayer;
    COptionNotifyPage::FilePicker pickSound;
    COptionStylePage::FilePicker pickStyle;
};

// The options dialog with the style, notification, start-page and sync pages of this build.
struct PagesDialog {
    std::unique_ptr<COptionDlg> dlg;

    // The notification page lists the sounds of `programSounds` first.
    PagesDialog(CLocalProperties& settings, int initialPage, CWndNotify* notifier = nullptr,
                PageStandIns standIns = {}, const QString& programSounds = ProgramSoundFolder())
    {
        dlg = std::make_unique<COptionDlg>(nullptr);
        dlg->SetInitialPage(initialPage);
        dlg->SetUseSync(settings.GetUseSync() != 0);
        dlg->SetPageFactory([&settings, notifier, standIns, programSounds](const OptionPageRow& row,
                                                                           QWidget* parent) -> COptionPage* {
            // The program's message box and folder picker: these tests fill the fields in correctly.
            static COptionFieldDesktop desktop;
            switch (row.index) {
                case 2: {
                    COptionStylePage::FilePicker pick = standIns.pickStyle;
                    if (!pick)
                        pick = [](QWidget*) { return QString(); };
                    return new COptionStylePage(settings, parent, pick);
                }
                case 4: {
                    COptionNotifyPage::FilePicker pick = standIns.pickSound;
                    if (!pick)
                        pick = [](QWidget*, const QString&) { return QString(); };
                    return new COptionNotifyPage(
                        settings, notifier, programSounds, desktop, parent,
                        standIns.soundPlayer ? standIns.soundPlayer() : CreateDesktopSoundPlayer(), pick);
                }
                case 5:
                    return new COptionStartPage(settings, parent);
                case 6:
                    return new COptionSyncPage(settings, parent);
                default:
                    return nullptr;
            }
        });
        dlg->InitDialog();
        dlg->show();
    }
    COptionStylePage* style() { return static_cast<COptionStylePage*>(dlg->Page(2)); }
    COptionNotifyPage* notify() { return static_cast<COptionNotifyPage*>(dlg->Page(4)); }
    COptionStartPage* start() { return static_cast<COptionStartPage*>(dlg->Page(5)); }
    COptionSyncPage* sync() { return static_cast<COptionSyncPage*>(dlg->Page(6)); }
    bool applyEnabled() { return dlg->ApplyButton()->isEnabled(); }
};

}  // namespace optiontest
