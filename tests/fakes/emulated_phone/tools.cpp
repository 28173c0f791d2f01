// The phone's own commands that toybox does not have, answered from the
// phone's folder: getprop, pm list packages, ip (addresses and routes) and
// df (the phone's volumes, with this computer's sizes).
#include "emulated_phone.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/statvfs.h>

namespace phone {

namespace {

void print(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void complain(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
}

int getprop(const Phone &phone, const std::vector<std::string> &arguments)
{
    const auto file
        = [](const std::string &name) { return name == "ro.serialno" ? std::string("serialno") : "prop/" + name; };
    if (arguments.empty()) {
        std::vector<std::string> names;
        if (DIR *folder = ::opendir((phone.folder() + "/prop").c_str())) {
            while (const dirent *entry = ::readdir(folder)) {
                if (entry->d_name[0] != '.')
                    names.emplace_back(entry->d_name);
            }
            ::closedir(folder);
        }
        if (phone.has("serialno"))
            names.emplace_back("ro.serialno");
        std::sort(names.begin(), names.end());
        for (const std::string &name : names)
            print("[" + name + "]: [" + phone.setting(file(name)) + "]\n");
        return 0;
    }
    print(phone.setting(file(arguments[0]), arguments.size() > 1 ? arguments[1] : std::string()) + "\n");
    return 0;
}

// `am broadcast` and `content call`, the media scanner's doors: each call is
// recorded in media_scans, its words separated by tabs, one call a line.
int mediaScanRequest(const Phone &phone, const std::string &name, const std::vector<std::string> &arguments)
{
    std::string line = name;
    for (const std::string &word : arguments)
        line += "\t" + word;
    if (FILE *log = std::fopen((phone.folder() + "/media_scans").c_str(), "a")) {
        std::fwrite(line.data(), 1, line.size(), log);
        std::fputc('\n', log);
        std::fclose(log);
    }
    if (name == "am")
        print("Broadcasting: Intent { act=" + (arguments.size() > 2 ? arguments[2] : std::string())
            + " }\nBroadcast completed: result=0\n");
    else
        print("Result: Bundle[{}]\n");
    return 0;
}

int pm(const Phone &phone, const std::vector<std::string> &arguments)
{
    if (arguments.size() < 2 || arguments[0] != "list" || arguments[1] != "packages") {
        complain("emulated phone: only pm list packages is emulated\n");
        return 1;
    }
    std::string filter;
    for (size_t i = 2; i < arguments.size(); ++i) {
        if (arguments[i] == "--user")
            ++i;
        else if (arguments[i].rfind("-", 0) != 0)
            filter = arguments[i];
    }
    const std::string packages = phone.read("packages").value_or("");
    size_t start = 0;
    while (start < packages.size()) {
        size_t end = packages.find('\n', start);
        if (end == std::string::npos)
            end = packages.size();
        std::string package = packages.substr(start, end - start);
        while (!package.empty() && (package.back() == '\r' || package.back() == ' '))
            package.pop_back();
        if (!package.empty() && package.find(filter) != std::string::npos)
            print("package:" + package + "\n");
        start = end + 1;
    }
    return 0;
}

// ip [-f inet] addr show IFACE | ip route
int ip(const Phone &phone, const std::vector<std::string> &arguments)
{
    const auto at
        = [&](const char *word) { return std::find(arguments.begin(), arguments.end(), word) - arguments.begin(); };
    const size_t show = size_t(at("show"));
    if (size_t(at("addr")) < arguments.size() && show + 1 < arguments.size()) {
        const std::string &interface = arguments[show + 1];
        const std::optional<std::string> text = phone.read("ip_addr_" + interface);
        if (!text) {
            complain("Device \"" + interface + "\" does not exist.\n");
            return 1;
        }
        print(*text);
        return 0;
    }
    if (size_t(at("route")) < arguments.size()) {
        print(phone.read("ip_route").value_or(""));
        return 0;
    }
    complain("emulated phone: only ip addr show IFACE and ip route are emulated\n");
    return 1;
}

struct Volume {
    const char *device;
    const char *mount; // the phone path it is mounted on
};

// Where each path lies: the shared storage, the memory card, or the system.
const Volume kVolumes[] = {
    { "/dev/fuse", "/storage/emulated" },
    { "/dev/block/vold/public:179,1", "/storage/1234-5678" },
    { "/dev/block/dm-0", "/" },
};

std::string human(unsigned long long bytes)
{
    const char *units = "KMGTP";
    double value = double(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (value < 10)
        std::snprintf(text, sizeof text, "%.1f%c", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f%c", value, units[unit]);
    return text;
}

int df(const Phone &phone, const std::vector<std::string> &arguments)
{
    bool humanSizes = false;
    std::vector<std::string> paths;
    for (const std::string &argument : arguments) {
        if (argument.rfind("-", 0) == 0)
            humanSizes = humanSizes || argument.find('h') != std::string::npos;
        else
            paths.push_back(argument);
    }
    std::vector<const Volume *> chosen;
    int status = 0;
    if (paths.empty()) {
        for (const Volume &volume : kVolumes)
            chosen.push_back(&volume);
    }
    for (const std::string &path : paths) {
        char resolved[PATH_MAX];
        if (!::realpath(phone.hostPath(path).c_str(), resolved)) {
            complain("df: " + path + ": " + std::strerror(errno) + "\n");
            status = 1;
            continue;
        }
        const std::string where = resolved;
        for (const Volume &volume : kVolumes) {
            const std::string mount = phone.hostPath(volume.mount);
            if (where == mount || where.rfind(mount + "/", 0) == 0 || std::strcmp(volume.mount, "/") == 0) {
                chosen.push_back(&volume);
                break;
            }
        }
    }
    print(humanSizes ? "Filesystem                      Size  Used Avail Use% Mounted on\n"
                     : "Filesystem                     1K-blocks    Used Available Use% Mounted on\n");
    for (const Volume *volume : chosen) {
        struct statvfs sizes { };
        ::statvfs(phone.hostPath(volume->mount).c_str(), &sizes);
        const unsigned long long block = sizes.f_frsize ? sizes.f_frsize : sizes.f_bsize;
        const unsigned long long total = sizes.f_blocks * block;
        const unsigned long long available = sizes.f_bavail * block;
        const unsigned long long used = total - sizes.f_bfree * block;
        const int percent = total ? int((used * 100 + total - 1) / total) : 0;
        char line[512];
        if (humanSizes)
            std::snprintf(line, sizeof line, "%-30s %5s %5s %5s %3d%% %s\n", volume->device, human(total).c_str(),
                human(used).c_str(), human(available).c_str(), percent, volume->mount);
        else
            std::snprintf(line, sizeof line, "%-30s %9llu %7llu %9llu %3d%% %s\n", volume->device, total / 1024,
                used / 1024, available / 1024, percent, volume->mount);
        print(line);
    }
    return status;
}

} // namespace

int runTool(const Phone &phone, const std::vector<std::string> &arguments)
{
    if (arguments.empty())
        return 2;
    const std::string &name = arguments[0];
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (name == "getprop")
        return getprop(phone, rest);
    if (name == "pm")
        return pm(phone, rest);
    if (name == "ip")
        return ip(phone, rest);
    if (name == "df")
        return df(phone, rest);
    if (name == "am" || name == "content")
        return mediaScanRequest(phone, name, rest);
    complain("emulated phone: no tool " + name + "\n");
    return 127;
}

} // namespace phone
