#include "controls/skin_manager.h"

#include "controls/resource_ids.h"
#include "controls/skin_package.h"
#include "platform/message_queue.h"
#include "platform/paths.h"
#include "platform/window_base.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QSet>
#include <QWidget>
#include <QtDebug>
#include <memory>
#include <vector>

namespace {

QString g_skinPath;
std::function<platform::WindowHandle()> g_mainWindow;
std::function<platform::WindowHandle()> g_enclosureWindow;

constexpr int kMaxIconSide = 256;

// The 16 and 32 pixel pictures of an icon file, read in one pass: for each size the image of
// exactly that size, else the largest, scaled. Both null when the file is not a readable icon.
void LoadIconPair(const QString& path, QImage& small, QImage& large)
{
    small = QImage();
    large = QImage();
    QImageReader reader(path, "ico");
    reader.setDecideFormatFromContent(false);
    QImage best;
    const int count = std::max(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > kMaxIconSide || size.height() > kMaxIconSide))
            continue;
        QImage image;
        if (!reader.read(&image) || image.isNull())
            continue;
        if (image.size() == QSize(16, 16))
            small = image.convertToFormat(QImage::Format_ARGB32);
        else if (image.size() == QSize(32, 32))
            large = image.convertToFormat(QImage::Format_ARGB32);
        if (best.isNull() || image.width() > best.width())
            best = image;
    }
    if (best.isNull())
        return;
    if (small.isNull())
        small = best.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
    if (large.isNull())
        large = best.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
}

// The program's own icon, read once.
const QImage& ProgramIcon(int side)
{
    static QImage small;
    static QImage large;
    static const bool loaded = [] {
        LoadIconPair(ResourcePath(IDR_MAINFRAME), small, large);
        return true;
    }();
    (void)loaded;
    return side == 16 ? small : large;
}

// A skin folder's files by lower-case name: skins come from other systems, so names match
// whatever their letter case.
class FolderFiles {
public:
    explicit FolderFiles(const QString& prefix)
    {
        const QFileInfo probe(prefix + QStringLiteral("x"));
        dir_ = probe.absolutePath();
        namePrefix_ = probe.fileName().chopped(1);
        const QDir dir(dir_);
        exists_ = dir.exists();
        if (!exists_)
            return;
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            files_.insert(name.toLower(), name);
    }
    bool folderExists() const { return exists_; }
    // The path of the skin file, or empty when the folder lacks it.
    QString find(const QString& fileName) const
    {
        const auto found = files_.constFind((namePrefix_ + fileName).toLower());
        return found == files_.constEnd() ? QString() : dir_ + u'/' + found.value();
    }

private:
    QString dir_;
    QString namePrefix_;
    QHash<QString, QString> files_;
    bool exists_ = false;
};

void CutPart(const QImage& source, int part, QImage& out)
{
    const SkinPartCell& row = SkinPartCellOf(part);
    CBitmap from(source);
    CBitmap to;
    CutBitmapStrip(&from, &to, row.cell, row.count);
    out = to.image();
}

}  // namespace

// A skin loaded aside, made current only when the whole skin loaded.
struct CSkinManager::Staged {
    std::array<QImage, kSkinPartCount> parts;
    std::array<bool, kSkinPartCount> cut{};
    bool leftLogo = false;
    bool rightLogo = false;
    CSkinColorTable colors;
    QImage smallIcon;
    QImage largeIcon;
};

CSkinManager::CSkinManager()
{
    Init();
}

CSkinManager::CSkinManager(const QString& skinPath)
{
    SetSkinPath(skinPath);
    Init();
}

CSkinManager::CSkinManager(BuiltInLook)
{
    CutFixedParts();
    LoadSkinFolder(QLatin1String(kDefaultSkinName));
    applied_ = true;
    appliedPath_ = QLatin1String(kDefaultSkinName);
}

CSkinManager::~CSkinManager() = default;

void CSkinManager::CutFixedParts()
{
    // The new-post pop-up's parts never come from a skin and never change.
    const QImage popup = LoadResourceBitmap(IDB_NEWPOST_POPUP);
    for (int part = 169; part < kSkinPartCount; ++part) {
        QImage cut;
        if (!popup.isNull())
            CutPart(popup, part, cut);
        parts_[static_cast<size_t>(part)].SetImage(cut);
    }
}

void CSkinManager::Init()
{
    CutFixedParts();
    if (!ApplySkin(false)) {
        // Nothing is on show yet, so a skin that cannot be loaded gives way to the built-in one.
        const QString error = lastError_;
        LoadSkinFolder(QLatin1String(kDefaultSkinName));
        lastError_ = error;
        applied_ = true;
        appliedPath_ = QLatin1String(kDefaultSkinName);
        g_skinPath = appliedPath_;
    }
}

void CSkinManager::GetPartSize(int part, QSize* out) const
{
    if (out == nullptr || (part != SKIN_PART_SPLITTER_FIRST && part != SKIN_PART_SPLITTER_SECOND))
        return;
    *out = parts_[static_cast<size_t>(part)].size();
}

bool CSkinManager::ApplySkin(bool broadcast)
{
    lastError_.clear();
    QString folder = g_skinPath;
    if (!g_skinPath.isEmpty() && IsSkinPackagePath(g_skinPath)) {
        const QString name = SkinNameOfPackage(g_skinPath);
        if (name.isEmpty()) {
            lastError_ = QStringLiteral("The skin package \"%1\" gives no usable skin name.").arg(g_skinPath);
        } else {
            const QString skinFolder = SkinPackageFolder(name);
            if (skinFolder.isEmpty()) {
                lastError_ =
                    QStringLiteral("The folder for the skin \"%1\" cannot be made safely.").arg(name);
            } else {
                const SkinUnpackResult result = UnpackSkinPackage(g_skinPath, skinFolder, &lastError_);
                if (result == SkinUnpackResult::Unpacked) {
                    lastError_.clear();
                    folder = skinFolder;
                } else if (result == SkinUnpackResult::CannotOpen) {
                    // A package that cannot be opened is tried as a folder prefix without its
                    // extension.
                    lastError_.clear();
                    g_skinPath = g_skinPath.left(g_skinPath.lastIndexOf(u'.'));
                    folder = g_skinPath;
                }
            }
        }
    }
    if (lastError_.isEmpty() && LoadSkinFolder(folder)) {
        applied_ = true;
        appliedPath_ = g_skinPath;
        if (broadcast) {
            const platform::WindowHandle enclosure =
                g_enclosureWindow ? g_enclosureWindow() : platform::WindowHandle();
            if (g_mainWindow)
                BroadcastSkinChanged(g_mainWindow());
            if (enclosure)
                BroadcastSkinChanged(enclosure);
        }
        return true;
    }
    qWarning("Skin not applied: %s", qUtf8Printable(lastError_));
    if (applied_)
        g_skinPath = appliedPath_;
    return false;
}

bool CSkinManager::LoadSkinFolder(const QString& folder)
{
    lastError_.clear();
    auto staged = std::make_unique<Staged>();
    if (!StageFolder(folder, *staged))
        return false;
    Commit(*staged);
    return true;
}

bool CSkinManager::StageFolder(const QString& folder, Staged& staged)
{
    const bool builtIn = folder == QLatin1String(kDefaultSkinName);
    std::unique_ptr<FolderFiles> files;
    if (!builtIn) {
        files = std::make_unique<FolderFiles>(folder);
        if (!files->folderExists()) {
            lastError_ = QStringLiteral("The skin folder \"%1\" does not exist.").arg(folder);
            return false;
        }
    }
    int found = 0;
    for (int source = 0; source < SKIN_SRC_COUNT; ++source) {
        const SkinSourceFile& file = SkinSource(source);
        if (file.fileName == nullptr)
            continue;
        QImage image;
        const QString path = builtIn ? QString() : files->find(QLatin1String(file.fileName));
        if (!path.isEmpty()) {
            ++found;
            QString error;
            if (LoadBitmapFile(path, image, &error) != BitmapFileStatus::Loaded) {
                lastError_ = error;
                return false;
            }
            const QSize need = SkinSourceMinimumSize(source);
            if (image.width() < need.width() || image.height() < need.height()) {
                lastError_ = QStringLiteral("\"%1\" is %2 × %3 pixels; the skin needs at least %4 × %5.")
                                 .arg(path)
                                 .arg(image.width())
                                 .arg(image.height())
                                 .arg(need.width())
                                 .arg(need.height());
                return false;
            }
        }
        if (source == SKIN_SRC_LEFTLOGO || source == SKIN_SRC_RIGHTLOGO) {
            const int part = source == SKIN_SRC_LEFTLOGO ? SKIN_PART_LEFTLOGO : SKIN_PART_RIGHTLOGO;
            (source == SKIN_SRC_LEFTLOGO ? staged.leftLogo : staged.rightLogo) = !image.isNull();
            if (!image.isNull()) {
                staged.parts[static_cast<size_t>(part)] = image;
                staged.cut[static_cast<size_t>(part)] = true;
            }
            continue;
        }
        const QImage builtInImage = LoadResourceBitmap(file.resourceId);
        const QImage& from = image.isNull() ? builtInImage : image;
        // An older, shorter "Buttons.bmp" gives parts 52-59 from the built-in bitmap.
        const bool shortButtons = source == SKIN_SRC_BUTTONS && !image.isNull() &&
                                  image.height() < SKIN_BUTTONS_FULL_HEIGHT && !builtInImage.isNull();
        for (int part = 1; part < kSkinPartCount; ++part) {
            if (SkinPartCellOf(part).source != source)
                continue;
            const QImage& partSource = shortButtons && IsLateButtonPart(part) ? builtInImage : from;
            if (!partSource.isNull())
                CutPart(partSource, part, staged.parts[static_cast<size_t>(part)]);
            staged.cut[static_cast<size_t>(part)] = true;
        }
    }

    bool colours = false;
    if (!builtIn)
        colours = staged.colors.LoadFile(folder);
    if (!colours)
        staged.colors.ResetDefaults();
    else
        ++found;

    const QString iconPath = builtIn ? QString() : files->find(QStringLiteral("Ico_Main.ico"));
    if (!iconPath.isEmpty()) {
        ++found;
        LoadIconPair(iconPath, staged.smallIcon, staged.largeIcon);
    }
    if (staged.smallIcon.isNull() || staged.largeIcon.isNull()) {
        staged.smallIcon = ProgramIcon(16);
        staged.largeIcon = ProgramIcon(32);
    }

    // A folder without a single skin file is no skin (a mistyped name, an emptied folder); the
    // empty path stands for the current folder and may hold none, like the built-in skin.
    if (!builtIn && found == 0 && !folder.isEmpty()) {
        lastError_ = QStringLiteral("\"%1\" holds no skin files.").arg(folder);
        return false;
    }
    return true;
}

void CSkinManager::Commit(Staged& staged)
{
    for (int part = 1; part < kSkinPartCount; ++part) {
        if (staged.cut[static_cast<size_t>(part)])
            parts_[static_cast<size_t>(part)].SetImage(staged.parts[static_cast<size_t>(part)]);
    }
    leftLogo_ = staged.leftLogo;
    rightLogo_ = staged.rightLogo;
    colors_ = staged.colors;
    smallIcon_ = staged.smallIcon;
    largeIcon_ = staged.largeIcon;
}

namespace {

void CollectWindows(QWidget* widget, std::vector<platform::WindowHandle>& out, QSet<uintptr_t>& seen)
{
    if (platform::WindowBase* window = platform::WindowBase::FromWidget(widget)) {
        if (!seen.contains(window->handle().id)) {
            seen.insert(window->handle().id);
            out.push_back(window->handle());
        }
    }
    for (QObject* child : widget->children()) {
        QWidget* childWidget = qobject_cast<QWidget*>(child);
        if (childWidget != nullptr && !childWidget->isWindow())
            CollectWindows(childWidget, out, seen);
    }
}

}  // namespace

void CSkinManager::BroadcastSkinChanged(platform::WindowHandle root)
{
    platform::WindowBase* window = platform::WindowBase::FromHandle(root);
    if (window == nullptr || window->widget() == nullptr)
        return;
    // The tree is walked before anything is sent, since receivers may create or destroy windows;
    // a window gone meanwhile simply does not receive the message.
    std::vector<platform::WindowHandle> handles;
    QSet<uintptr_t> seen;
    CollectWindows(window->widget(), handles, seen);
    for (const platform::WindowHandle handle : handles)
        platform::SendMessage(handle, WM_VEXO_SKINCHANGED, 0, 0);
}

CSkinManager* GetSkinManager()
{
    if (CSkinManager* held = CSkinManagerHolder::Made())
        return held;
    // No holder answers: before the program made its manager, or after its exit ended it. A
    // control made then still draws, with the built-in look, which is kept for the rest of the
    // process (never ended: a window may draw until the very end).
    static CSkinManager* const builtIn = new CSkinManager(CSkinManager::BuiltInLook{});
    return builtIn;
}

platform::COLORREF SkinColorRef(int slot)
{
    // A program that holds no skin manager (nothing of it draws a skinned window) still gets the
    // built-in colours, without a manager made for them.
    const CSkinManager* manager = CSkinManagerHolder::Made();
    return manager ? manager->GetColor(slot) : CSkinColorTable::DefaultColor(slot);
}

QColor SkinQColor(int slot)
{
    return QColor::fromRgb(platform::QRgbFromColorRef(SkinColorRef(slot)));
}

void DeleteSkinManager()
{
    CSkinManagerHolder::EndInnermost();
}

void SetSkinPath(const QString& path)
{
    g_skinPath = path;
}

QString GetSkinPath()
{
    return g_skinPath;
}

void SetSkinChangeTargets(std::function<platform::WindowHandle()> mainWindow,
                          std::function<platform::WindowHandle()> enclosureWindow)
{
    g_mainWindow = std::move(mainWindow);
    g_enclosureWindow = std::move(enclosureWindow);
}

bool IsSkinPackagePath(const QString& path)
{
    return path.indexOf(QStringLiteral(".vkz")) > 0;
}

QString SkinPackageFolder(const QString& skinName)
{
    const QString temp = platform::TempFolder();
    if (temp.isEmpty() || skinName.isEmpty())
        return QString();
    const QString skins = platform::PrivateFolder(temp + QStringLiteral("Skins"));
    if (skins.isEmpty())
        return QString();
    return platform::PrivateFolder(skins + skinName);
}
