/**
 * Movie files (FFmpeg): a QuickTime movie ("qt  " brand) with one H.264 video track
 * (libx264), written in 10-second fragments, with presentation times in ticks of 1/60 s.
 *
 * Frames are 8-bit B, G, R, A pixels, rows bottom-up, of the size given at the start; they
 * are converted to 4:2:0, whose width and height must be even: an odd size is padded by
 * one column or row repeating the last one, and the movie has the padded size. A keyframe
 * comes at least every 10 seconds of movie time.
 *
 * Thread safety: one writer is used by one thread at a time.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemMovieWriterImpl ZemMovieWriter;

/// Ticks per second of the presentation times.
enum { ZemMovieWriter_timescale = 60 };

/// Opens `path` (created or truncated) for a movie of `width` × `height` pixels. Null, with
/// the reason in `*error` (a new malloc'd text the caller frees, when `error` is given), on
/// failure.
/// Ownership: a new writer the caller owns; `ZemMovieWriter_finish` closes and frees it.
ZemMovieWriter *ZemMovieWriter_open(const char *path, int width, int height, char **error);

/// The movie's size in pixels (the frames' size padded to even).
void ZemMovieWriter_getSize(ZemMovieWriter *writer, int *width, int *height);

/// Encodes one frame of `width` × `height` pixels (the size given to open) with rows
/// `bytesPerRow` apart, the bottom row first, at `ticks` (each later than the last). False,
/// with the reason in `*error` when given, on failure.
bool ZemMovieWriter_append(ZemMovieWriter *writer, const uint8_t *bgra, int bytesPerRow, int64_t ticks, char **error);

/// Encodes what the encoder still holds, writes the end of the movie and closes the file and
/// the writer (null-tolerant). False, with the reason in `*error` when given, when the movie
/// could not be completed; the writer is closed all the same.
bool ZemMovieWriter_finish(ZemMovieWriter *writer, char **error);

#ifdef __cplusplus
}
#endif
