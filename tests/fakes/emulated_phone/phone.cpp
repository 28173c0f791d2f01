// The phone's folder: its file system under "root", its settings and faults
// in files beside it, read afresh each time they matter so that a test can
// change them while the phone runs.
#include "emulated_phone.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace phone {

namespace {

// Makes each parent from the top down, then the folder itself: "/a/b" tries "/", "/a" and "/a/b".
// Results of mkdir are ignored because a folder that is already there also counts as a failure.
void makeFolders(const std::string &path)
{
    for (size_t slash = 1; slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

std::string trimmed(std::string_view text)
{
    // The carriage return counts as blank so that a setting saved with CRLF line ends reads the
    // same, since the caller cuts only at the newline.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> words(std::string_view text, size_t most)
{
    std::vector<std::string> found;
    size_t i = 0;
    while (found.size() < most) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
            ++i;
        if (i >= text.size())
            break;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n')
            ++i;
        found.emplace_back(text.substr(start, i - start));
    }
    return found;
}

// Shared by every Phone object in the process, and made on first use.
std::mutex &logMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

// m_root is built from m_folder, as `folder` has been moved from by then; this relies on m_folder
// being declared first.
Phone::Phone(std::string folder, std::string executable)
    : m_folder(std::move(folder))
    , m_root(m_folder + "/root")
    , m_executable(std::move(executable))
{
    // As on a phone: /sdcard is a link to the primary storage, and a memory
    // card is a volume of its own beside it.
    makeFolders(m_root + "/storage/emulated/0");
    makeFolders(m_root + "/storage/1234-5678");
    makeFolders(m_root + "/data/local/tmp");
    struct stat info { };
    // lstat looks at the link itself, so even a dangling /sdcard is left as it is. The target is
    // relative so that it resolves inside the phone's root, not from the computer's "/".
    if (::lstat((m_root + "/sdcard").c_str(), &info) != 0)
        ::symlink("storage/emulated/0", (m_root + "/sdcard").c_str());
}

bool Phone::has(const std::string &relative) const
{
    return ::access((m_folder + "/" + relative).c_str(), F_OK) == 0;
}

// None only when the file cannot be opened. An empty file gives an empty string, and a read error
// gives what was read up to then.
std::optional<std::string> Phone::read(const std::string &relative) const
{
    const int fd = ::open((m_folder + "/" + relative).c_str(), O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        content.append(buffer, size_t(count));
    }
    ::close(fd);
    return content;
}

// The fallback stands in for a file that cannot be opened, not for an empty one, which gives "".
std::string Phone::setting(const std::string &relative, const std::string &fallback) const
{
    const std::optional<std::string> content = read(relative);
    if (!content)
        return fallback;
    return trimmed(std::string_view(*content).substr(0, content->find('\n')));
}

// Takes the leading digits, so "250ms" is 250, while "fast" or an empty file gives the fallback.
long long Phone::number(const std::string &relative, long long fallback) const
{
    const std::string text = setting(relative);
    if (text.empty())
        return fallback;
    char *end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end && end != text.c_str() ? value : fallback;
}

// For "pm list packages" and the kind "late" this tries "late/pm list", then "late/pm". An empty
// file still counts as found and gives "", not none.
std::optional<std::string> Phone::forCommand(const std::string &kind, const std::string &command) const
{
    const std::vector<std::string> first = words(command, 2);
    if (first.empty())
        return std::nullopt;
    if (first.size() == 2) {
        const std::string specific = kind + "/" + first[0] + " " + first[1];
        if (has(specific))
            return setting(specific);
    }
    if (has(kind + "/" + first[0]))
        return setting(kind + "/" + first[0]);
    return std::nullopt;
}

// Works on the text alone, without following links: "/sdcard/../../etc//x" becomes "{root}/etc/x",
// the second ".." having nothing left to remove. An empty path or "/" gives the root without a
// trailing slash.
std::string Phone::hostPath(std::string_view phonePath) const
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= phonePath.size()) {
        size_t end = phonePath.find('/', start);
        if (end == std::string_view::npos)
            end = phonePath.size();
        const std::string_view part = phonePath.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string path = m_root;
    for (const std::string_view part : parts) {
        path += '/';
        path += part;
    }
    return path;
}

// Control characters are escaped so that an entry stays on one line, and backslashes are doubled
// so that an escape can be told from the same text in the input. Bytes from 0x80 up pass
// unchanged, which keeps UTF-8 readable.
void Phone::log(std::string_view line) const
{
    std::string escaped;
    for (const unsigned char c : line) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c < 0x20 || c == 0x7f) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            escaped += code;
        } else {
            escaped += char(c);
        }
    }
    escaped += '\n';
    const std::lock_guard lock(logMutex());
    // The mutex orders only this process's threads; O_APPEND puts each write at the current end of
    // the file even when another process has added to it.
    const int fd = ::open((m_folder + "/log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, escaped.data(), escaped.size());
    ::close(fd);
}

std::string Phone::banner() const
{
    const std::string model = setting("model", "Emulated_phone");
    // Only what this phone serves: the shell protocol, stat and list with
    // 64-bit sizes, and pushes that make the missing folders themselves.
    std::string features
        = shellProtocol() ? "shell_v2,cmd,stat_v2,ls_v2,fixed_push_mkdir" : "cmd,stat_v2,ls_v2,fixed_push_mkdir";
    // The file replaces the whole list, shell_v2 included, whatever shellProtocol() says.
    if (has("features"))
        features = setting("features");
    return "device::ro.product.name=" + setting("product", "emulated_" + model) + ";ro.product.model=" + model
        + ";ro.product.device=" + setting("device", "emulated") + ";features=" + features;
}

PathRewriter::PathRewriter(const std::string &root)
{
    m_forms.push_back(root);
    // `ls -b` writes a blank as "\ " and a backslash as "\\".
    std::string escaped;
    for (const char c : root) {
        if (c == ' ' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    if (escaped != root)
        m_forms.push_back(escaped);
}

// Returns only what is already decided, which may be nothing; the rest waits for the next call.
std::string PathRewriter::feed(std::string_view bytes)
{
    m_pending.append(bytes);
    return rewrite(false);
}

// Needed after the last feed(), or the bytes still held back are lost.
std::string PathRewriter::finish()
{
    return rewrite(true);
}

// Until the end, bytes that may still turn out to be a root name (or a root
// name without the character after it, which decides its form) stay pending.
std::string PathRewriter::rewrite(bool last)
{
    // With the root "/t/root", feeding "a /t/ro" returns "a " and keeps "/t/ro"; feeding "ot/x"
    // then returns "/x".
    std::string out;
    const size_t size = m_pending.size();
    size_t i = 0;
    while (i < size) {
        // Every form is an absolute path.
        if (m_pending[i] != '/') {
            out += m_pending[i++];
            continue;
        }
        const std::string *found = nullptr;
        bool undecided = false;
        for (const std::string &form : m_forms) {
            const size_t available = size - i;
            const size_t compared = std::min(available, form.size());
            if (m_pending.compare(i, compared, form, 0, compared) != 0)
                continue;
            // A full match needs one more byte, which tells whether a "/" must be added; at the
            // end of the stream none can come, so the name alone is enough.
            if (available > form.size() || (last && available == form.size())) {
                found = &form;
                break;
            }
            // At the end a partial name can no longer grow into the root, so it goes out as
            // ordinary text.
            undecided = !last;
        }
        if (found) {
            i += found->size();
            // "{root}/x" is "/x"; the root alone is "/".
            if (i >= size || m_pending[i] != '/')
                out += '/';
            continue;
        }
        if (undecided)
            break;
        out += m_pending[i++];
    }
    // What stays starts at the undecided "/" and is never longer than the longest form, so the
    // pending text stays small between calls.
    m_pending.erase(0, i);
    return out;
}

} // namespace phone
