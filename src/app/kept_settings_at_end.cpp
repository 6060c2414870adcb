/*
 * Holds up the ending program, alternating a quiet wait with a yes/no box, until no kept change is
 * left or the user answers yes.
 */
#include "app/kept_settings_at_end.h"

#include "controls/vexo_message_box.h"
#include "platform/registry.h"

#include <QTimer>
#include <QtGlobal>

namespace {

const QString kKeptSettingsTitle = QStringLiteral("설정 저장");
const QString kKeptSettingsText = QStringLiteral(
    "다른 프로그램이 설정 파일을 쓰고 있어서 바꾸신 설정을 아직 저장하지 못했습니다.\r\n"
    "그 프로그램이 설정 파일을 놓으면 바로 저장하고 끝납니다.\r\n"
    "저장하지 않고 지금 끝내시겠습니까? 그러면 바꾸신 설정은 사라집니다.");

}  // namespace

void FinishKeptSettingsWrites()
{
    using platform::Registry;
    while (!Registry::WaitForKeptChanges(kKeptSettingsQuietWait)) {
        // The program is ending, so the box is shown even though the program counts as closing:
        // what it says is lost otherwise without a word.
        CVexoMessageBox box(kKeptSettingsText, VMB_YESNO | VMB_ICONEXCLAMATION | VMB_NOLETTERKEYS, nullptr,
                            kKeptSettingsTitle, 1);
        // The box runs its own event loop, so this timer polls inside it every 50 ms and closes it
        // with 0, which is not a yes.
        QTimer written;
        written.setInterval(50);
        QObject::connect(&written, &QTimer::timeout, &box, [&box] {
            if (Registry::KeptChanges() == 0)
                box.done(0);
        });
        written.start();
        const int answer = box.DoModal();
        // Checked before the answer, so changes written while the user was choosing are not
        // reported as lost; any answer but yes waits again.
        if (Registry::KeptChanges() == 0)
            return;
        if (answer == IDYES) {
            qWarning(
                "VEXO: %d settings changes were not written: another program kept the settings "
                "file locked, and the user chose to end without them",
                Registry::KeptChanges());
            return;
        }
    }
}
