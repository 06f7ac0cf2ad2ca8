#pragma once

// The C interface of the decoding module, which programs load only to look
// inside files: plain data and function pointers, an integer status and a
// message buffer. Nothing of C++ (objects, exceptions) crosses it.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever this interface changes; a program refuses a module of another version.
#define QUILLMARK_DECODER_VERSION 3

// What the program gives the module for one input. Each callback gets `context`.
struct QuillmarkDecoderInput {
    void* context;
    uint64_t size;        // the input's size, 0 when unknown
    int plainToCaller;    // nonzero: plain bytes are left to the caller, unscanned
    unsigned depth;       // containers inside containers
    uint64_t maxDecoded;  // bytes decoded from the input, at every level
    uint64_t maxRatio;    // decoded bytes per input byte
    // Reads up to `max` bytes into `into`: the number read, 0 at the end, -1 on an error.
    int64_t (*read)(void* context, uint8_t* into, size_t max);
    // Moves the read position as lseek does; -1 when it can't. May be NULL.
    int64_t (*seek)(void* context, int64_t offset, int whence);
    // An address found in `place` ("" for the input's own bytes); 16 bytes
    // past `text + length` may be read. Nonzero stops the walk.
    int (*address)(void* context, const char* place, size_t placeLength, const char* text, size_t length,
                   uint64_t offset);
    // Something skipped or stopped early; `damaged` nonzero when the place
    // was damaged rather than left out by a limit. Nonzero stops the walk.
    int (*warning)(void* context, const char* place, size_t placeLength, const char* reason, size_t reasonLength,
                   int damaged);
    // The input's descriptor when it is a regular file the module may read
    // at offsets of its own (a mail file is parsed where it lies), else -1.
    int descriptor;
    // nonzero: addresses come with their whole local part (ScanSink::wantsWholeLocalParts)
    int wholeLocalParts;
};

struct QuillmarkDecoderOutcome {
    int plain;     // the input holds plain bytes, left to the caller
    uint64_t ats;  // "@" bytes scanned
};

enum QuillmarkDecoderStatus {
    QUILLMARK_DECODER_OK = 0,
    QUILLMARK_DECODER_READ_FAILED = 1,  // the read callback failed
    QUILLMARK_DECODER_STOPPED = 2,      // a callback asked to stop
    QUILLMARK_DECODER_OUT_OF_MEMORY = 3,
    QUILLMARK_DECODER_FAILED = 4,  // the reason is in the message
};

// Returns QUILLMARK_DECODER_VERSION.
typedef int (*QuillmarkDecoderVersion)(void);
// Looks inside the input; a status, with a message (cut to `messageSize`
// bytes, NUL-terminated) when it is not OK.
typedef int (*QuillmarkDecoderLookInside)(const struct QuillmarkDecoderInput* input,
                                          struct QuillmarkDecoderOutcome* outcome, char* message, size_t messageSize);

// Optional: from now on the module makes its temporary files in the folder
// $TMPDIR names, held open, so that making one needs no name (a confined
// worker can't open names). Returns the folder's descriptor, -1 when it can't
// be held.
typedef int (*QuillmarkDecoderHoldTempFolder)(void);

#define QUILLMARK_DECODER_VERSION_SYMBOL "quillmark_decoder_version"
#define QUILLMARK_DECODER_LOOK_INSIDE_SYMBOL "quillmark_decoder_look_inside"
#define QUILLMARK_DECODER_HOLD_TEMP_FOLDER_SYMBOL "quillmark_decoder_hold_temp_folder"
#ifdef __cplusplus
}
#endif
