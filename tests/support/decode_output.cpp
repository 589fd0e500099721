/*
 * Supports the image output tests. ExportForDecoding copies a written image into VX_DECODE_DIR
 * with a JSON file of the pixels a decoder must find. MakeDeepFolder nests folders under a root so
 * that a path reaches an exact length. The two share no state.
 */
#include "support/decode_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace vxtest {

void ExportForDecoding(const std::string& file, const char* format, int width, int height,
                       const std::function<uint32_t(int, int)>& expected, int tolerance) {
    const char* dir = std::getenv("VX_DECODE_DIR");
    if (!dir || !*dir) return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized test names contain '/', which would otherwise point into a subfolder.
    for (char& c : stem)
        if (c == '/') c = '_';
    // Any format other than "BMP" or "PNG" gets ".jpg".
    const std::string ext = std::string(format) == "BMP" ? ".bmp" : std::string(format) == "PNG" ? ".png" : ".jpg";
    // Several files of one test get numbered names.
    std::string name = stem + ext;
    // Takes the first free name: stem.png, then stem-2.png, stem-3.png.
    for (int k = 2; std::ifstream(std::string(dir) + "/" + name).good(); ++k)
        name = stem + "-" + std::to_string(k) + ext;
    {
        std::ifstream in(file, std::ios::binary);
        std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
        out << in.rdbuf();
    }
    std::ofstream json(std::string(dir) + "/" + name + ".json");
    json << "{\"file\": \"" << name << "\", \"format\": \"" << format << "\", \"width\": " << width
         << ", \"height\": " << height << ", \"tolerance\": " << tolerance << ", \"pixels\": [";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) json << (x || y ? "," : "") << expected(x, y);
    json << "]}\n";
}

std::string MakeDeepFolder(const std::string& root, size_t pathLength, size_t leafLength) {
    std::string folder = root;
    if (folder.size() + 1 + leafLength > pathLength) return std::string();
    // Components of at most 200 characters, the last one taking up what is left.
    while (folder.size() + 1 + leafLength < pathLength) {
        size_t room = pathLength - leafLength - folder.size() - 1;  // for "/<component>"
        // A room of 1 would leave only an empty component name.
        if (room < 2) return std::string();
        size_t len = room - 1;
        // Avoids leaving a room of 1. With room 202, a 200-character part would leave 1, so 199 is
        // used instead. That leaves 2, and the next part is 1 character.
        if (len > 200) len = (room - 1 - 200 >= 2) ? 200 : len - 2;
        folder += "/" + std::string(len, 'd');
        if (mkdir(folder.c_str(), 0700) != 0) return std::string();
    }
    return folder;
}

}  // namespace vxtest
