/*
 * Support code for the fixtures: a temporary folder that `mkdtemp` makes and the destructor
 * deletes with everything in it, a whole-file reader, and a filter that strips the trace file's
 * banner and each line's time prefix.
 */
#include "support/lib_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vxtest {

namespace {

// Uses `lstat`, so a link to a folder is unlinked rather than followed. `rmdir` runs even when
// `opendir` failed.
void removeTree(const std::string& path) {
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat st {};
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                removeTree(child);
            else
                unlink(child.c_str());
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = "/tmp/veskar-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // `mkdtemp` fills in the XXXXXX in place, which is why the name is copied into a writable,
    // terminated buffer.
    m_Path = mkdtemp(buf.data());
}

TempDir::~TempDir() { removeTree(m_Path); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string LibTest::traceMessages() {
    std::string all = trace();
    // Drop the banner: everything up to the empty line that ends it.
    const size_t start = all.find("Started");
    if (start != std::string::npos) {
        const size_t end = all.find("\n\n", start);
        // If no blank line follows the banner, nothing is left to filter.
        all = end == std::string::npos ? std::string() : all.substr(end + 2);
    }
    std::string out;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t eol = all.find('\n', pos);
        // A last line without a newline ends at the final character. For example, in "ab" `eol` is
        // 1 and the substr is "ab".
        if (eol == std::string::npos) eol = all.size() - 1;
        std::string line = all.substr(pos, eol - pos + 1);
        // The prefix is kept on lines of 21 characters or fewer, or when column 20 is not a bar.
        if (line.size() > 21 && line[20] == '|') line = line.substr(21);
        out += line;
        pos = eol + 1;
    }
    return out;
}

}  // namespace vxtest
