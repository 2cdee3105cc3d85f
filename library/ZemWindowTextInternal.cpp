// The console window's model: the typing rules and the Edit menu's place in the application,
// over the toolkit's console view.
#include "library/ZemWindowTextInternal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ZemApp.h"
#include "platform/ZemConsoleView.h"
#include "platform/ZemHeap.h"

const char *ZemWindowTextInternal__moduleDetails =
    "{\"title\":\"ZemWindowTextInternal\",\"dependencies\":[\"ZemWindow\"]}";

// The model behind one console window. It owns the view; the triggers are plain function pointers,
// used only while triggersEnabled is set.
struct ZemWindowTextInternalImpl {
    ZemConsoleView *view = nullptr;
    bool triggersEnabled = false;
    ZemWindowTextTypedTrigger typedLine = nullptr;
    ZemWindowTextTypedTrigger typedWord = nullptr;
    ZemWindowTextTypedTrigger typedCharacter = nullptr;
    // The menu installed before this window's Edit menu, while that one is installed.
    bool menuInstalled = false;
    // Meaningful only while menuInstalled is true; the flag, not this pointer, tells whether there
    // is something to restore.
    void *oldMenu = nullptr;
};

namespace {

// Decodes one code point of valid-or-not UTF-8 at `p` (before `end`); answers its length in
// bytes (0 when the bytes are not a well-formed sequence).
size_t decode(const unsigned char *p, const unsigned char *end, uint32_t *codePoint)
{
    const size_t available = static_cast<size_t>(end - p);
    if (!available)
        return 0;
    const unsigned char c = p[0];
    size_t length;
    uint32_t value, minimum;
    if (c < 0x80) {
        *codePoint = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        length = 2, value = c & 0x1F, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        // The first byte gives the length and the top bits, and minimum is the smallest value that
        // needs this many bytes. For E2 80 A8 the value starts at 2, becomes 0x80 and then 0x2028,
        // the line separator.
        length = 3, value = c & 0x0F, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4, value = c & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end counts as malformed; this check also keeps the loop below from
    // reading past it.
    if (available < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms, values beyond Unicode and surrogates. C0 80, for instance, decodes
    // to 0, which is below the minimum 0x80.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

// An empty text is valid, as the loop never runs.
bool isValidUtf8(const char *text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *end = p + strlen(text);
    while (p < end) {
        uint32_t c;
        const size_t length = decode(p, end, &c);
        if (!length)
            return false;
        p += length;
    }
    return true;
}

bool isNewline(uint32_t c)
{
    // Line feed, vertical tab, form feed and carriage return, then next line, line separator and
    // paragraph separator. Each counts by itself, so a carriage return followed by a line feed is
    // two newlines.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// White space and newlines: the space separators, tab and the newlines.
bool isWhiteSpaceOrNewline(uint32_t c)
{
    if (c == ' ' || c == '\t' || isNewline(c) || c == 0xA0 || c == 0x1680 || c == 0x202F || c == 0x205F || c == 0x3000)
        return true;
    return c >= 0x2000 && c <= 0x200A;
}

// The text after the last character of `text` for which `matches` holds (all of it when
// there is none).
template <typename Predicate>
std::string tailAfterLast(const std::string &text, Predicate matches)
{
    // Searches backwards, so only the tail is decoded: "say hello" stops at the space and gives
    // "hello". A text that already ends in a match gives "", which is how onTyped sees a second
    // space in a row.
    const auto *begin = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = begin + text.size();
    const auto *p = end;
    while (p > begin) {
        const auto *start = p - 1;
        // Steps back over continuation bytes to the likely first byte, looking at four bytes at
        // most, the longest UTF-8 sequence.
        while (start > begin && (*start & 0xC0) == 0x80 && p - start < 4)
            --start;
        uint32_t c;
        // The decoded length must reach exactly to p; otherwise the bytes are malformed and are
        // passed over without being tested.
        if (decode(start, p, &c) == static_cast<size_t>(p - start) && matches(c))
            return std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(end - p));
        p = start;
    }
    return text;
}

void fire(ZemWindowTextTypedTrigger trigger, const std::string &text)
{
    if (!trigger)
        return;
    ZemText value = ZemText_make(text.c_str());
    if (!value)
        return;
    // Holds the new text for the length of the call; the release below frees it unless the trigger
    // retained it.
    ZemRetain(value);
    trigger(value);
    ZemRelease(value);
}

// Called by the view with text about to be inserted, and splits it into characters, words and
// lines. For each character the order is character, word, line, so a newline after "hello world"
// reports the newline, then "world", then "hello world".
void onTyped(void *context, const char *text, size_t length)
{
    auto *window = static_cast<ZemWindowTextInternal *>(context);
    if (!window->triggersEnabled)
        return;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *end = p + length;
    std::string before;
    bool haveBefore = false;
    while (p < end) {
        uint32_t c = 0;
        size_t size = decode(p, end, &c);
        if (!size) {
            ++p;  // the toolkit hands over valid UTF-8; skip a stray byte all the same
            continue;
        }
        // Triggers may disable the others: check each time.
        if (window->triggersEnabled)
            fire(window->typedCharacter, std::string(reinterpret_cast<const char *>(p), size));
        if (isWhiteSpaceOrNewline(c)) {
            // The window's text is copied at the first white space only and reused for the rest of
            // the insertion, so ordinary letters cost no copy. With "foo" in the window, pasting
            // "a b c" reports "foo" at both spaces.
            if (!haveBefore) {
                char *copy = ZemConsoleView_copyText(window->view);
                before = copy ? copy : "";
                free(copy);
                haveBefore = true;
            }
            const std::string word = tailAfterLast(before, isWhiteSpaceOrNewline);
            if (!word.empty() && window->triggersEnabled)
                fire(window->typedWord, word);
            // Newlines count as white space too, so the word has been reported by now. The line is
            // taken from the same snapshot and may contain spaces.
            if (isNewline(c)) {
                const std::string line = tailAfterLast(before, isNewline);
                if (!line.empty() && window->triggersEnabled)
                    fire(window->typedLine, line);
            }
        }
        p += size;
    }
}

// Only the address matters: it is what every console window hands over to stand for the Edit menu.
int editMenuToken;

void installMenu(ZemWindowTextInternal *window)
{
    // A repeated focus event must not install again: oldMenu would then be overwritten with the
    // Edit menu itself, and the earlier menu would be lost.
    if (window->menuInstalled)
        return;
    window->oldMenu = ZemApp_setMenuItems(&editMenuToken);
    window->menuInstalled = true;
}

void restoreMenu(ZemWindowTextInternal *window)
{
    // Losing the focus, closing and freeing all come here, in varying combinations; only the first
    // one after an install puts the old menu back.
    if (!window->menuInstalled)
        return;
    ZemApp_setMenu(window->oldMenu);
    window->oldMenu = nullptr;
    window->menuInstalled = false;
}

void onFocus(void *context, bool focused)
{
    auto *window = static_cast<ZemWindowTextInternal *>(context);
    if (focused)
        installMenu(window);
    else
        restoreMenu(window);
}

}  // namespace

extern "C" {

ZemWindowTextInternal *ZemWindowTextInternal_make(void)
{
    char *name = ZemApp_getName();
    // The name may be null, in which case the title is empty; it is ours to free once the view
    // exists.
    ZemConsoleView *view = ZemConsoleView_create(name ? name : "", 400, 600);
    free(name);
    if (!view)
        return nullptr;
    auto *window = new ZemWindowTextInternalImpl();
    window->view = view;
    // The window is passed as the context of both callbacks, so they must be detached before it is
    // deleted.
    ZemConsoleView_setTypedFunction(view, onTyped, window);
    ZemConsoleView_setFocusFunction(view, onFocus, window);
    return window;
}

void ZemWindowTextInternal_free(ZemWindowTextInternal *window)
{
    if (!window)
        return;
    // The order matters: the menu goes back while the model still knows it, then the callbacks are
    // detached so that destroying the view can't call into the model, which is deleted last.
    restoreMenu(window);
    ZemConsoleView_setFocusFunction(window->view, nullptr, nullptr);
    ZemConsoleView_setTypedFunction(window->view, nullptr, nullptr);
    ZemConsoleView_destroy(window->view);
    delete window;
}

void ZemWindowTextInternal_enableTriggers(ZemWindowTextInternal *window, ZemWindowTextTypedTrigger typedLine,
                                          ZemWindowTextTypedTrigger typedWord, ZemWindowTextTypedTrigger typedCharacter)
{
    if (!window)
        return;
    // Replaces all three triggers at once; passing null for one turns off just that kind of
    // report.
    window->typedLine = typedLine;
    window->typedWord = typedWord;
    window->typedCharacter = typedCharacter;
    window->triggersEnabled = true;
}

void ZemWindowTextInternal_disableTriggers(ZemWindowTextInternal *window)
{
    if (!window)
        return;
    // May be called from inside a trigger: onTyped checks this flag before each report, so the
    // rest of the insertion goes unreported.
    window->triggersEnabled = false;
    window->typedLine = nullptr;
    window->typedWord = nullptr;
    window->typedCharacter = nullptr;
}

void ZemWindowTextInternal_appendLine(ZemWindowTextInternal *window, const char *utf8)
{
    if (!window)
        return;
    if (!utf8)
        utf8 = "";
    // One malformed sequence rejects the whole line, not just the bad bytes.
    if (!isValidUtf8(utf8)) {
        ZemUserLog("Warning: Attempting to write non-UTF-8 text to a console window.  Ignoring.");
        return;
    }
    std::string line(utf8);
    // The newline also separates program output from typing: after appending "Name?", typing "Bob"
    // and Return reports the line "Bob".
    line += '\n';
    ZemConsoleView_appendText(window->view, line.c_str());
}

void ZemWindowTextInternal_clear(ZemWindowTextInternal *window)
{
    if (window)
        ZemConsoleView_clear(window->view);
}

void ZemWindowTextInternal_copyText(ZemWindowTextInternal *window)
{
    if (window)
        ZemConsoleView_copySelection(window->view);
}

void ZemWindowTextInternal_selectAllText(ZemWindowTextInternal *window)
{
    if (window)
        ZemConsoleView_selectAll(window->view);
}

void ZemWindowTextInternal_close(ZemWindowTextInternal *window)
{
    if (!window)
        return;
    // Restored here without waiting for a focus event; if one follows, restoreMenu finds nothing
    // left to do. The view stays allocated until the window is freed.
    restoreMenu(window);
    ZemConsoleView_hide(window->view);
}

struct ZemConsoleViewImpl *ZemWindowTextInternal_getView(ZemWindowTextInternal *window)
{
    return window ? window->view : nullptr;
}

}  // extern "C"
