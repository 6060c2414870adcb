/*
 * Holds the Korean texts that an update run shows, together with the file names, paths and suffix
 * it works with, as inline constants shared by the sources that include them. Texts with %1 or %2
 * are patterns for QString::arg, so a new wording has to keep these markers.
 */
#pragma once
// The updater's own texts: messages, status lines and file names.

#include <QString>

namespace updater_texts {

// Status lines.
inline const QString kCheckingLaunch = QStringLiteral("\n프로그램 실행정보를 확인중 입니다.");
inline const QString kDialogStart = QStringLiteral("벡소 버전 확인 및 파일을 업데이트 합니다.");
// A status that starts with a line break leaves the first line blank and puts its words on the
// second; the two-line texts have their break in the middle.
inline const QString kRegularMaintenance = QStringLiteral("\n현재 서비스 정기점검 중입니다.");
inline const QString kTemporaryMaintenance = QStringLiteral("\n현재 서비스 임시점검 중입니다.");
inline const QString kResettingList = QStringLiteral("\n업데이트에 사용될 데이터를 초기화 합니다.");
inline const QString kReadingList = QStringLiteral("\n버전 확인 및 업데이트 목록을 읽고 있습니다.");
// Filled with 12, the line begins "0/12".
inline const QString kPreparing = QStringLiteral("\n0/%1 업데이트를 준비중입니다..");
inline const QString kConnecting = QStringLiteral("\nVEXO에 접속중입니다...");
inline const QString kDeletingFile = QStringLiteral("\n[%1] 파일을 삭제 중입니다.");
inline const QString kDeletingFolder = QStringLiteral("\n[%1] 폴더를 삭제 중입니다.");
inline const QString kDownloading = QStringLiteral("\n[%1] 파일을 다운로드 중입니다.");
inline const QString kDownloadFailed =
    QStringLiteral("[%1] 파일을 다운로드 도중 오류가 발생하였습니다.\n잠시 후 다시 실행해 보시기 바랍니다.");
inline const QString kUnpacking = QStringLiteral("\n[ %1 ] 파일 압축을 풀고 있습니다.!!");
inline const QString kFinished = QStringLiteral("프로그램 업데이트가 완료되었습니다.\nVEXO를 실행합니다.");

// Messages.
inline const QString kBadLaunch =
    QStringLiteral("잘못된 실행정보로 실행 되었습니다.\n벡소 홈페이지에서 다시 실행해 주시기 바랍니다.");
// Speaks of an abnormal way of starting the program and does not tell the user that the number of
// arguments was the cause.
inline const QString kTooManyArguments = QStringLiteral(
    "비정상적인 경로를 통해 벡소가 실행되었습니다.\n벡소 홈페이지에서 다시 실행해 주시기 바랍니다.");
inline const QString kListFailed =
    QStringLiteral("업데이트 파일 목록을 설정하는데 실패하였습니다.\n잠시 후 다시 실행해 주시기 바랍니다.");
inline const QString kMainProgramRunning = QStringLiteral(
    "VEXO가 새로운 버전으로 업데이트 되었습니다.\n현재 실행중인 VEXO를 종료하시고 다시 실행해 주시기 "
    "바랍니다.");
// The code in parentheses is a fixed part of the text, not a marker to fill.
inline const QString kThreadFailed = QStringLiteral(
    "VEXO 업데이트를 하는 과정에서 오류가 발생하였습니다.(code-TH00)\n잠시 후 다시 실행해 주시기 바랍니다.");
inline const QString kArchiveUnsupportedOpen = QStringLiteral(
    "%1 파일은 지원하지 않거나 손상된 압축 파일입니다. \n 잠시후 다시 실행 해 보시거나 웹에서 직접 "
    "다운로드 하시기 바랍니다.");
inline const QString kArchiveDamaged = QStringLiteral(
    "%1 파일은 지원하지 않거나 손상된 압축 파일입니다.\n잠시 후 다시 실행 해 보시거나 웹에서 직접 "
    "다운로드 하시기 바랍니다.");
inline const QString kCannotMakeFolder = QStringLiteral(
    "폴더를 만들 수 없습니다.\n잠시 후 다시 실행 해 보시거나 웹에서 직접 다운로드 하시기 바랍니다.");
inline const QString kCannotMakeFile = QStringLiteral(
    "파일을 만들 수 없습니다.\n잠시 후 다시 실행 해 보시거나 웹에서 직접 다운로드 하시기 바랍니다.");
// A file that failed: its name, then why.
inline const QString kFileFailed = QStringLiteral(
    "[%1] 파일을 다운로드 도중 오류가 발생하였습니다.\n%2\n잠시 후 다시 실행해 보시기 바랍니다.");
inline const QString kReasonNotReached = QStringLiteral("업데이트 서버에 연결할 수 없습니다.");
// Its own %1 must be filled before the reason goes into %2 of kFileFailed, or the marker would
// show in the finished message. Filled with 404 it ends in "(HTTP 404)".
inline const QString kReasonStatus = QStringLiteral("업데이트 서버가 파일을 보내지 않았습니다. (HTTP %1)");
inline const QString kReasonTooLarge = QStringLiteral("받은 파일이 업데이트 목록에 적힌 크기보다 큽니다.");
inline const QString kReasonShort = QStringLiteral("파일을 끝까지 받지 못했습니다.");
inline const QString kReasonMismatch =
    QStringLiteral("받은 파일의 내용이 서명된 업데이트 목록에 적힌 내용과 다릅니다.");
inline const QString kReasonWrite = QStringLiteral("파일을 설치 폴더에 쓸 수 없습니다.");
inline const QString kReasonStopped = QStringLiteral("업데이트가 중단되었습니다.");
// Tells the user that a file is not started because this run did not fetch and check it.
inline const QString kReasonNotFetched =
    QStringLiteral("이번 업데이트에서 받아 확인한 파일이 아니므로 실행하지 않습니다.");
inline const QString kLaunchErrorTitle = QStringLiteral("Velgrade 실행 오류!!");
inline const QString kNoticeTitle = QStringLiteral("서비스 점검중...");

// File names. The update list names the new updater and the installer by the service's names.
inline const QString kNewUpdaterListName = QStringLiteral("VEXOU.ex_");
inline const QString kInstallerListName = QStringLiteral("VEXOInstall.exe");
inline const QString kMainProgramFile = QStringLiteral("VEXO");
inline const QString kUpdaterFile = QStringLiteral("VEXOU");
// The ending differs from that of kNewUpdaterListName, so the old and the new updater can lie in
// one folder side by side.
inline const QString kOldUpdaterFile = QStringLiteral("VEXOU.e__");
// Appended directly to the temporary folder, which already ends in '/', so the name has no slash
// of its own.
inline const QString kGlobalConfigTemp = QStringLiteral("vexo_global.cfg_");
inline const QString kProgramConfigTemp = QStringLiteral("VEXOProgram.cfg_");
inline const QString kUpdateListTemp = QStringLiteral("vexo_UpdateList.dat_");
inline const QString kInstallerTemp = QStringLiteral("VEXOInstall.ex_");
// Fixed here because it is the first request; the path of the program configuration comes from the
// context instead.
inline const QString kGlobalConfigPath = QStringLiteral("./VEXO/cfg/global.cfg");
// A detached signature lies beside each signed file on the service host under this suffix.
inline const QString kSignatureSuffix = QStringLiteral(".sig");

constexpr int kServiceNumber = 5002;

}  // namespace updater_texts
