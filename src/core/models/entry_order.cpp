#include "core/models/entry_order.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    const auto at = qsizetype(m_text.size());
    const qsizetype size = name.size();
    const auto *units = reinterpret_cast<const char16_t *>(name.constData());
    m_text.resize(std::size_t(at + size));
    char16_t *out = m_text.data() + at;
    bool ascii = true;
    bool oneToOne = true;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight ASCII code units at a time, up to the first one beyond ASCII.
    for (; i + 8 <= size; i += 8) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        const __m128i beyond = _mm_and_si128(chunk, _mm_set1_epi16(short(0xff80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())) != 0xffff)
            break;
        const __m128i capital = _mm_and_si128(
            _mm_cmpgt_epi16(chunk, _mm_set1_epi16('A' - 1)), _mm_cmplt_epi16(chunk, _mm_set1_epi16('Z' + 1)));
        chunk = _mm_add_epi16(chunk, _mm_and_si128(capital, _mm_set1_epi16('a' - 'A')));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), chunk);
    }
#endif
    for (; i < size; ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            out[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
            continue;
        }
        ascii = false;
        // In the Basic Multilingual Plane only U+0130 lower-cases to two code
        // units; every other letter there maps to one, as QChar::toLower says.
        if (QChar::isSurrogate(c) || c == 0x130) {
            oneToOne = false;
            break;
        }
        out[i] = char16_t(QChar::toLower(char32_t(c)));
    }
    if (!oneToOne) {
        // Beyond that, lower-casing may change lengths.
        m_text.resize(std::size_t(at));
        const QString lowered = name.toLower();
        const auto *l = reinterpret_cast<const char16_t *>(lowered.constData());
        m_text.insert(m_text.end(), l, l + lowered.size());
    }
    if (plain)
        *plain = ascii;
    return keyAt(at, qsizetype(m_text.size()) - at);
}

SortTexts::Key SortTexts::add(QStringView text)
{
    const auto at = qsizetype(m_text.size());
    const char16_t *units = text.utf16();
    m_text.insert(m_text.end(), units, units + text.size());
    return keyAt(at, text.size());
}

SortTexts::Key SortTexts::addNoCase(QStringView text)
{
    const auto at = qsizetype(m_text.size());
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

namespace {

struct NameRow {
    SortTexts::Key name;
    qsizetype index;
};

// A stable sort that merges the sorted runs the rows already form: folder
// listings usually arrive as a few runs (ls sorts by byte value, where capitals
// come before all small letters). Many short runs go to an ordinary merge sort.
template <typename Less> void sortByRuns(std::vector<NameRow> &rows, Less less)
{
    std::vector<std::size_t> bounds { 0 };
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (less(rows[i], rows[i - 1]))
            bounds.push_back(i);
    }
    bounds.push_back(rows.size());
    if (bounds.size() <= 2)
        return;
    if (bounds.size() > 64) {
        std::stable_sort(rows.begin(), rows.end(), less);
        return;
    }
    std::vector<NameRow> merged(rows.size());
    while (bounds.size() > 2) {
        std::vector<std::size_t> next { 0 };
        std::size_t k = 0;
        for (; k + 2 < bounds.size(); k += 2) {
            const auto first = rows.begin() + qsizetype(bounds[k]);
            const auto middle = rows.begin() + qsizetype(bounds[k + 1]);
            const auto last = rows.begin() + qsizetype(bounds[k + 2]);
            std::merge(first, middle, middle, last, merged.begin() + qsizetype(bounds[k]), less);
            next.push_back(bounds[k + 2]);
        }
        if (k + 1 < bounds.size()) {
            std::copy(rows.begin() + qsizetype(bounds[k]), rows.begin() + qsizetype(bounds[k + 1]),
                merged.begin() + qsizetype(bounds[k]));
            next.push_back(bounds[k + 1]);
        }
        rows.swap(merged);
        bounds.swap(next);
    }
}

} // namespace

std::vector<qsizetype> foldersFirstOrder(
    const QList<FileEntry> &entries, const SortTexts &texts, const std::vector<SortTexts::Key> &keys)
{
    std::vector<NameRow> folders;
    std::vector<NameRow> files;
    files.reserve(std::size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        (entries.at(i).isDir ? folders : files).push_back({ keys[std::size_t(i)], i });
    const auto before = [&texts](const NameRow &a, const NameRow &b) { return texts.compare(a.name, b.name) < 0; };
    sortByRuns(folders, before);
    sortByRuns(files, before);
    std::vector<qsizetype> order;
    order.reserve(std::size_t(entries.size()));
    for (const std::vector<NameRow> *part : { &folders, &files }) {
        for (const NameRow &row : *part)
            order.push_back(row.index);
    }
    return order;
}

void arrangeEntries(QList<FileEntry> &entries, std::vector<qsizetype> order)
{
    // An entry is relocatable (file_entry.h): carrying its bytes moves it,
    // which costs far less than moving it member by member, and every
    // position ends up holding exactly one entry again.
    static_assert(QTypeInfo<FileEntry>::isRelocatable);
    if (order.empty())
        return;
    FileEntry *data = entries.data();
    const auto carry = [](void *to, const void *from) { std::memcpy(to, from, sizeof(FileEntry)); };
    alignas(FileEntry) unsigned char held[sizeof(FileEntry)];
    // Follow each cycle of the permutation once, carrying every entry straight
    // to its place; a visited position is marked by pointing at itself.
    for (qsizetype start = 0; start < qsizetype(order.size()); ++start) {
        if (order[std::size_t(start)] == start)
            continue;
        carry(held, data + start);
        qsizetype to = start;
        for (;;) {
            const qsizetype from = order[std::size_t(to)];
            order[std::size_t(to)] = to;
            if (from == start) {
                carry(data + to, held);
                break;
            }
            carry(data + to, data + from);
            to = from;
        }
    }
}

QList<FileEntry> sortByNameFoldersFirst(QList<FileEntry> entries)
{
    SortTexts texts;
    qsizetype units = 0;
    for (const FileEntry &entry : std::as_const(entries))
        units += entry.name.size();
    texts.reserve(units);
    std::vector<SortTexts::Key> keys;
    keys.reserve(std::size_t(entries.size()));
    for (const FileEntry &entry : std::as_const(entries))
        keys.push_back(texts.addLowered(entry.name));
    arrangeEntries(entries, foldersFirstOrder(entries, texts, keys));
    return entries;
}

} // namespace tarnwick
