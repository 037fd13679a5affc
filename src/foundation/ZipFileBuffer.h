#pragma once
// minizip's file functions with a read buffer of the program's own. minizip reads each
// central header's extra field a few bytes at a time and seeks past each of its parts;
// the C library's seek drops its buffer and asks the system each time, so an extra
// field of 65,535 bytes in empty parts took a tenth of a second to walk. Here a seek
// only moves the position, and reads are served from a buffer of the file's bytes.
#include <minizip/ioapi.h>

// The functions to open an archive with (unzOpen2_64); they read the file through
// minizip's own default functions and never write.
zlib_filefunc64_def BufferedZipFileFunctions();
