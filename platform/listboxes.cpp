/*
 * Fills the folder and file lists from ListSubfolders and ListFiles, keeping each line's name
 * bytes in Qt::UserRole beside its decoded label. A folder given as text becomes bytes through
 * PathBytes and is read back through PathText, while labels and shownPath use the file-name
 * decoding. Activating a folder line joins its stored bytes to the current folder and sets that,
 * so a name that is not UTF-8 is followed by its own bytes.
 */
#include "platform/listboxes.h"

#include "platform/folderjobs.h"
#include "platform/folders.h"
#include "platform/pathtext.h"

#include <QByteArray>
#include <QFile>

namespace platform {

DirListBox::DirListBox(QWidget* parent) : QListWidget(parent)
{
    setAccessibleName("Folder list");
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const QByteArray name = item->data(Qt::UserRole).toByteArray();
        // The joined path goes through setFolder, which canonicalises it before comparing and
        // listing.
        setFolder(JoinPath(folder_, name.toStdString()));
    });
}

void DirListBox::setPath(const QString& folder)
{
    setFolder(PathBytes(folder));
}

QString DirListBox::path() const { return PathText(folder_); }

void DirListBox::setFolder(const std::string& folder)
{
    // The list is read again even when the canonical folder is unchanged; only a change emits
    // pathChanged.
    const std::string canonical = CanonicalPath(folder);
    const bool changed = canonical != folder_;
    folder_ = canonical;
    path_ = QFile::decodeName(QByteArray::fromStdString(folder_));
    refresh();
    if (changed) emit pathChanged(path_);
}

void DirListBox::refresh()
{
    clear();
    // The root gets no ".." line.
    if (path_ != "/") {
        auto* up = new QListWidgetItem("..", this);
        up->setData(Qt::UserRole, QByteArray(".."));
    }
    for (const auto& name : ListSubfolders(folder_)) {
        const QByteArray bytes = QByteArray::fromStdString(name);
        auto* item = new QListWidgetItem(QFile::decodeName(bytes), this);
        item->setData(Qt::UserRole, bytes);
    }
}

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent)
{
    setAccessibleName("File list");
}

void FileListBox::setPath(const QString& folder) { setFolder(PathBytes(folder)); }

QString FileListBox::path() const { return PathText(folder_); }

void FileListBox::setFolder(const std::string& folder)
{
    folder_ = folder;
    refresh();
}

void FileListBox::setPattern(const QString& patterns)
{
    pattern_ = patterns;
    refresh();
}

void FileListBox::refresh()
{
    clear();
    // With no folder set yet, the list stays empty.
    if (folder_.empty()) return;
    for (const auto& name : ListFiles(folder_, pattern_.toStdString())) {
        auto* item = new QListWidgetItem(QFile::decodeName(QByteArray::fromStdString(name)), this);
        item->setData(Qt::UserRole, QByteArray::fromStdString(name));
    }
}

QString FileListBox::fileName(int index) const
{
    // An index out of range gives a null item and so an empty name.
    const QListWidgetItem* it = item(index);
    return it ? PathText(it->data(Qt::UserRole).toByteArray().toStdString()) : QString();
}

} // namespace platform
