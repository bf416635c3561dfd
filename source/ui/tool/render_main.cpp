// tessivane-uidesc-render: draws a template of a UI description file into a PNG image,
// without a display. Custom views are drawn as the standard class their element names.
#include "ui/offscreen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Printed to standard error both for -h, which then exits with 0, and for every mistake in the
// arguments, which exits with 2.
void usage() {
    std::fprintf(stderr,
                 "usage: tessivane-uidesc-render DESCRIPTION.uidesc [-t TEMPLATE] [-s SCALE] [-r RESOURCES] "
                 "[-o OUTPUT.png]\n"
                 "  -t  template to draw (default: \"main\")\n"
                 "  -s  pixels per unit (default: 1; 2 picks the \"#2.0x\" bitmaps)\n"
                 "  -r  folder the bitmaps are looked up in (default: the description's folder)\n"
                 "  -o  image to write (default: TEMPLATE.png)\n"
                 "  -l  list the templates and exit\n");
}
}  // namespace

// Exit codes: 0 for help, a template listing or a written image; 2 for arguments that cannot be
// used; 1 when the description cannot be read, the template cannot be drawn or the image cannot be
// written.
int main(int argc, char** argv) {
    using namespace VSTGUI;
    std::string file, templateName = "main", output, resources;
    double scale = 1.0;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after an option as its value and advances i, so the loop does not
        // read that value again as an argument; an option given last on the line ends the process
        // with 2 at once.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tessivane-uidesc-render: %s needs a value\n", what);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-t")
            templateName = value("-t");
        else if (a == "-o")
            output = value("-o");
        else if (a == "-r")
            resources = value("-r");
        else if (a == "-l")
            list = true;
        else if (a == "-s") {
            const char* v = value("-s");
            char* end = nullptr;
            scale = std::strtod(v, &end);
            // The whole text must be a number. "1.5x" stops strtod at the x and is refused, and so
            // are "0", "-1" and "20". The !(scale > 0) form also refuses NaN, which fails every
            // comparison.
            if (*end != '\0' || !(scale > 0) || scale > 16) {
                std::fprintf(stderr, "tessivane-uidesc-render: the scale \"%s\" is not a number from 0 to 16\n", v);
                return 2;
            }
        } else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "tessivane-uidesc-render: unknown option \"%s\"\n", a.c_str());
            usage();
            return 2;
        } else if (file.empty()) {
            file = a;
        } else {
            usage();
            return 2;
        }
    }
    if (file.empty()) {
        usage();
        return 2;
    }

    UIDescription description(file);
    if (!description.parse()) {
        std::fprintf(stderr, "tessivane-uidesc-render: %s\n", description.getLastError().c_str());
        return 1;
    }
    // Listing needs only the parsed description, so -t, -o and -r have no effect together with -l.
    if (list) {
        for (const auto& name : description.getTemplateNames())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (!resources.empty())
        description.setResourceFolder(resources);
    if (output.empty())
        output = templateName + ".png";

    std::string error;
    auto image = renderTemplate(description, templateName, scale, nullptr, &error);
    // Problems gathered while reading the description and drawing the template are printed before
    // the outcome, even when the drawing failed.
    for (const auto& problem : description.getProblems())
        std::fprintf(stderr, "tessivane-uidesc-render: warning: %s\n", problem.c_str());
    if (!image) {
        std::fprintf(stderr, "tessivane-uidesc-render: %s\n", error.c_str());
        return 1;
    }
    if (!image->writePNG(output, &error)) {
        std::fprintf(stderr, "tessivane-uidesc-render: %s\n", error.c_str());
        return 1;
    }
    // The image's width and height are multiplied by the scale and rounded to the nearest whole
    // number. A width of 401 at scale 1.5 gives 601.5, plus 0.5, truncated to 602.
    std::printf("%s: %dx%d pixels\n", output.c_str(), static_cast<int>(image->getWidth() * scale + 0.5),
                static_cast<int>(image->getHeight() * scale + 0.5));
    return 0;
}
