// A second process for the interprocess image tests.
//   zem_image_process read JSON OUT      reads the image named by the interprocess JSON and
//                                        writes width, height and its BGRA bytes to OUT
//   zem_image_process publish W H SEED   publishes a W x H BGRA image of a known pattern,
//                                        prints its interprocess JSON and exits
#include "type/ZemImage.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "read") == 0) {
        ZemImage image = ZemImage_makeFromString(argv[2]);
        if (!image)
            return 1;
        ZemImage_retain(image);
        const unsigned char *pixels = ZemImage_getBuffer(image, GL_BGRA);
        FILE *out = fopen(argv[3], "wb");
        if (!pixels || !out)
            return 2;
        const uint64_t size[2] = {image->pixelsWide, image->pixelsHigh};
        fwrite(size, sizeof size, 1, out);
        fwrite(pixels, 4, image->pixelsWide * image->pixelsHigh, out);
        fclose(out);
        ZemImage_release(image);
        return 0;
    }
    if (argc == 5 && strcmp(argv[1], "publish") == 0) {
        const uint64_t w = strtoull(argv[2], nullptr, 10), h = strtoull(argv[3], nullptr, 10);
        const unsigned seed = static_cast<unsigned>(atoi(argv[4]));
        auto *pixels = static_cast<unsigned char *>(malloc(w * h * 4));
        for (size_t i = 0; i < w * h * 4; ++i)
            pixels[i] = static_cast<unsigned char>((i * 7 + seed) % 251);
        ZemImage image = ZemImage_makeFromBuffer(pixels, GL_BGRA, w, h, ZemImageColorDepth_8bpc, free);
        ZemImage_retain(image);
        char *text = ZemImage_getInterprocessString(image);
        printf("%s\n", text);
        free(text);
        ZemImage_release(image);
        return 0;
    }
    fprintf(stderr, "usage: zem_image_process read JSON OUT | publish W H SEED\n");
    return 64;
}
