#pragma once

#include "core/errors/errors.h"

#include <QHash>
#include <QLocale>
#include <QString>

namespace tarnwick {

// One item of a folder tree, as a copy of the tree is checked against it.
struct TreeItem {
    enum class Kind { file, folder, link };
    Kind kind = Kind::file;
    qint64 size = -1; // of a file; -1 where none is known

    bool operator==(const TreeItem &other) const = default;
};

// Every item below a folder by its path there ("a/b.jpg").
using ItemTree = QHash<QString, TreeItem>;

// How far a walk goes. A link seen as the folder it leads to can make a tree
// endless (a link to its own folder) or as large as the disk (a link to "/").
struct TreeLimits {
    int maxDepth = 128;
    qsizetype maxItems = 1'000'000;
};

// A walk went past its limits; the message names the folder and says why.
class TreeTooLargeException : public AppException {
public:
    static TreeTooLargeException tooDeep(const QString &folderName, int depth)
    {
        return TreeTooLargeException(
            QStringLiteral("\"%1\" goes more than %2 folders deep; a link inside it may lead back into it")
                .arg(folderName, QString::number(depth)));
    }
    static TreeTooLargeException tooMany(const QString &folderName, qsizetype items)
    {
        return TreeTooLargeException(
            QStringLiteral("\"%1\" holds more than %2 items; a link inside it may lead to the whole disk")
                .arg(folderName, QLocale(QLocale::English).toString(items)));
    }

private:
    using AppException::AppException;
};

} // namespace tarnwick
