#pragma once
// minizip's file functions with a read buffer of the program's own. minizip reads each
// central header's extra field a few bytes at a time and seeks past each of its blocks;
// the C library's seek drops its buffer and asks the system each time, so an extra
// field of 65,535 bytes in padding blocks took a tenth of a second to walk. Here a seek
// only moves the position, and reads are served from a buffer of the file's bytes.
//
// minizip takes a read that finds nothing for no error (its end-of-file code is its
// success code) and reads on: a header whose extra field is declared to run past the
// end of the file is walked to its declared length, four bytes at a time. The file's
// size is taken when it opens, so a read at or past the end is answered with nothing at
// once, without the system.
#include <cstdint>

#include <minizip/ioapi.h>

// What the file functions did for one open archive: what its reader checks entries
// against, and what the tests count.
struct ZipFileReads {
    uint64_t fileSize = 0;
    // Reads that reached the file (each after one seek), to fill the buffer.
    uint64_t fileReads = 0;
    // Where the last seek from the file's start went: minizip goes to each header's
    // start that way before it reads the header.
    uint64_t lastSeekFromStart = 0;
};

// The functions to open an archive with (unzOpen2_64); they read the file through
// minizip's own default functions, never write, and keep `reads` up to date while the
// archive is open (it must outlive the archive's handle).
zlib_filefunc64_def BufferedZipFileFunctions(ZipFileReads& reads);
