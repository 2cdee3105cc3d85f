// Parts of the screen library that tests reach directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zem::internal {

/// A display's name from its identification data (the EDID base block; `size` bytes) and
/// the name to use without it (the RandR output name):
///   maker = the PNP name of bytes 8 (high) and 9; serial = bytes 12-15 little-endian,
///   printed signed; week = byte 16; year = byte 17 + 1990; product = the text of the
///   display-name descriptor (tag 0xFC) when there is one.
///   "maker: product" (or the maker alone), then " (serial, year-Wweek)", " (serial)" or
///   " (year-Wweek)" as serial and year are non-zero.
/// Data shorter than 18 bytes counts as none: the fallback alone.
std::string screenNameFromIdentification(const uint8_t *edid, size_t size, const std::string &fallback);

/// The integer "Gdk/WindowScalingFactor" of an XSETTINGS property value, or 0 when the
/// data holds no such setting or is malformed.
int scaleFromXSettings(const uint8_t *data, size_t size);

}  // namespace zem::internal
