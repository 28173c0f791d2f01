#pragma once

#include "core/models/file_entry.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <vector>

namespace tarnwick {

// The listing order shared by both sides: folders first, then by name compared
// in lower case, code unit by code unit. Stable.
QList<FileEntry> sortByNameFoldersFirst(QList<FileEntry> entries);

// The comparison behind it, for callers that sort their own containers.
bool nameOrderLess(const FileEntry &a, const FileEntry &b);

// Texts kept side by side in one buffer for sorting many entries: each name
// is lower-cased once, and comparing two keys compares code units without
// allocating. Keys stay valid while texts are added.
class SortTexts {
public:
    struct Key {
        quint64 head = 0; // the first four code units, the first one highest
        qsizetype at = 0;
        qsizetype size = 0;
    };

    void reserve(qsizetype codeUnits) { m_text.reserve(std::size_t(codeUnits)); }

    // The name lower-cased as QString::toLower() does it. `plain` tells
    // whether the name was ASCII, where lower-casing keeps every position.
    Key addLowered(const QString &name, bool *plain = nullptr);
    // The text as it is.
    Key add(QStringView text);
    // The text in SQLite's NOCASE order: ASCII letters lower-cased, and code
    // units re-ranked so that keys compare by code point (as UTF-8 bytes do).
    Key addNoCase(QStringView text);
    // The part of a key from `from` on.
    Key tail(const Key &key, qsizetype from) const;

    // Below, equal to or above zero as a orders before, with or after b.
    int compare(const Key &a, const Key &b) const
    {
        if (a.head != b.head)
            return a.head < b.head ? -1 : 1;
        // Names are short and differ early: a plain loop beats a library call.
        const char16_t *x = m_text.data() + a.at;
        const char16_t *y = m_text.data() + b.at;
        const qsizetype n = std::min(a.size, b.size);
        for (qsizetype i = 4; i < n; ++i) {
            if (x[i] != y[i])
                return x[i] < y[i] ? -1 : 1;
        }
        return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
    }

private:
    Key keyAt(qsizetype at, qsizetype size) const;

    std::vector<char16_t> m_text;
};

// Hints that a text is about to be read.
inline void prefetchText(const QString &text)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(text.constData());
#else
    Q_UNUSED(text);
#endif
}

// Positions of the entries, folders first, then by their keys (keys[i] is the
// key of entries[i], held in texts); ties keep their order. Quick when the
// entries come in a few sorted runs.
std::vector<qsizetype> foldersFirstOrder(
    const QList<FileEntry> &entries, const SortTexts &texts, const std::vector<SortTexts::Key> &keys);

// Puts the entries in the given order in place: order[k] is the position
// before of the entry that goes to position k (a permutation).
void arrangeEntries(QList<FileEntry> &entries, std::vector<qsizetype> order);

} // namespace tarnwick
