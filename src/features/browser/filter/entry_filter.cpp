#include "features/browser/filter/entry_filter.h"

#include "core/models/trash_item.h"
#include "data/remote/remote_source.h"

#include <algorithm>

namespace tarnwick {

QString EntryFilter::fold(QStringView text)
{
    return text.toString().normalized(QString::NormalizationForm_C).toCaseFolded();
}

bool EntryFilter::listed(QStringView name, bool showHidden)
{
    if (!name.startsWith(QLatin1Char('.')))
        return true;
    return showHidden && name != QLatin1String(kPhoneTrashFolderName);
}

QStringView EntryFilter::foldedName(qsizetype index) const
{
    const auto i = std::size_t(index);
    return { m_folded.text.data() + m_folded.at[i], m_folded.at[i + 1] - m_folded.at[i] };
}

EntryFilter::FoldedNames EntryFilter::foldNames(const QList<FileEntry> &entries)
{
    FoldedNames folded;
    folded.at.reserve(std::size_t(entries.size()) + 1);
    qsizetype total = 0;
    for (const FileEntry &entry : entries)
        total += entry.name.size();
    folded.text.reserve(std::size_t(total));
    for (const FileEntry &entry : entries) {
        folded.at.push_back(qsizetype(folded.text.size()));
        const auto *units = reinterpret_cast<const char16_t *>(entry.name.constData());
        const qsizetype size = entry.name.size();
        const std::size_t at = folded.text.size();
        folded.text.resize(at + std::size_t(size));
        char16_t *out = folded.text.data() + at;
        bool ascii = true;
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = units[i];
            if (c >= 0x80) {
                ascii = false;
                break;
            }
            out[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        }
        if (!ascii) {
            // Folding and composing beyond ASCII may change lengths.
            folded.text.resize(at);
            const QString name = entry.name.normalized(QString::NormalizationForm_C).toCaseFolded();
            const auto *f = reinterpret_cast<const char16_t *>(name.constData());
            folded.text.insert(folded.text.end(), f, f + name.size());
        }
    }
    folded.at.push_back(qsizetype(folded.text.size()));
    return folded;
}

void EntryFilter::adoptFolded(const QList<FileEntry> &entries, FoldedNames folded)
{
    if (m_ready && entries.isSharedWith(m_entries) && needsFolding())
        m_folded = std::move(folded);
}

void EntryFilter::update(const QList<FileEntry> &entries, const QString &text, bool showHidden)
{
    const QString needle = fold(text);
    const bool sameEntries = m_ready && entries.isSharedWith(m_entries);
    const bool sameListed = sameEntries && showHidden == m_showHidden;
    if (sameListed && needle == m_needle)
        return;

    if (!sameEntries) {
        m_entries = entries;
        m_folded = {};
    }
    if (!sameListed) {
        m_listed.clear();
        m_listed.reserve(m_entries.size());
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (listed(m_entries.at(i).name, showHidden))
                m_listed.append(int(i));
        }
        m_matches.clear();
    }
    m_showHidden = showHidden;
    m_needle = needle;
    m_ready = true;

    if (needle.isEmpty()) {
        m_current = -1;
        return;
    }
    // Every name that holds a text holds each text within it too, so the
    // rows of the longest earlier text within this one are the candidates.
    std::size_t within = 0;
    while (within < m_matches.size() && needle.contains(m_matches[within].needle))
        ++within;
    if (within > 0 && m_matches[within - 1].needle == needle) {
        m_current = int(within - 1);
        return;
    }
    if (needsFolding())
        m_folded = foldNames(m_entries);
    Match match = search(needle, within > 0 ? &m_matches[within - 1] : nullptr);
    m_matches.resize(within);
    // Bounds what a long text typed one key at a time keeps.
    constexpr std::size_t kKept = 16;
    if (m_matches.size() == kKept)
        m_matches.erase(m_matches.begin());
    m_matches.push_back(std::move(match));
    m_current = int(m_matches.size() - 1);
}

EntryFilter::Match EntryFilter::search(const QString &needle, const Match *narrower) const
{
    Match match;
    match.needle = needle;
    const auto *wanted = reinterpret_cast<const char16_t *>(needle.constData());
    const qsizetype length = needle.size();
    // A name's first occurrence of this text holds the narrower text this far
    // in, so it starts no earlier than the narrower text's first less that.
    const qsizetype offset = narrower ? needle.indexOf(narrower->needle) : 0;
    const qsizetype candidates = narrower ? narrower->rows.size() : m_listed.size();
    for (qsizetype k = 0; k < candidates; ++k) {
        const int row = narrower ? narrower->rows.at(k) : m_listed.at(k);
        const QStringView name = foldedName(row);
        const char16_t *units = name.utf16();
        qsizetype at = narrower ? std::max<qsizetype>(0, narrower->at[std::size_t(k)] - offset) : 0;
        for (const qsizetype last = name.size() - length; at <= last; ++at) {
            if (units[at] != wanted[0])
                continue;
            qsizetype same = 1;
            while (same < length && units[at + same] == wanted[same])
                ++same;
            if (same == length)
                break;
        }
        if (at <= name.size() - length) {
            match.rows.append(row);
            match.at.push_back(int(at));
        }
    }
    return match;
}

const QList<int> &EntryFilter::rows() const
{
    return m_current < 0 ? m_listed : m_matches[std::size_t(m_current)].rows;
}

QList<FileEntry> EntryFilter::shown() const
{
    const QList<int> &shownRows = rows();
    if (shownRows.size() == m_entries.size())
        return m_entries;
    QList<FileEntry> shown;
    shown.reserve(shownRows.size());
    for (const int i : shownRows)
        shown.append(m_entries.at(i));
    return shown;
}

bool EntryFilter::shows(QStringView name) const
{
    return listed(name, m_showHidden) && (m_needle.isEmpty() || fold(name).contains(m_needle));
}

int EntryFilter::typeAheadRow() const
{
    if (m_current < 0)
        return -1;
    const Match &match = m_matches[std::size_t(m_current)];
    if (match.rows.isEmpty())
        return -1;
    const auto starting = std::find(match.at.begin(), match.at.end(), 0);
    return starting == match.at.end() ? 0 : int(starting - match.at.begin());
}

} // namespace tarnwick
