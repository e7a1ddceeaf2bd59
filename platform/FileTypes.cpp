/*
 * Installs a MIME description of the parameter files in the user's data directory. The XML is
 * compared with the file on disk, replaced only if it differs, and the desktop services are told
 * only after a real replacement.
 */
#include "FileTypes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Services.h"

namespace platform {

namespace fs = std::filesystem;

std::string userDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    // With HOME unset or empty the path falls back to /tmp/.local/share.
    return std::string(home && home[0] ? home : "/tmp") + "/.local/share";
}

namespace {
// True means the file now holds the content; `changed` tells whether it had to be written.
bool writeIfChanged(const fs::path& path, const std::string& content, bool& changed) {
    changed = false;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old == content) return true;
        }
    }
    std::error_code ec;
    // The error is not tested here, since a missing directory makes the opening of the temporary
    // file fail.
    fs::create_directories(path.parent_path(), ec);
    // The new text goes to a neighbour in the same directory and is renamed over the old file, so
    // a reader sees the old or the new content, not half of it. The stream's block must end before
    // the rename, so that the file is closed.
    const fs::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << content;
        if (!out.flush()) return false;
    }
    fs::rename(tmp, path, ec);
    if (ec) return false;
    changed = true;
    return true;
}
} // namespace

bool registerParameterFileType() {
    static const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-vellumo3d-parameters\">\n"
        "    <comment>Vellumo_3D parameter file</comment>\n"
        "    <glob pattern=\"*.vlq\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    const fs::path mimeDir = fs::path(userDataDir()) / "mime";
    bool changed = false;
    if (!writeIfChanged(mimeDir / "packages" / "vellumo3d-parameters.xml", xml, changed)) return false;
    if (changed) services()->fileTypesChanged(mimeDir.string());
    return true;
}

} // namespace platform
