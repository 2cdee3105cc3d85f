// Keeps the shared library non-empty before any area has sources.
