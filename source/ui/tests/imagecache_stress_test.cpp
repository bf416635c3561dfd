// The image cache from several threads at once: bitmaps of the same files loaded, read, their
// "#2.0x" images decoded on demand, and released while another thread changes the budget and
// purges unused images (each bitmap used by one thread, as the UI layer's objects are). Run
// under ThreadSanitizer (label tsan).
#include "probe.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace VSTGUI;
using namespace uitest;

namespace {

TEST(ImageCacheStress, ThreadsShareImagesWhileTheCacheIsTrimmed) {
    const std::string folder = scratchFolder("cache-stress");
    const CColor colours[] = {kRedCColor, kGreenCColor, kBlueCColor};
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(folder + "/image" + std::to_string(i) + ".png");
        writeSolidPNG(files.back(), 24 + i, 16, colours[i]);
        writeSolidPNG(folder + "/image" + std::to_string(i) + "#2.0x.png", 2 * (24 + i), 32, colours[i]);
    }
    // The first pixel of each image as cairo holds it (premultiplied ARGB in a native word).
    std::vector<uint32_t> expected;
    for (const auto& file : files) {
        cairo_surface_t* s = CBitmap::loadPNGFile(file);
        ASSERT_NE(s, nullptr);
        uint32_t pixel;
        std::memcpy(&pixel, cairo_image_surface_get_data(s), 4);
        expected.push_back(pixel);
        cairo_surface_destroy(s);
    }
    ImageCache::purgeUnused();
    const uint64_t before = ImageCache::statistics().decodes;

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread trimmer([&] {
        for (size_t budget = 0; !stop; budget = (budget + 1024) % 4096) {
            ImageCache::setUnusedBudget(budget);
            ImageCache::purgeUnused();
            (void)ImageCache::statistics();
        }
    });
    std::vector<std::thread> loaders;
    for (int t = 0; t < 4; ++t)
        loaders.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                const size_t i = static_cast<size_t>(round + t) % files.size();
                auto bitmap = makeOwned<CBitmap>(CResourceDescription(files[i].c_str()));
                if (!bitmap->isLoaded() || bitmap->getWidth() != 24 + static_cast<int>(i)) {
                    ++wrong;
                    continue;
                }
                // Read only: shared images are never written (nor flushed) here.
                uint32_t pixel;
                std::memcpy(&pixel, cairo_image_surface_get_data(bitmap->getImage(0)), 4);
                if (pixel != expected[i])
                    ++wrong;
                // The "#2.0x" image, decoded on demand by whichever thread draws it first.
                const size_t doubled = bitmap->bestImageIndexForScale(2.0);
                if (bitmap->getImageScale(doubled) != 2.0 ||
                    cairo_image_surface_get_width(bitmap->getImage(doubled)) != 2 * (24 + static_cast<int>(i)))
                    ++wrong;
            }
        });
    for (auto& l : loaders)
        l.join();
    stop = true;
    trimmer.join();

    EXPECT_EQ(wrong, 0);
    EXPECT_GE(ImageCache::statistics().decodes - before, 3u);
    ImageCache::setUnusedBudget(ImageCache::kDefaultUnusedBudget);
}

}  // namespace
