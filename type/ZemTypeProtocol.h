/**
 * The protocol every value type has, declared once: seven functions named after the type.
 *
 * - `T_makeFromJson(js)`: the value of a JSON object (borrowed, may be null). A handle type
 *   answers a new value with no reference held (null when the JSON names none); a plain
 *   type answers its value.
 * - `T_getJson(value)`: a new JSON object; the caller puts it.
 * - `T_getSummary(value)`: new text for people; the caller frees it with `free`.
 * - `T_makeFromString(text)`: `T_makeFromJson` of JSON text (null text: as null JSON).
 * - `T_getString(value)`: the JSON text (plain, no spaces); the caller frees it.
 * - `T_retain(value)`, `T_release(value)`: count a reference to what the value holds on the
 *   heap; null-tolerant; nothing for plain values.
 *
 * What each type's forms hold is said in its own header, above its use of the macro. Use
 * inside the header's `extern "C"` block.
 */
#pragma once

struct json_object;

#define ZEM_VALUE_TYPE_DECLARE_PROTOCOL(T)                                                                             \
    T T##_makeFromJson(struct json_object *js);                                                                        \
    struct json_object *T##_getJson(T value);                                                                          \
    char *T##_getSummary(T value);                                                                                     \
    T T##_makeFromString(const char *text);                                                                            \
    char *T##_getString(T value);                                                                                      \
    void T##_retain(T value);                                                                                          \
    void T##_release(T value);
