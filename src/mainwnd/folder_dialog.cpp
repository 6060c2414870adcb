/*
 * Runs a directory picker modally and hands back one existing folder. DoModal cleans up the
 * starting folder, checks the root, builds the dialog on the stack, and routes each change of the
 * highlighted entry through the virtual OnSelChanged, whose answer enables or disables the accept
 * button. The path is stored only after the accepted entry has been checked again.
 */
#include "mainwnd/folder_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

CFolderDialog::CFolderDialog() = default;
CFolderDialog::~CFolderDialog() = default;

bool CFolderDialog::OnSelChanged(const QString&, QString& statusText)
{
    statusText.clear();
    return true;
}

int CFolderDialog::DoModal(QWidget* parent)
{
    // The trimming below stops at one character so that "/" survives. Without it "/home/a/" would
    // give "/home/a" and not "/home" as its absolutePath().
    QString initial = m_strInitialFolder;
    // A folder given with a trailing separator still names that folder.
    while (initial.size() > 1 && (initial.endsWith(QLatin1Char('\\')) || initial.endsWith(QLatin1Char('/'))))
        initial.chop(1);
    QString root;
    // A root that is not an existing folder ends the call before a picker is shown.
    if (!m_strRootFolder.isEmpty()) {
        const QFileInfo info(m_strRootFolder);
        if (!info.isDir())
            return 0;
        root = info.absoluteFilePath();
    }

    QFileDialog dialog(parent);
    // Qt's own picker: the title line and the OK check need its widgets.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!m_strCaption.isEmpty())
        dialog.setWindowTitle(m_strCaption);
    dialog.setLabelText(QFileDialog::LookIn, m_strTitle.isEmpty() ? QStringLiteral("Open") : m_strTitle);
    if (!root.isEmpty())
        dialog.setDirectory(root);
    if (!initial.isEmpty() && QFileInfo(initial).isDir()) {
        // Opens the parent and highlights the folder in it: "/home/a" lists "/home" with "a"
        // selected.
        const QFileInfo info(initial);
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.absoluteFilePath());
    }
    QLabel* status = nullptr;
    if (m_bStatusText) {
        status = new QLabel(&dialog);
        status->setObjectName(QStringLiteral("statusText"));
        if (QLayout* layout = dialog.layout())
            layout->addWidget(status);
    }
    // A path that is not a folder reaches OnSelChanged as "". Capturing the local dialog by
    // reference holds because the connection ends with the dialog.
    QObject::connect(
        &dialog, &QFileDialog::currentChanged, &dialog, [this, &dialog, status](const QString& path) {
            const QString folder = QFileInfo(path).isDir() ? QFileInfo(path).absoluteFilePath() : QString();
            QString text;
            const bool enable = OnSelChanged(folder, text);
            if (status != nullptr)
                status->setText(text);
            if (auto* box = dialog.findChild<QDialogButtonBox*>())
                if (QPushButton* ok = box->button(QDialogButtonBox::Open))
                    ok->setEnabled(enable);
        });

    // Set only around exec(), so Dialog() never points at the destroyed local.
    m_pDialog = &dialog;
    const int code = dialog.exec();
    m_pDialog = nullptr;
    if (code != QDialog::Accepted)
        return 0;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return 0;
    const QFileInfo info(chosen.front());
    if (!info.isDir())
        return 0;
    m_strChosenPath = QDir::toNativeSeparators(info.absoluteFilePath());
    return 1;
}
