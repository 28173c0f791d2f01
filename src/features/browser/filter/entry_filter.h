#pragma once

#include "core/models/file_entry.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <vector>

namespace tarnwick {

// Which of a folder's entries a pane shows: names starting with "." only
// when hidden files are shown (the app's trash folder never), and of those
// the names that hold the filter text, compared case-folded.
//
// Typing must feel instant in folders of tens of thousands of entries, so
// each update redoes only what changed: names are folded once per listing,
// into one buffer; a longer filter text searches only the rows the shorter
// one left, from where the shorter one was found in each; deleting back to a
// text typed before takes that text's rows as they were. Shown entries are
// positions in the folder's entries, never copies of them.
class EntryFilter {
public:
    // Names folded side by side: name i is text[at[i]] up to text[at[i + 1]].
    struct FoldedNames {
        std::vector<char16_t> text;
        std::vector<qsizetype> at;
    };

    // The form in which names and filter texts are compared: composed (a name
    // may come decomposed from another system) and case-folded.
    static QString fold(QStringView text);
    // Whether the name is listed at all with this choice about hidden files.
    static bool listed(QStringView name, bool showHidden);

    // Plain data in and out, so a worker can do it ahead of the first keystroke.
    static FoldedNames foldNames(const QList<FileEntry> &entries);
    // Whether the current entries' names still wait to be folded.
    bool needsFolding() const { return m_folded.at.empty(); }
    const QList<FileEntry> &entries() const { return m_entries; }
    // Takes names folded elsewhere, unless the entries changed meanwhile.
    void adoptFolded(const QList<FileEntry> &entries, FoldedNames folded);

    // Brings the shown entries up to date with the folder's entries (in
    // their order), the filter text and the choice about hidden files.
    void update(const QList<FileEntry> &entries, const QString &text, bool showHidden);

    // Positions in entries() of the entries shown, ascending.
    const QList<int> &rows() const;
    // The entries shown, in the folder's order; the same list as the
    // folder's entries when nothing is left out.
    QList<FileEntry> shown() const;
    bool showsAll() const { return rows().size() == m_entries.size(); }
    // The entries that would be shown without filter text.
    qsizetype total() const { return m_listed.size(); }
    // Whether an entry of that name is shown now.
    bool shows(QStringView name) const;
    // The shown row to make current after typing: the first name that starts
    // with the filter text, else the first row; -1 without text or rows.
    int typeAheadRow() const;

private:
    // The rows holding one filter text, and where in each folded name the
    // text first occurs.
    struct Match {
        QString needle;
        QList<int> rows;
        std::vector<int> at;
    };

    QStringView foldedName(qsizetype index) const;
    Match search(const QString &needle, const Match *narrower) const;

    QList<FileEntry> m_entries;
    bool m_showHidden = false;
    QString m_needle;
    bool m_ready = false;
    // Positions in m_entries of the entries listed with the hidden choice.
    QList<int> m_listed;
    // Folded names of m_entries; made when first searched, if not before.
    FoldedNames m_folded;
    // Texts typed since the listing or the hidden choice last changed, each
    // holding the one before; the shown one, or -1 for no text.
    std::vector<Match> m_matches;
    int m_current = -1;
};

} // namespace tarnwick
