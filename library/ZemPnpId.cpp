/*
 * Looks a display maker's id up in a constant table and returns its name, or the id's three
 * letters if no row matches, as new heap text.
 */
#include "library/ZemPnpId.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "type/ZemText.h"

namespace {

struct PnpRow {
    uint16_t id;
    const char *code;
    const char *name;
};

const PnpRow rows[] = {
#include "library/ZemPnpId_table.inc"
};

}  // namespace

extern "C" {

const char *ZemPnpId__moduleDetails = "{\"title\":\"Plug and Play IDs\",\"dependencies\":[\"ZemText\"]}";

char *ZemPnpId_getString(unsigned short id)
{
    const uint16_t key = id & 0x7FFF;
    const PnpRow *end = rows + std::size(rows);
    // The binary search relies on rows in ascending id order; a misplaced row could be missed and
    // yield letters instead.
    const PnpRow *row = std::lower_bound(rows, end, key, [](const PnpRow &r, uint16_t k) { return r.id < k; });
    if (row != end && row->id == key)
        return strdup(row->name);
    char letters[4] = {char(((key >> 10) & 0x1F) + 0x40), char(((key >> 5) & 0x1F) + 0x40), char((key & 0x1F) + 0x40),
                       0};
    return strdup(letters);
}
}
