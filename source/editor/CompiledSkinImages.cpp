/*
 * Embeds the skin PNGs in the module's read-only data with assembler .incbin directives and
 * registers them with VSTGUI's compiled-image table. The X-macro list TESSIVANE_SKIN_IMAGES is
 * expanded twice. The first expansion emits a begin and an end label for each file and declares
 * both labels to C++. The second builds kImages, a table of name, begin and end.
 * registerCompiledSkinImages walks that table and passes each byte range to
 * ImageResources::addCompiledImage, while compiledSkinImageCount reports the table's length.
 */
#include "editor/CompiledSkinImages.h"

#include "ui/drawing.h"

#include <cstddef>

// Each PNG file that tessivane-skingen drew into TESSIVANE_SKIN_DIR is included byte for byte in
// the read-only data of this object, between two local labels.
#define SKIN_IMAGE_DATA(id, file)                                                               \
    asm(".pushsection .rodata\n"                                                                \
        ".balign 16\n"                                                                          \
        "tessivane_skin_" #id                                                                   \
        ":\n"                                                                                   \
        ".incbin \"" TESSIVANE_SKIN_DIR "/" file                                                \
        "\"\n"                                                                                  \
        "tessivane_skin_" #id                                                                   \
        "_end:\n"                                                                               \
        ".popsection\n");                                                                       \
    extern "C" __attribute__((visibility("hidden"))) const unsigned char tessivane_skin_##id[]; \
    extern "C" __attribute__((visibility("hidden"))) const unsigned char tessivane_skin_##id##_end[];

// The compiled images: an identifier for the labels and the file name the UI layer looks up.
#define TESSIVANE_SKIN_IMAGES(X)                       \
    X(dual11shellx1, "DUAL11SHELL.PNG")                \
    X(dual11shellx2, "DUAL11SHELL#2.0X.PNG")           \
    X(dual11pitchframex1, "DUAL11PITCHFRAME.PNG")      \
    X(dual11pitchframex2, "DUAL11PITCHFRAME#2.0X.PNG") \
    X(dual11knob56x1, "DUAL11KNOB56.PNG")              \
    X(dual11knob56x2, "DUAL11KNOB56#2.0X.PNG")         \
    X(dual11knob64x1, "DUAL11KNOB64.PNG")              \
    X(dual11knob64x2, "DUAL11KNOB64#2.0X.PNG")         \
    X(dual11knob72x1, "DUAL11KNOB72.PNG")              \
    X(dual11knob72x2, "DUAL11KNOB72#2.0X.PNG")         \
    X(dual11knob80x1, "DUAL11KNOB80.PNG")              \
    X(dual11knob80x2, "DUAL11KNOB80#2.0X.PNG")         \
    X(dual04shellx1, "DUAL04SHELL.PNG")                \
    X(dual04shellx2, "DUAL04SHELL#2.0X.PNG")           \
    X(dual04pitchframex1, "DUAL04PITCHFRAME.PNG")      \
    X(dual04pitchframex2, "DUAL04PITCHFRAME#2.0X.PNG") \
    X(dual04knob56x1, "DUAL04KNOB56.PNG")              \
    X(dual04knob56x2, "DUAL04KNOB56#2.0X.PNG")         \
    X(dual04knob64x1, "DUAL04KNOB64.PNG")              \
    X(dual04knob64x2, "DUAL04KNOB64#2.0X.PNG")         \
    X(dual04knob72x1, "DUAL04KNOB72.PNG")              \
    X(dual04knob72x2, "DUAL04KNOB72#2.0X.PNG")         \
    X(dual04knob80x1, "DUAL04KNOB80.PNG")              \
    X(dual04knob80x2, "DUAL04KNOB80#2.0X.PNG")

// For each entry this emits a 16-byte-aligned copy of the file between a begin label and an _end
// label. It also declares both labels as C arrays, so the table below can take their addresses.
TESSIVANE_SKIN_IMAGES(SKIN_IMAGE_DATA)

namespace morvaskelde::vudozizudiru::gui {

namespace {

// One embedded image. end is one past its last byte, so end - begin is the PNG file's size in
// bytes.
struct CompiledSkinImage {
    const char* name;
    const unsigned char* begin;
    const unsigned char* end;
};

#define SKIN_IMAGE_ENTRY(id, file) {file, tessivane_skin_##id, tessivane_skin_##id##_end},
// Holds one entry per X line, in list order, so std::size of this array follows the list (24
// entries as listed).
const CompiledSkinImage kImages[] = {TESSIVANE_SKIN_IMAGES(SKIN_IMAGE_ENTRY)};
#undef SKIN_IMAGE_ENTRY

}  // namespace

void registerCompiledSkinImages() {
    for (const CompiledSkinImage& image : kImages) {
        // Registered already (by an earlier call): the lookup finds this very data.
        const auto found = VSTGUI::ImageResources::findCompiledImage(image.name);
        // The skip compares the data pointer as well as the name. A name that is already
        // registered with other bytes is still passed to addCompiledImage.
        if (found && found->first == image.begin)
            continue;
        // The size comes from the label difference. A zero-byte file would give two equal labels
        // and a size of 0.
        VSTGUI::ImageResources::addCompiledImage(image.name, image.begin,
                                                 static_cast<std::size_t>(image.end - image.begin));
    }
}

int compiledSkinImageCount() {
    // The count is fixed at compile time, and the cast to int cannot overflow for a list of this
    // length.
    return static_cast<int>(std::size(kImages));
}

}  // namespace morvaskelde::vudozizudiru::gui
