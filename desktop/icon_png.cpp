// umx-icon-png: writes the application's two icons, read from the
// resources of the umlautix executable, as PNG files for the desktop's
// icon theme.
//
//   umx-icon-png UMLAUTIX LARGE.png SMALL.png
#include <cstdio>
#include <string>
#include <vector>

#include "Application.h"
#include "Resources.h"
#include "png_writer.h"

namespace {

struct IconResource {
    uint32 type;
    int side;
};
// The 32 by 32 and the 16 by 16 picture, both with the id 101.
constexpr IconResource kIcons[] = {{four_cc("ICON"), 32}, {four_cc("MICN"), 16}};
constexpr int32 kIconId = 101;

const resource_entry* find_icon(const std::vector<resource_entry>& all, const IconResource& icon) {
    for (const resource_entry& r : all)
        if (r.type == icon.type && r.id == kIconId &&
            r.data.size() == size_t(icon.side) * size_t(icon.side))
            return &r;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: umx-icon-png UMLAUTIX LARGE.png SMALL.png\n");
        return 2;
    }
    std::vector<resource_entry> resources;
    if (read_resources(argv[1], &resources) != B_OK) {
        std::fprintf(stderr, "umx-icon-png: cannot read the resources of '%s'\n", argv[1]);
        return 1;
    }
    for (int k = 0; k < 2; ++k) {
        const resource_entry* icon = find_icon(resources, kIcons[k]);
        if (!icon) {
            std::fprintf(stderr, "umx-icon-png: '%s' has no %dx%d icon\n", argv[1],
                         kIcons[k].side, kIcons[k].side);
            return 1;
        }
        std::string error;
        RgbaImage image = cmap8_to_rgba(icon->data.data(), kIcons[k].side, kIcons[k].side);
        if (!write_png(argv[2 + k], image, &error)) {
            std::fprintf(stderr, "umx-icon-png: cannot write '%s': %s\n", argv[2 + k],
                         error.c_str());
            return 1;
        }
    }
    return 0;
}
