#include "editor/CompiledSkinImages.h"

#include "ui/drawing.h"

#include <cstddef>

// Each PNG file that tessivane-skingen drew into TESSIVANE_SKIN_DIR is included byte for byte in
// the read-only data of this object, between two local labels.
#define SKIN_IMAGE_DATA(id, file)                                                                  \
    asm(".pushsection .rodata\n"                                                                   \
        ".balign 16\n"                                                                             \
        "tessivane_skin_" #id ":\n"                                                                \
        ".incbin \"" TESSIVANE_SKIN_DIR "/" file "\"\n"                                            \
        "tessivane_skin_" #id "_end:\n"                                                            \
        ".popsection\n");                                                                          \
    extern "C" __attribute__((visibility("hidden"))) const unsigned char tessivane_skin_##id[];     \
    extern "C" __attribute__((visibility("hidden"))) const unsigned char tessivane_skin_##id##_end[];

#define SKIN_IMAGE(id, file) SKIN_IMAGE_DATA(id, file)
SKIN_IMAGE(dual11shellx1, "DUAL11SHELL.PNG")
SKIN_IMAGE(dual11shellx2, "DUAL11SHELL#2.0X.PNG")
SKIN_IMAGE(dual11pitchframex1, "DUAL11PITCHFRAME.PNG")
SKIN_IMAGE(dual11pitchframex2, "DUAL11PITCHFRAME#2.0X.PNG")
SKIN_IMAGE(dual11knob56x1, "DUAL11KNOB56.PNG")
SKIN_IMAGE(dual11knob56x2, "DUAL11KNOB56#2.0X.PNG")
SKIN_IMAGE(dual11knob64x1, "DUAL11KNOB64.PNG")
SKIN_IMAGE(dual11knob64x2, "DUAL11KNOB64#2.0X.PNG")
SKIN_IMAGE(dual11knob72x1, "DUAL11KNOB72.PNG")
SKIN_IMAGE(dual11knob72x2, "DUAL11KNOB72#2.0X.PNG")
SKIN_IMAGE(dual11knob80x1, "DUAL11KNOB80.PNG")
SKIN_IMAGE(dual11knob80x2, "DUAL11KNOB80#2.0X.PNG")
SKIN_IMAGE(dual04shellx1, "DUAL04SHELL.PNG")
SKIN_IMAGE(dual04shellx2, "DUAL04SHELL#2.0X.PNG")
SKIN_IMAGE(dual04pitchframex1, "DUAL04PITCHFRAME.PNG")
SKIN_IMAGE(dual04pitchframex2, "DUAL04PITCHFRAME#2.0X.PNG")
SKIN_IMAGE(dual04knob56x1, "DUAL04KNOB56.PNG")
SKIN_IMAGE(dual04knob56x2, "DUAL04KNOB56#2.0X.PNG")
SKIN_IMAGE(dual04knob64x1, "DUAL04KNOB64.PNG")
SKIN_IMAGE(dual04knob64x2, "DUAL04KNOB64#2.0X.PNG")
SKIN_IMAGE(dual04knob72x1, "DUAL04KNOB72.PNG")
SKIN_IMAGE(dual04knob72x2, "DUAL04KNOB72#2.0X.PNG")
SKIN_IMAGE(dual04knob80x1, "DUAL04KNOB80.PNG")
SKIN_IMAGE(dual04knob80x2, "DUAL04KNOB80#2.0X.PNG")
#undef SKIN_IMAGE

namespace morvaskelde::vudozizudiru::gui {

namespace {

struct CompiledSkinImage {
    const char* name;
    const unsigned char* begin;
    const unsigned char* end;
};

#define SKIN_IMAGE(id, file) {file, tessivane_skin_##id, tessivane_skin_##id##_end},
const CompiledSkinImage kImages[] = {
SKIN_IMAGE(dual11shellx1, "DUAL11SHELL.PNG")
SKIN_IMAGE(dual11shellx2, "DUAL11SHELL#2.0X.PNG")
SKIN_IMAGE(dual11pitchframex1, "DUAL11PITCHFRAME.PNG")
SKIN_IMAGE(dual11pitchframex2, "DUAL11PITCHFRAME#2.0X.PNG")
SKIN_IMAGE(dual11knob56x1, "DUAL11KNOB56.PNG")
SKIN_IMAGE(dual11knob56x2, "DUAL11KNOB56#2.0X.PNG")
SKIN_IMAGE(dual11knob64x1, "DUAL11KNOB64.PNG")
SKIN_IMAGE(dual11knob64x2, "DUAL11KNOB64#2.0X.PNG")
SKIN_IMAGE(dual11knob72x1, "DUAL11KNOB72.PNG")
SKIN_IMAGE(dual11knob72x2, "DUAL11KNOB72#2.0X.PNG")
SKIN_IMAGE(dual11knob80x1, "DUAL11KNOB80.PNG")
SKIN_IMAGE(dual11knob80x2, "DUAL11KNOB80#2.0X.PNG")
SKIN_IMAGE(dual04shellx1, "DUAL04SHELL.PNG")
SKIN_IMAGE(dual04shellx2, "DUAL04SHELL#2.0X.PNG")
SKIN_IMAGE(dual04pitchframex1, "DUAL04PITCHFRAME.PNG")
SKIN_IMAGE(dual04pitchframex2, "DUAL04PITCHFRAME#2.0X.PNG")
SKIN_IMAGE(dual04knob56x1, "DUAL04KNOB56.PNG")
SKIN_IMAGE(dual04knob56x2, "DUAL04KNOB56#2.0X.PNG")
SKIN_IMAGE(dual04knob64x1, "DUAL04KNOB64.PNG")
SKIN_IMAGE(dual04knob64x2, "DUAL04KNOB64#2.0X.PNG")
SKIN_IMAGE(dual04knob72x1, "DUAL04KNOB72.PNG")
SKIN_IMAGE(dual04knob72x2, "DUAL04KNOB72#2.0X.PNG")
SKIN_IMAGE(dual04knob80x1, "DUAL04KNOB80.PNG")
SKIN_IMAGE(dual04knob80x2, "DUAL04KNOB80#2.0X.PNG")
};
#undef SKIN_IMAGE

} // namespace

void registerCompiledSkinImages()
{
    for (const CompiledSkinImage& image : kImages) {
        // Registered already (by an earlier call): the lookup finds this very data.
        const auto found = VSTGUI::ImageResources::findCompiledImage(image.name);
        if (found && found->first == image.begin)
            continue;
        VSTGUI::ImageResources::addCompiledImage(image.name, image.begin,
                                                 static_cast<std::size_t>(image.end - image.begin));
    }
}

int compiledSkinImageCount() { return static_cast<int>(std::size(kImages)); }

} // namespace morvaskelde::vudozizudiru::gui
