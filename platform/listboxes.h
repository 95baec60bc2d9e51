#pragma once
// Thin list widgets over the folder-job kit: a folder list (the current folder
// and its sub-folders) and a file list (the files of one folder that match a
// pattern list). Windows read the listing through them; the listing itself
// comes from platform::ListSubfolders / ListFiles. Each keeps its folder as
// the file system names it (bytes); as text a folder is carried in its
// lossless form (PathText: a name that is not UTF-8 is never taken for the
// one that shows alike, its name holding U+FFFD), and shown by shownPath().
#include <QListWidget>
#include <QString>

#include <string>

namespace platform {

class DirListBox : public QListWidget {
    Q_OBJECT
public:
    explicit DirListBox(QWidget* parent = nullptr);
    // Canonical folder shown, as PathText; setting it emits pathChanged when
    // it changes.
    void setPath(const QString& folder);
    QString path() const;
    // The folder as a person reads it (file-name encoding).
    QString shownPath() const { return path_; }
    // The same folder as the file system names it: each entry of the list
    // keeps its name's bytes, so a folder whose name is not UTF-8 is told
    // from one that shows the same text (its name holding U+FFFD).
    void setFolder(const std::string& folder);
    const std::string& folder() const { return folder_; }
    void refresh();

signals:
    void pathChanged(const QString& folder);

private:
    QString path_;
    std::string folder_;
};

class FileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);
    // The folder listed, as PathText (setPath) or as bytes (setFolder).
    void setPath(const QString& folder);
    QString path() const;
    void setFolder(const std::string& folder);
    const std::string& folder() const { return folder_; }
    // ";"-separated patterns, letter case ignored; "*" by default.
    void setPattern(const QString& patterns);
    QString pattern() const { return pattern_; }
    // Reads the folder again.
    void refresh();
    int listCount() const { return count(); }
    // The name of the file of line `index`, as PathText.
    QString fileName(int index) const;

private:
    std::string folder_;
    QString pattern_ = "*";
};

} // namespace platform
