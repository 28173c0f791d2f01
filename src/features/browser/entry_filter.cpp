#include "features/browser/entry_filter.h"

#include "core/models/trash_item.h"
#include "data/remote/remote_source.h"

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
    const std::size_t i = std::size_t(index);
    return QStringView(m_folded.text.data() + m_folded.at[i], m_folded.at[i + 1] - m_folded.at[i]);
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
        const char16_t *units = reinterpret_cast<const char16_t *>(entry.name.constData());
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
            const char16_t *f = reinterpret_cast<const char16_t *>(name.constData());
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
    // Every name that holds the longer text holds the shorter one too.
    const bool narrowing = sameListed && needle.contains(m_needle);

    if (!sameEntries) {
        m_entries = entries;
        m_folded = {};
    }
    if (!sameListed) {
        m_listed.clear();
        m_listed.reserve(std::size_t(m_entries.size()));
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (listed(m_entries.at(i).name, showHidden))
                m_listed.push_back(i);
        }
    }
    m_showHidden = showHidden;
    m_needle = needle;
    m_ready = true;

    if (needle.isEmpty()) {
        m_rows = m_listed;
    } else {
        if (needsFolding())
            m_folded = foldNames(m_entries);
        std::vector<qsizetype> rows;
        const std::vector<qsizetype> &from = narrowing ? m_rows : m_listed;
        for (const qsizetype i : from) {
            if (foldedName(i).contains(needle))
                rows.push_back(i);
        }
        m_rows = std::move(rows);
    }

    if (qsizetype(m_rows.size()) == m_entries.size()) {
        m_shown = m_entries;
        return;
    }
    QList<FileEntry> shown;
    shown.reserve(qsizetype(m_rows.size()));
    for (const qsizetype i : m_rows)
        shown.append(m_entries.at(i));
    m_shown = std::move(shown);
}

bool EntryFilter::shows(QStringView name) const
{
    return listed(name, m_showHidden) && (m_needle.isEmpty() || fold(name).contains(m_needle));
}

int EntryFilter::typeAheadRow() const
{
    if (m_needle.isEmpty() || m_rows.empty())
        return -1;
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (foldedName(m_rows[row]).startsWith(m_needle))
            return int(row);
    }
    return 0;
}

} // namespace tarnwick
