#include "core/models/entry_order.h"

#include <algorithm>

namespace tarnwick {

SortTexts::Key SortTexts::keyAt(qsizetype at, qsizetype size) const
{
    // Missing code units count as 0, below every code unit a name can hold,
    // so a shorter text that is a prefix of a longer one orders first.
    quint64 head = 0;
    for (qsizetype i = 0; i < 4; ++i)
        head = (head << 16) | (i < size ? quint64(m_text[std::size_t(at + i)]) : 0);
    return { head, at, size };
}

SortTexts::Key SortTexts::addLowered(const QString &name, bool *plain)
{
    const qsizetype at = qsizetype(m_text.size());
    const qsizetype size = name.size();
    const char16_t *units = reinterpret_cast<const char16_t *>(name.constData());
    m_text.resize(std::size_t(at + size));
    char16_t *out = m_text.data() + at;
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
        // Beyond ASCII, lower-casing may change lengths.
        m_text.resize(std::size_t(at));
        const QString lowered = name.toLower();
        const char16_t *l = reinterpret_cast<const char16_t *>(lowered.constData());
        m_text.insert(m_text.end(), l, l + lowered.size());
    }
    if (plain)
        *plain = ascii;
    return keyAt(at, qsizetype(m_text.size()) - at);
}

SortTexts::Key SortTexts::add(QStringView text)
{
    const qsizetype at = qsizetype(m_text.size());
    const char16_t *units = text.utf16();
    m_text.insert(m_text.end(), units, units + text.size());
    return keyAt(at, text.size());
}

SortTexts::Key SortTexts::addNoCase(QStringView text)
{
    const qsizetype at = qsizetype(m_text.size());
    m_text.resize(std::size_t(at + text.size()));
    char16_t *out = m_text.data() + at;
    const char16_t *units = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = units[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + (u'a' - u'A'));
        else if (c >= 0xd800) // surrogates (beyond the BMP) after U+E000..U+FFFF
            c = c >= 0xe000 ? char16_t(c - 0x800) : char16_t(c + 0x2000);
        out[i] = c;
    }
    return keyAt(at, text.size());
}

SortTexts::Key SortTexts::tail(const Key &key, qsizetype from) const
{
    from = std::clamp<qsizetype>(from, 0, key.size);
    return keyAt(key.at + from, key.size - from);
}

bool nameOrderLess(const FileEntry &a, const FileEntry &b)
{
    if (a.isDir != b.isDir)
        return a.isDir;
    // QString::compare without a locale compares UTF-16 code units.
    return QString::compare(a.name.toLower(), b.name.toLower(), Qt::CaseSensitive) < 0;
}

void arrangeEntries(QList<FileEntry> &entries, std::vector<qsizetype> order)
{
    // Follow each cycle of the permutation once, moving every entry straight
    // to its place; a visited position is marked by pointing at itself.
    for (qsizetype start = 0; start < qsizetype(order.size()); ++start) {
        if (order[std::size_t(start)] == start)
            continue;
        FileEntry held = std::move(entries[start]);
        qsizetype to = start;
        for (;;) {
            const qsizetype from = order[std::size_t(to)];
            order[std::size_t(to)] = to;
            if (from == start) {
                entries[to] = std::move(held);
                break;
            }
            entries[to] = std::move(entries[from]);
            to = from;
        }
    }
}

QList<FileEntry> sortByNameFoldersFirst(QList<FileEntry> entries)
{
    struct Row {
        SortTexts::Key name;
        qsizetype index;
        bool isDir;
    };
    SortTexts texts;
    qsizetype units = 0;
    for (const FileEntry &entry : std::as_const(entries))
        units += entry.name.size();
    texts.reserve(units);
    std::vector<Row> rows;
    rows.reserve(std::size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const FileEntry &entry = entries.at(i);
        rows.push_back({ texts.addLowered(entry.name), i, entry.isDir });
    }
    // Ties keep their listed order, as a stable sort would, without its buffer.
    const auto before = [&texts](const Row &a, const Row &b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        const int c = texts.compare(a.name, b.name);
        return c != 0 ? c < 0 : a.index < b.index;
    };
    if (std::is_sorted(rows.begin(), rows.end(), before))
        return entries;
    std::sort(rows.begin(), rows.end(), before);
    std::vector<qsizetype> order;
    order.reserve(rows.size());
    for (const Row &row : rows)
        order.push_back(row.index);
    rows = {};
    arrangeEntries(entries, std::move(order));
    return entries;
}

} // namespace tarnwick
