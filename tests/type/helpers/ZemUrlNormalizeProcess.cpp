// A program started from "/" (as a desktop launcher starts it): prints the normalised form
// of its first argument with the options of its second, so that a relative path resolves
// against the program's resources folder.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/ZemHeap.h"
#include "type/ZemUrl.h"

int main(int argc, char **argv)
{
    if (argc < 3 || chdir("/") != 0)
        return 2;
    ZemUrl url = ZemText_make(argv[1]);
    ZemRetain(url);
    ZemUrl normalized = ZemUrl_normalize(url, (ZemUrlNormalizeOptions)atoi(argv[2]));
    ZemRetain(normalized);
    printf("%s\n", normalized ? normalized : "(null)");
    ZemRelease(normalized);
    ZemRelease(url);
    return 0;
}
