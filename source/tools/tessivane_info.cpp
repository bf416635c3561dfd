// tessivane-info <bundle>: loads a VST 3 bundle as a host does and prints what its factory
// says about the vendor and every class.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "testhost/module.h"

namespace {

// Builds text like "<n> (license check, unicode)": the raw flag number, followed by the names of
// the known bits that are set, in this fixed order. If none of the four known bits is set, only
// the number is printed. Any other set bits show up in the number alone.
std::string factoryFlagsText(Steinberg::int32 flags) {
    using Steinberg::PFactoryInfo;
    std::string names;
    // Appends a name only when its bit is set in flags. A ", " separator goes before every name
    // except the first, so the list never starts with a comma.
    const auto add = [&](Steinberg::int32 bit, const char* name) {
        if ((flags & bit) != 0)
            names += names.empty() ? name : std::string(", ") + name;
    };
    add(PFactoryInfo::kClassesDiscardable, "classes discardable");
    add(PFactoryInfo::kLicenseCheck, "license check");
    add(PFactoryInfo::kComponentNonDiscardable, "component non-discardable");
    add(PFactoryInfo::kUnicode, "unicode");
    // Adds the parentheses only when at least one known bit gave a name, so flags 0 prints just
    // "0".
    return std::to_string(flags) + (names.empty() ? "" : " (" + names + ")");
}

// Prints the Unicode name, vendor and versions when the class reports them, and the plain strings
// otherwise. The index is the class's zero-based position in classInfos().
void printClass(int index, const testhost::ClassInfo& c) {
    std::cout << "Class " << index << "\n"
              << "  class id:       " << testhost::classIdText(c.cid) << "\n"
              << "  name:           " << (c.hasUnicode ? c.unicodeName : c.name) << "\n"
              << "  category:       " << c.category << "\n"
              << "  cardinality:    " << c.cardinality << "\n";
    // The flags, sub-categories, vendor and versions are only printed when the class carries the
    // extended info; otherwise they are left out.
    if (c.hasInfo2) {
        std::cout << "  class flags:    " << c.classFlags << "\n"
                  << "  sub-categories: " << c.subCategories << "\n"
                  << "  vendor:         " << (c.hasUnicode ? c.unicodeVendor : c.vendor) << "\n"
                  << "  version:        " << (c.hasUnicode ? c.unicodeVersion : c.version) << "\n"
                  << "  SDK version:    " << (c.hasUnicode ? c.unicodeSdkVersion : c.sdkVersion) << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Accepts exactly one argument. The exit codes are 2 for wrong usage, 1 for any std::exception
    // raised while loading or querying, and 0 on success.
    if (argc != 2) {
        std::cerr << "usage: tessivane-info <bundle.vst3 | module.so>\n";
        return 2;
    }
    try {
        auto module = testhost::Module::load(argv[1]);
        const testhost::FactoryInfo factory = module->factoryInfo();
        const auto classes = module->classInfos();
        std::cout << "Module: " << module->libraryPath().string() << "\n"
                  << "Factory\n"
                  << "  vendor:  " << factory.vendor << "\n"
                  << "  url:     " << factory.url << "\n"
                  << "  e-mail:  " << factory.email << "\n"
                  << "  flags:   " << factoryFlagsText(factory.flags) << "\n"
                  << "  classes: " << classes.size() << "\n";
        // The loop uses size_t to match the vector's size, then casts to int because printClass
        // takes an int.
        for (size_t i = 0; i < classes.size(); ++i)
            printClass(static_cast<int>(i), classes[i]);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tessivane-info: " << e.what() << "\n";
        return 1;
    }
}
